// Building property arrays for the objects zel_in fills, and setting them
// with every reported problem taken as a failure.
#pragma once

#include <cstdlib>
#include <cstring>

#include "platform/mapi/prop.h"
#include "platform/mapi/tags.h"

namespace zel::in {

// A fixed-capacity property list; values point at buffers the caller keeps.
template <ULONG N>
class PropList {
 public:
  void String(ULONG tag, const char* value) { Next(tag).Value.lpszA = const_cast<LPSTR>(value ? value : ""); }
  void Long(ULONG tag, LONG value) { Next(tag).Value.l = value; }
  void Bool(ULONG tag, bool value) { Next(tag).Value.b = value ? 1 : 0; }
  void Time(ULONG tag, const FILETIME& value) { Next(tag).Value.ft = value; }
  void Binary(ULONG tag, ULONG size, const void* bytes) {
    Next(tag).Value.bin = {size, static_cast<LPBYTE>(const_cast<void*>(bytes))};
  }
  // Text with its terminating NUL, as a binary value.
  void TextWithNul(ULONG tag, const char* text) {
    if (text == nullptr) text = "";
    Binary(tag, static_cast<ULONG>(std::strlen(text) + 1), text);
  }

  ULONG count() const { return count_; }
  LPSPropValue data() { return props_; }

 private:
  SPropValue& Next(ULONG tag) {
    if (count_ >= N) std::abort();  // a list sized too small is a coding error
    SPropValue& p = props_[count_++];
    p = SPropValue{};
    p.ulPropTag = tag;
    return p;
  }

  SPropValue props_[N] = {};
  ULONG count_ = 0;
};

// PR_EMAIL_ADDRESS of the list's first row, or "" when there is none.
const char* FirstEmailAddress(const ADRLIST* list);

// A date value of a report or notice: one that is not valid is taken as
// the current UTC time (the empty value is valid: the zero time).
FILETIME DateOrNow(const char* text);

// SetProps; a failure or any reported problem gives E_FAIL.
HRESULT HrSetPropsChecked(LPMAPIPROP object, ULONG count, LPSPropValue props);

}  // namespace zel::in
