// The page's small helpers: numbers read from an edit as the C library's
// 32-bit unsigned conversion reads them, and formatting that grows.
#include <gtest/gtest.h>

#include <string>

#include "admin/localized.h"
#include "admin/value_edit.h"

namespace {

TEST(PageHelpers, NumbersAreReadAsThe32BitConversionReadsThem) {
  struct {
    const char* text;
    ULONG value;
  } const cases[] = {
      {"20", 20},
      {"0x14", 20},
      {"024", 20},
      {"  7", 7},
      {"+7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"NOTIFICATION", 0},
      {"0x", 0},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"99999999999999999999", 4294967295u},
      {"-1", 4294967295u},
      {"-2", 4294967294u},
      {"-4294967296", 4294967295u},
      {"- 1", 0},
      {"--1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseUnsigned(c.text), c.value) << '"' << c.text << '"';
}

TEST(PageHelpers, FormattingGrowsAndKeepsTheGrownSize) {
  CString text;
  CStringPrintf(text, "%lu", 4294967295ul);
  EXPECT_STREQ(text, "4294967295");
  EXPECT_EQ(CStringPrintfBufferSize(), 256);
  std::string longer(300, 'x');
  CStringPrintf(text, "%s!", longer.c_str());
  EXPECT_EQ(std::string(text), longer + "!");
  // 256 + 128 = 384 holds the 301 characters and the NUL.
  EXPECT_EQ(CStringPrintfBufferSize(), 384);
  std::string longest(600, 'y');
  CStringPrintf(text, "%s", longest.c_str());
  EXPECT_EQ(text.GetLength(), 600);
  EXPECT_EQ(CStringPrintfBufferSize(), 384 + 192 + 288);  // steps of 192, then 288
}

}  // namespace
