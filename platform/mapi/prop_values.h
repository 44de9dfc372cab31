// One property value of each kind the kit builds by hand, for a SetProps
// call or a row: the value points at the caller's text or bytes, which
// must outlive it.
#pragma once

#include <string>

#include "platform/mapi/prop.h"

namespace zel::mapi {

inline SPropValue LongValue(ULONG tag, LONG value) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.l = value;
  return v;
}

inline SPropValue BoolValue(ULONG tag, bool value) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.b = value ? 1 : 0;
  return v;
}

inline SPropValue StringValue(ULONG tag, const char* text) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.lpszA = const_cast<LPSTR>(text);
  return v;
}
inline SPropValue StringValue(ULONG tag, const std::string& text) { return StringValue(tag, text.c_str()); }

inline SPropValue BinaryValue(ULONG tag, ULONG size, const void* bytes) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.bin.cb = size;
  v.Value.bin.lpb = static_cast<LPBYTE>(const_cast<void*>(bytes));
  return v;
}
inline SPropValue BinaryValue(ULONG tag, const std::string& bytes) {
  return BinaryValue(tag, static_cast<ULONG>(bytes.size()), bytes.data());
}

inline SPropValue TimeValue(ULONG tag, FILETIME time) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.ft = time;
  return v;
}

}  // namespace zel::mapi
