// The small parsers of the inbound side: attachment lines, subject split,
// the hexadecimal parent key of notices.
#include <gtest/gtest.h>

#include <string>

#include "convin/inbound_converter.h"
#include "convin/parent_key.h"
#include "platform/mapi/buffer.h"

using zel::mapi::MapiBuffer;

// A name may have 1 to 80 characters. A size above 4294967295 is held at 0xFFFFFFFF instead of
// wrapping, and an empty size reads as 0.
TEST(InboundAttachLine, SplitsAtTheFirstColonAndRefusesWhatCannotBeAName) {
  struct Case {
    std::string value;
    HRESULT hr;
    std::string name;
    ULONG size;
  } cases[] = {
      {"report.doc:12", S_OK, "report.doc", 12},
      {"a:b:7", S_OK, "a", 0},  // the rest after the first colon is the size: "b:7" reads as 0
      {"a.txt:", S_OK, "a.txt", 0},
      {"a.txt:99999999999", S_OK, "a.txt", 0xFFFFFFFF},
      {std::string(80, 'n') + ":3", S_OK, std::string(80, 'n'), 3},
      {std::string(81, 'n') + ":3", E_FAIL, "", 0},
      {"nocolon", E_FAIL, "", 0},
      {":12", E_FAIL, "", 0},
  };
  for (const auto& c : cases) {
    LPSTR name = nullptr;
    // No successful case expects 7, so a parser that returned S_OK without writing the size would
    // be noticed.
    ULONG size = 7;
    EXPECT_EQ(HrParseAttachLine(c.value.c_str(), &name, &size), c.hr) << c.value;
    // Takes ownership before the checks, so the name is freed at the end of each pass; name itself
    // stays readable until then.
    MapiBuffer<char> owner(name);
    if (c.hr == S_OK) {
      EXPECT_EQ(std::string(name), c.name);
      EXPECT_EQ(size, c.size) << c.value;
    } else {
      EXPECT_EQ(name, nullptr);
    }
  }
}

// Prefix and rest joined give the subject again: the one blank stays with the prefix and a second
// one opens the rest. An empty part is an empty string, not a null pointer.
TEST(InboundSubject, SplitsAfterTheFirstColonAndOneBlank) {
  struct Case {
    const char* subject;
    const char* prefix;
    const char* rest;
  } cases[] = {{"Re: Fwd: Test", "Re: ", "Fwd: Test"},
               {"No colon here", "", "No colon here"},
               {"Note:x", "Note:", "x"},
               {"Two:  blanks", "Two: ", " blanks"},
               {"", "", ""},
               {"End:", "End:", ""}};
  for (const auto& c : cases) {
    LPSTR prefix = nullptr, rest = nullptr;
    ASSERT_EQ(HrSplitSubject(c.subject, &prefix, &rest), S_OK);
    MapiBuffer<char> p(prefix), r(rest);
    EXPECT_STREQ(prefix, c.prefix) << c.subject;
    EXPECT_STREQ(rest, c.rest) << c.subject;
  }
}

TEST(InboundParentKey, DecodesEvenHexOfAtMost80Digits) {
  MapiBuffer<BYTE> key;
  ULONG size = 0;
  ASSERT_EQ(zel::in::HrDecodeParentKey("0A1b", key, &size), S_OK);
  ASSERT_EQ(size, 2u);
  EXPECT_EQ(key.get()[0], 0x0A);
  EXPECT_EQ(key.get()[1], 0x1B);
  std::string longest(80, 'F');
  ASSERT_EQ(zel::in::HrDecodeParentKey(longest.c_str(), key, &size), S_OK);
  EXPECT_EQ(size, 40u);
  // An empty key is valid and gives zero bytes; it is not treated as an error.
  ASSERT_EQ(zel::in::HrDecodeParentKey("", key, &size), S_OK);
  EXPECT_EQ(size, 0u);
  // Each entry breaks one rule: an odd digit count, more than 80 digits, a letter outside A to F,
  // a blank.
  const std::string bad[] = {"0A1", std::string(82, 'F'), "0G", "0A 1B"};
  for (const auto& digits : bad) {
    EXPECT_EQ(zel::in::HrDecodeParentKey(digits.c_str(), key, &size), E_FAIL) << digits;
    EXPECT_FALSE(zel::in::CheckParentKeyDigits(digits.c_str())) << digits;
  }
}
