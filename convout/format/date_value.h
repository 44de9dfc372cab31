// The 28-character date value of the text message file, always UTC:
// "Sat, 05 Jul 1997 14:03:09 UT", or empty when there is no time.
//
//   columns 0-4   weekday name with comma and blank ("Sun, " .. "Sat, ")
//   columns 5-6   day of the month, two digits
//   column  7     blank
//   columns 8-11  month name with blank ("Jan " .. "Dec ")
//   columns 12-15 year
//   column  16    blank
//   columns 17-24 hh:mm:ss
//   columns 25-27 " UT"
#pragma once

#include "platform/win32/types.h"

namespace zel::msgfile {
inline constexpr unsigned kDateLength = 28;
}

// Formats a file time into a new 81-byte MAPI buffer. A zero file time
// gives the empty value; a time that has no calendar form is replaced by
// the current UTC time. Allocation failures are returned as they come.
HRESULT HrFormatDate(const FILETIME& time, LPSTR* text);

// Parses a date value. Empty text gives the zero file time and S_OK; any
// other text that is not a valid date at the fixed columns (the weekday is
// checked as a name but not against the date; the calendar date must
// exist) gives E_FAIL. Characters after column 27 are ignored.
HRESULT HrParseDate(const char* text, FILETIME* time);
