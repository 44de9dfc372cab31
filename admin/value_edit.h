// The edit control of a page, with its two readers.
//
//   GetText      the control's first line (EM_LINELENGTH, then EM_GETLINE)
//   GetUnsigned  that text as the C library's 32-bit unsigned conversion
//                with base 0 reads it: "0x" hexadecimal, a leading "0"
//                octal, leading blanks and a sign allowed, stopping at the
//                first character that does not fit; no digits give 0, a
//                value beyond 32 bits 4294967295, a negative one its value
//                modulo 2^32
#pragma once

#include <string_view>

#include "platform/ui/classlib.h"

class CValueEdit : public CEdit {
 public:
  CString GetText() const;
  ULONG GetUnsigned() const;
};

// The conversion GetUnsigned makes, on a text in hand.
ULONG ParseUnsigned(std::string_view text);
