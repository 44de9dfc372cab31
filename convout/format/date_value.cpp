/*
 * Turns file times into fixed-column UTC text and back. Both directions use the weekday and month
 * tables, whose names carry their own comma and blanks, so the columns line up without separate
 * padding. Formatting fills one MAPI buffer that passes to the caller; parsing checks the length,
 * then the columns in turn, and leaves the calendar check to Win32.
 */
#include "convout/format/date_value.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convout/format/formatted_value.h"
#include "convout/format/name_tables.h"
#include "platform/win32/errors.h"
#include "platform/win32/time.h"

using namespace zel::msgfile;

HRESULT HrFormatDate(const FILETIME& time, LPSTR* text) {
  FormattedValue out;
  HRESULT hr = out.Allocate();
  if (FAILED(hr)) return hr;
  if (time.dwLowDateTime == 0 && time.dwHighDateTime == 0) {
    *text = out.release();  // zero-filled: the empty value
    return S_OK;
  }
  SYSTEMTIME st{};
  // The conversion fails for times with the top bit set. Either way st ends with a weekday of 0 to
  // 6 and a month of 1 to 12, so NameOf finds a row for both.
  if (!FileTimeToSystemTime(&time, &st)) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FileTimeToSystemTime(&now, &st);
  }
  int n = std::snprintf(out.get(), kFormattedValueSize, "%s%2.2d %s", NameOf(kWeekdays, st.wDayOfWeek), st.wDay,
                        NameOf(kMonths, st.wMonth));
  // n is 12: 5 for the weekday, 3 for the day and its blank, 4 for the month.
  std::snprintf(out.get() + n, kFormattedValueSize - static_cast<size_t>(n), "%u %2.2u:%2.2u:%2.2u UT",
                static_cast<unsigned>(st.wYear), static_cast<unsigned>(st.wHour), static_cast<unsigned>(st.wMinute),
                static_cast<unsigned>(st.wSecond));
  *text = out.release();
  return S_OK;
}

namespace {

// A number field, read as the C library's integer conversion reads it
// (leading blanks and a sign accepted, digits up to the first other byte).
long Field(const char* text, size_t column, size_t width) {
  // Widths must stay below 8 so that a NUL remains after the copied bytes.
  char digits[8] = {};
  std::memcpy(digits, text + column, width);
  return std::strtol(digits, nullptr, 10);
}

bool NameAt(const char* text, size_t column, std::span<const NameEntry> table, size_t width, LONG* value) {
  char name[8] = {};
  std::memcpy(name, text + column, width);
  return SUCCEEDED(HrLookupName(name, static_cast<ULONG>(table.size()), table.data(), value));
}

}  // namespace

HRESULT HrParseDate(const char* text, FILETIME* time) {
  *time = FILETIME{0, 0};
  if (text == nullptr) return E_FAIL;
  if (*text == '\0') return S_OK;
  if (std::strlen(text) < kDateLength) return E_FAIL;

  LONG weekday = 0, month = 0;
  if (!NameAt(text, 0, kWeekdays, 5, &weekday)) return E_FAIL;
  long day = Field(text, 5, 2);
  if (day < 1 || day > 31 || text[7] != ' ') return E_FAIL;
  if (!NameAt(text, 8, kMonths, 4, &month)) return E_FAIL;
  long year = Field(text, 12, 4);
  if (year == 0 || text[16] != ' ') return E_FAIL;
  long hour = Field(text, 17, 2), minute = Field(text, 20, 2), second = Field(text, 23, 2);
  if (hour < 0 || hour >= 24 || text[19] != ':' || minute < 0 || minute >= 60 || text[22] != ':' || second < 0 ||
      second >= 60 || std::memcmp(text + 25, " UT", 3) != 0)
    return E_FAIL;
  // strtol accepts a sign, so "-123" has to be refused before the cast to WORD would wrap it.
  if (year < 0 || year > 0xFFFF) return E_FAIL;

  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  // Refuses dates that pass the ranges above, such as 31 Feb or a year before 1601.
  return SystemTimeToFileTime(&st, time) ? S_OK : E_FAIL;
}
