// The 28-character date value: writer output and the reader's column checks.
#include <gtest/gtest.h>

#include "convout/format/date_value.h"
#include "platform/mapi/buffer.h"
#include "platform/win32/time.h"

using zel::mapi::MapiBuffer;

namespace {
// Checks the date text in both directions: ticks go through HrFormatDate to text, and text goes
// through HrParseDate to a FILETIME. Times are built as the Unix epoch in ticks plus a count of
// seconds, so one constant serves as writer input, pinned clock and expected reader result. Zero
// ticks and the empty text stand for each other on both sides.
constexpr ULONGLONG kSecond = 10000000ULL;
// 5 July 1997 14:03:09 UTC.
constexpr ULONGLONG kJuly1997 = zel::win32::kUnixEpochTicks + 868111389ULL * kSecond;

// Takes ownership of the returned buffer before reading it. The std::string result is built before
// owner is destroyed, so the text is copied before the buffer is freed.
std::string Format(ULONGLONG ticks) {
  LPSTR text = nullptr;
  EXPECT_EQ(HrFormatDate(zel::win32::FromTicks(ticks), &text), S_OK);
  MapiBuffer<char> owner(text);
  return text;
}
}  // namespace

TEST(DateValue, WritesTwentyEightCharactersInUtc) {
  EXPECT_EQ(Format(kJuly1997), "Sat, 05 Jul 1997 14:03:09 UT");
  EXPECT_EQ(Format(kJuly1997).size(), 28u);
  // 1 January 2001 00:00:00 was a Monday.
  EXPECT_EQ(Format(zel::win32::kUnixEpochTicks + 978307200ULL * kSecond), "Mon, 01 Jan 2001 00:00:00 UT");
  EXPECT_EQ(Format(0), "") << "no time gives the empty value";
}

TEST(DateValue, ATimeWithoutCalendarFormIsReplacedByTheClock) {
  FILETIME fixed = zel::win32::FromTicks(kJuly1997);
  // The clock is pinned first, because the text that replaces the bad time would otherwise differ
  // from run to run.
  ZelSetSystemTime(&fixed);
  // With the top bit set the tick count is outside the range that FileTimeToSystemTime accepts.
  EXPECT_EQ(Format(0x8000000000000000ULL), "Sat, 05 Jul 1997 14:03:09 UT");
  ZelSetSystemTime(nullptr);
}

TEST(DateValue, ReaderChecksEveryColumnAndTheCalendar) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"Sat, 05 Jul 1997 14:03:09 UT", true},
      {"Mon, 05 Jul 1997 14:03:09 UT", true},       // the weekday is not compared with the date
      {"Sat, 05 Jul 1997 14:03:09 UT+more", true},  // after column 27 nothing counts
      {"Sun, 31 Feb 1997 10:00:00 UT", false},      // no such day
      {"Thu, 29 Feb 1996 10:00:00 UT", true},       // leap year
      {"Sat, 29 Feb 1900 10:00:00 UT", false},
      {"sat, 05 Jul 1997 14:03:09 UT", false},  // names are case-sensitive
      {"Sat, 05 jul 1997 14:03:09 UT", false},
      {"Sat, 00 Jul 1997 14:03:09 UT", false},
      {"Sat, 32 Jul 1997 14:03:09 UT", false},
      {"Sat, 05-Jul 1997 14:03:09 UT", false},
      {"Sat, 05 Jul 0000 14:03:09 UT", false},
      {"Sat, 05 Jul 1997 24:03:09 UT", false},
      {"Sat, 05 Jul 1997 14:60:09 UT", false},
      {"Sat, 05 Jul 1997 14:03:60 UT", false},
      {"Sat, 05 Jul 1997 14.03:09 UT", false},
      {"Sat, 05 Jul 1997 14:03:09 GMT", false},
      {"Sat, 05 Jul 1997 14:03:09 U", false},  // too short
      {"Sat,  5 Jul 1997 14:03:09 UT", true},  // a leading blank reads as a number
  };
  for (const auto& c : cases) {
    FILETIME ft{1, 1};
    HRESULT hr = HrParseDate(c.text, &ft);
    EXPECT_EQ(SUCCEEDED(hr), c.valid) << c.text;
  }
  FILETIME ft{1, 1};
  ASSERT_EQ(HrParseDate("Sat, 05 Jul 1997 14:03:09 UT", &ft), S_OK);
  EXPECT_EQ(zel::win32::ToTicks(ft), kJuly1997);
  // ft still holds the July time from the parse above, so the zero found next must have been
  // written by this call.
  ASSERT_EQ(HrParseDate("", &ft), S_OK);
  EXPECT_EQ(zel::win32::ToTicks(ft), 0u);
}
