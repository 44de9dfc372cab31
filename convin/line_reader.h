// Reading helpers of the inbound converter: one header line with its
// name, value and byte count; seeking back over a line that belongs to the
// next reader; fixed byte sequences; exact-length copies of raw sections.
//
// Every helper reports a short file as a failure: a section that promises
// more bytes than the file holds is refused, never taken as complete.
#pragma once

#include <cstring>
#include <string_view>

#include "platform/mapi/buffer.h"
#include "platform/mapi/stream.h"

namespace zel::in {

struct FileLine {
  ULONG consumed = 0;
  zel::mapi::MapiBuffer<char> name;
  zel::mapi::MapiBuffer<char> value;

  bool Is(const char* lineName) const { return name && std::strcmp(name.get(), lineName) == 0; }
};

// One line through HrReadHeaderLine: S_OK, ZEL_E_END, E_FAIL, E_OUTOFMEMORY.
// consumed is set also on failure.
HRESULT HrReadLine(IStream* stream, FileLine& line);

// Reads a line that must carry the given name: a wrong name gives E_FAIL,
// a reader failure its own result.
HRESULT HrReadNamedLine(IStream* stream, const char* lineName, FileLine& line);

// Moves the stream back over bytes just consumed.
HRESULT HrSeekBack(IStream* stream, ULONG consumed);

// The next bytes must be exactly these; otherwise (or short) E_FAIL.
HRESULT HrExpectBytes(IStream* stream, std::string_view bytes);

// Copies exactly count bytes from one stream to the other; fewer (the file
// ends early, the target takes less) gives E_FAIL.
HRESULT HrCopyExactly(IStream* from, IStream* to, ULONGLONG count);

// The stream's current position.
HRESULT HrTell(IStream* stream, ULONGLONG* position);

// A decimal number as the C library reads it ("12", " -3", "x" gives 0).
LONG DecimalValue(const char* text);

// Copies text into a new MAPI buffer.
HRESULT HrDupString(const char* text, zel::mapi::MapiBuffer<char>& out);

}  // namespace zel::in
