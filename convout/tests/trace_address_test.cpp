// Trace addresses: formatting, parsing, field limits and names.
#include <gtest/gtest.h>

#include <string>

#include "convout/format/name_tables.h"
#include "convout/format/trace_address.h"
#include "platform/mapi/buffer.h"

using zel::mapi::MapiBuffer;

namespace {
// Returns the formatted address as a string of its own. The owner frees the formatter's buffer
// when the function returns, after the result has been copied from it.
std::string External(LONG action, const char* c, const char* a, const char* p) {
  LPSTR text = nullptr;
  EXPECT_EQ(HrFormatExternalTraceAddress(action, c, a, p, &text), S_OK);
  MapiBuffer<char> owner(text);
  return text;
}
// The arguments run country, ADMD, PRMD, MTA, while the text has them the other way round, from
// /M= to /C=.
std::string Internal(LONG action, const char* c, const char* a, const char* p, const char* m) {
  LPSTR text = nullptr;
  EXPECT_EQ(HrFormatInternalTraceAddress(action, c, a, p, m, &text), S_OK);
  MapiBuffer<char> owner(text);
  return text;
}
}  // namespace

TEST(TraceAddress, FormatsExternalAndInternalAddresses) {
  EXPECT_EQ(External(0, "US", "ADMD1", "PRMD1"), "/P=PRMD1/A=ADMD1/C=US/;Relayed");
  // One filled field is enough for an address: the empty ones keep their labels. Only when all the
  // names are empty is the result an empty string, and then the action is dropped too.
  EXPECT_EQ(External(-2, "DE", "", ""), "/P=/A=/C=DE/;Expanded");
  EXPECT_EQ(External(1, "", "", ""), "") << "all name fields empty";
  EXPECT_EQ(Internal(-1, "", "", "", "MTA1"), "/M=MTA1/P=/A=/C=/;Redirected");
  EXPECT_EQ(Internal(0, "", "", "", ""), "");
  // The longest fields fit whole: no trace address is cut short.
  std::string mta(32, 'M'), prmd(16, 'P'), admd(16, 'A');
  // Labels, fields and action come to 35 + 19 + 19 + 6 + 2 + 10 = 91 characters here, with the MTA
  // at 32 and the others at 16, 16 and 3.
  EXPECT_EQ(Internal(-1, "GBR", admd.c_str(), prmd.c_str(), mta.c_str()),
            "/M=" + mta + "/P=" + prmd + "/A=" + admd + "/C=GBR/;Redirected");
}

TEST(TraceAddress, ParsesWhatTheWriterWritesAndRefusesTheRest) {
  // Starts at a value that none of the parses below expects, so an action the parser did not write
  // would show.
  LONG action = 9;
  // Each buffer is one larger than the longest text the parser accepts: 4 characters of country,
  // 17 of ADMD and PRMD, 33 of MTA, plus the terminating zero.
  char country[5], admd[18], prmd[18], mta[34];
  ASSERT_EQ(HrParseExternalTraceAddress("/P=PRMD1/A=ADMD1/C=US/;Rerouted", &action, country, admd, prmd), S_OK);
  EXPECT_EQ(action, 1);
  EXPECT_STREQ(prmd, "PRMD1");
  EXPECT_STREQ(admd, "ADMD1");
  EXPECT_STREQ(country, "US");

  // Empty text is a valid address with no names. The action was 1 after the parse above, so the 0
  // shows that it is reset.
  ASSERT_EQ(HrParseExternalTraceAddress("", &action, country, admd, prmd), S_OK);
  EXPECT_EQ(action, 0);
  EXPECT_STREQ(prmd, "");

  ASSERT_EQ(HrParseInternalTraceAddress("/M=X.Y/P=/A=/C=/;Expanded", &action, country, admd, prmd, mta), S_OK);
  EXPECT_STREQ(mta, "X.Y");
  EXPECT_EQ(action, -2);

  const char* bad[] = {
      "/P=P/A=A/C=US/;relayed",                   // action names are case-sensitive
      "/P=P/A=A/C=US/;Relayed ",                  // nothing may follow the action
      "/P=P/A=A/C=USAXY/;Relayed",                // country of more than 4 characters
      "/P=PPPPPPPPPPPPPPPPPP/A=A/C=US/;Relayed",  // PRMD of 18 characters
      "/A=A/P=P/C=US/;Relayed",
      "/P=P/A=A/C=US/Relayed",
      "/P=P/A=A",
      "/M=M/P=P/A=A/C=US/;Relayed",  // internal address given to the external parser
  };
  // In several of these the PRMD is well formed and the error comes after it. The empty prmd shows
  // that a late failure also clears what was read before.
  for (const char* text : bad) {
    EXPECT_EQ(HrParseExternalTraceAddress(text, &action, country, admd, prmd), E_FAIL) << text;
    EXPECT_STREQ(prmd, "") << "failed parses leave the outputs empty";
  }
  // The reverse mix-up: without /M= in front the internal parser refuses the text.
  EXPECT_EQ(HrParseInternalTraceAddress("/P=P/A=A/C=US/;Relayed", &action, country, admd, prmd, mta), E_FAIL);
  // Seventeen characters are accepted; the block builders cut them to sixteen.
  std::string p17(17, 'P');
  // Both fields are at their limit: 17 characters of PRMD and 4 of country, each filling its
  // buffer up to the zero.
  std::string text = "/P=" + p17 + "/A=A/C=USA1/;Relayed";
  EXPECT_EQ(HrParseExternalTraceAddress(text.c_str(), &action, country, admd, prmd), S_OK);
  EXPECT_EQ(std::string(prmd), p17);
}

TEST(TraceAddress, CopyUntilChar) {
  // The limit of 5 does not count the terminating zero, so the buffer needs 6.
  char buffer[6];
  EXPECT_EQ(HrCopyUntilChar("abc/def", '/', 5, buffer), S_OK);
  EXPECT_STREQ(buffer, "abc");
  // Reaching the limit counts as success and cuts the text. Text that ends before the delimiter or
  // the limit, as in the next call, is an error and leaves the buffer empty.
  EXPECT_EQ(HrCopyUntilChar("abcdefgh", '/', 5, buffer), S_OK);
  EXPECT_STREQ(buffer, "abcde");
  EXPECT_EQ(HrCopyUntilChar("abc", '/', 5, buffer), E_FAIL);
  EXPECT_STREQ(buffer, "");
}

TEST(NameTables, LookupsByValueAndByExactName) {
  // The two tables start at different values, so the same number means different things: 1 is
  // Urgent as a priority but Normal as an importance. A value outside a table comes back as its
  // decimal digits.
  struct Case {
    LONG value;
    const char* priority;
    const char* importance;
  } cases[] = {{-1, "Non-Urgent", "-1"}, {0, "Normal", "Low"}, {1, "Urgent", "Normal"}, {2, "2", "High"}};
  for (const auto& c : cases) {
    LPSTR p = nullptr, i = nullptr;
    ASSERT_EQ(HrPriorityName(c.value, &p), S_OK);
    ASSERT_EQ(HrImportanceName(c.value, &i), S_OK);
    MapiBuffer<char> po(p), io(i);
    EXPECT_STREQ(p, c.priority);
    EXPECT_STREQ(i, c.importance);
  }
  // Starts at neither expected result, so the 0 after the failed lookup shows that a failure
  // clears the output. That lookup fails on the case of one letter.
  LONG v = 7;
  EXPECT_EQ(HrLookupPriority("Urgent", &v), S_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(HrLookupImportance("high", &v), E_FAIL);
  EXPECT_EQ(v, 0);
  EXPECT_STREQ(zel::msgfile::NameOf(zel::msgfile::kMonths, 12), "Dec ");
  EXPECT_EQ(zel::msgfile::NameOf(zel::msgfile::kMonths, 13), nullptr);
  EXPECT_EQ(zel::msgfile::NameOf(zel::msgfile::kWeekdays, -1), nullptr);
  // The ends of the range, against tables that start below and above 0.
  EXPECT_EQ(zel::msgfile::NameOf(zel::msgfile::kTraceActions, 0x7FFFFFFF), nullptr);
  // The lowest LONG minus a first value of 1, like the highest minus -2 above, does not fit in 32
  // bits. A lookup that formed its index by plain signed subtraction would overflow on both.
  EXPECT_EQ(zel::msgfile::NameOf(zel::msgfile::kMonths, LONG(0x80000000u)), nullptr);
  EXPECT_STREQ(zel::msgfile::NameOf(zel::msgfile::kTraceActions, -2), "Expanded");
}
