// System time as FILETIME and SYSTEMTIME, with a clock tests can set.
//
// GetSystemTimeAsFileTime reads the real clock unless a test fixed it with
// ZelSetSystemTime; golden files then carry fixed dates.
#pragma once

#include "platform/win32/types.h"

void GetSystemTimeAsFileTime(LPFILETIME time);
void GetSystemTime(LPSYSTEMTIME time);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// Fixes the system clock at the given time; nullptr lets it run again.
void ZelSetSystemTime(const FILETIME* fixed);

namespace zel::win32 {
// FILETIME <-> 64-bit count of 100 ns intervals since 1601.
constexpr ULONGLONG ToTicks(const FILETIME& ft) {
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
constexpr FILETIME FromTicks(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;
}  // namespace zel::win32
