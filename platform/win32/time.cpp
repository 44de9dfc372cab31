// Calendar arithmetic for FILETIME and SYSTEMTIME, proleptic Gregorian, UTC.
#include "platform/win32/time.h"

#include <atomic>
#include <chrono>

#include "platform/win32/errors.h"

using zel::win32::FromTicks;
using zel::win32::kUnixEpochTicks;
using zel::win32::ToTicks;

namespace {

// Reads the system clock, or a time fixed in its place, and converts between tick counts and
// calendar fields. Both directions go through a day number counted from 1601-01-01, with the time
// of day as the remainder of a day's ticks. The fixed time is process-wide state in two atomics, a
// flag and a tick count; GetSystemTime takes its time from GetSystemTimeAsFileTime, so it follows
// the fixed clock too.
std::atomic<bool> g_fixed{false};
std::atomic<ULONGLONG> g_fixedTicks{0};

constexpr ULONGLONG kTicksPerSecond = 10000000ULL;
constexpr ULONGLONG kTicksPerDay = 86400ULL * kTicksPerSecond;

// Days since 1601-01-01 of a civil date (month 1..12).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Rounds down for negative years too, so the year of the era stays within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1601-01-01 becomes year 1600, era 4, day of year 306: 4 * 146097 + 306 - 719468 = -134774, and
  // so day 0 after the shift below.
  const long long daysSince1970 = era * 146097 + static_cast<long long>(doe) - 719468;
  return daysSince1970 + 134774;  // 1601-01-01 is 134774 days before 1970-01-01
}

// The inverse of DaysFromCivil. Day 0 gives era 4 and day of era 306, then mp 10, which is day 1
// of month 1; the final m <= 2 moves the year from 1600 to 1601.
void CivilFromDays(long long days1601, int& y, unsigned& m, unsigned& d) {
  long long z = days1601 - 134774 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365, so the last day of a leap year does not spill
  // into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (g_fixed.load()) {
    *time = FromTicks(g_fixedTicks.load());
    return;
  }
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // Nanoseconds divided by 100 are FILETIME ticks, still counted from 1970.
  auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
  *time = FromTicks(kUnixEpochTicks + static_cast<ULONGLONG>(ticks));
}

void GetSystemTime(LPSYSTEMTIME time) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  FileTimeToSystemTime(&ft, time);
}

void ZelSetSystemTime(const FILETIME* fixed) {
  if (fixed == nullptr) {
    g_fixed.store(false);
    return;
  }
  // The ticks are stored before the flag, so a reader that sees the flag set does not pick up the
  // ticks from before this call.
  g_fixedTicks.store(ToTicks(*fixed));
  g_fixed.store(true);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME st) {
  if (fileTime == nullptr || st == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG ticks = ToTicks(*fileTime);
  // Counts with the top bit set would be negative as a signed 64-bit time.
  if (ticks >= 0x8000000000000000ULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  long long days = static_cast<long long>(ticks / kTicksPerDay);
  ULONGLONG rest = ticks % kTicksPerDay;
  int y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  st->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
  st->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
  // 10000 ticks make a millisecond; what is finer is dropped, so a round trip can lose up to 9999
  // ticks.
  st->wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // wDayOfWeek is not looked at. The month must be checked before it indexes kDays, and the year
  // limit keeps the result below the top bit that FileTimeToSystemTime refuses.
  if (st == nullptr || fileTime == nullptr || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 ||
      st->wMonth > 12 || st->wDay < 1 || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
      st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  unsigned limit = kDays[st->wMonth - 1] + (st->wMonth == 2 && IsLeap(st->wYear) ? 1 : 0);
  if (st->wDay > limit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  long long days = DaysFromCivil(st->wYear, st->wMonth, st->wDay);
  ULONGLONG ticks = static_cast<ULONGLONG>(days) * kTicksPerDay +
                    ((st->wHour * 60ULL + st->wMinute) * 60ULL + st->wSecond) * kTicksPerSecond +
                    st->wMilliseconds * 10000ULL;
  *fileTime = FromTicks(ticks);
  return TRUE;
}

// Compares the joined 64-bit counts; their difference would not fit a LONG.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  ULONGLONG x = ToTicks(*a), y = ToTicks(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}
