// Small writers the message writers share: a formatted value line (the
// value in its own MAPI buffer, freed after the line), a date line, a
// decimal number line and raw bytes.
#pragma once

#include <cstdio>
#include <string_view>

#include "convout/format/date_value.h"
#include "convout/format/header_line.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/stream.h"

namespace zel::out {

// Writes the line with a value a formatter made (made: its result);
// allocation failures become E_OUTOFMEMORY.
inline HRESULT WriteFormatted(const char* name, LPSTR value, HRESULT made, IStream* stream) {
  zel::mapi::MapiBuffer<char> owner(value);
  if (FAILED(made)) return made == MAPI_E_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : made;
  return HrWriteHeaderLine(name, value, stream);
}

inline HRESULT WriteDate(const char* name, const FILETIME& time, IStream* stream) {
  LPSTR text = nullptr;
  HRESULT hr = HrFormatDate(time, &text);
  return WriteFormatted(name, text, hr, stream);
}

// "%ld", so negative codes keep their sign.
inline HRESULT WriteNumber(const char* name, LONG value, IStream* stream) {
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  return HrWriteHeaderLine(name, text, stream);
}

inline HRESULT WriteRaw(IStream* stream, std::string_view bytes) {
  return FAILED(zel::mapi::WriteAll(stream, bytes)) ? E_FAIL : S_OK;
}

}  // namespace zel::out
