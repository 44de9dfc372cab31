// Conformance: FILETIME and SYSTEMTIME conversions, and the settable clock.
#include <gtest/gtest.h>

#include "platform/win32/time.h"

// Converts known tick counts to calendar fields and back, checks that impossible dates are
// refused, and fixes the clock and releases it again. Ticks are 100 ns steps from the start of
// 1601, so Unix seconds are multiplied by 10000000 and added to kUnixEpochTicks.
TEST(Time, KnownInstantsConvertBothWays) {
  struct Case {
    ULONGLONG ticks;
    WORD y, mo, dow, d, h, mi, s;
  } cases[] = {
      {0, 1601, 1, 1, 1, 0, 0, 0},
      {zel::win32::kUnixEpochTicks, 1970, 1, 4, 1, 0, 0, 0},
      // 5 July 1997 14:03:09 UTC, a Saturday.
      {zel::win32::kUnixEpochTicks + 868111389ULL * 10000000ULL, 1997, 7, 6, 5, 14, 3, 9},
      // 29 February 2000 23:59:59 UTC, a Tuesday.
      {zel::win32::kUnixEpochTicks + 951868799ULL * 10000000ULL, 2000, 2, 2, 29, 23, 59, 59},
  };
  for (const auto& c : cases) {
    SYSTEMTIME st{};
    FILETIME ft = zel::win32::FromTicks(c.ticks);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wYear, c.y);
    EXPECT_EQ(st.wMonth, c.mo);
    EXPECT_EQ(st.wDayOfWeek, c.dow);
    EXPECT_EQ(st.wDay, c.d);
    EXPECT_EQ(st.wHour, c.h);
    EXPECT_EQ(st.wMinute, c.mi);
    EXPECT_EQ(st.wSecond, c.s);
    FILETIME back{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    EXPECT_EQ(zel::win32::ToTicks(back), c.ticks);
  }
}

TEST(Time, ImpossibleDatesAreRefused) {
  // The third field is the day of the week, left at 0 here. 1900 divides by 100 but not by 400, so
  // unlike 2000 it has no 29 February.
  SYSTEMTIME feb31{1997, 2, 0, 31, 10, 0, 0, 0};
  SYSTEMTIME feb29{1900, 2, 0, 29, 10, 0, 0, 0};
  SYSTEMTIME hour24{1997, 7, 0, 5, 24, 0, 0, 0};
  FILETIME ft;
  EXPECT_FALSE(SystemTimeToFileTime(&feb31, &ft));
  EXPECT_FALSE(SystemTimeToFileTime(&feb29, &ft));
  EXPECT_FALSE(SystemTimeToFileTime(&hour24, &ft));
}

TEST(Time, ClockCanBeFixedAndReleased) {
  FILETIME fixed = zel::win32::FromTicks(123456789);
  ZelSetSystemTime(&fixed);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  EXPECT_EQ(zel::win32::ToTicks(now), 123456789u);
  // Null gives back the real clock. Without this, later tests in the same process would stay about
  // 12 seconds into 1601.
  ZelSetSystemTime(nullptr);
  GetSystemTimeAsFileTime(&now);
  EXPECT_GT(zel::win32::ToTicks(now), zel::win32::kUnixEpochTicks);
}
