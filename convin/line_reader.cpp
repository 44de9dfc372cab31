/*
 * Reads a file piece by piece from one stream, whose position all the helpers share. HrReadLine
 * notes in consumed how many bytes a line took, and HrSeekBack uses that count to give the line
 * back. DecimalValue turns a line's value into a number, such as the length HrCopyExactly is then
 * asked to copy.
 */
#include "convin/line_reader.h"

#include <cstdlib>

#include "convout/format/header_line.h"

namespace zel::in {

HRESULT HrReadLine(IStream* stream, FileLine& line) {
  LPSTR name = nullptr, value = nullptr;
  line.name.reset();
  line.value.reset();
  HRESULT hr = HrReadHeaderLine(stream, &line.consumed, &name, &value);
  // Both strings get an owner before the result is checked, so nothing leaks on failure.
  line.name.reset(name);
  line.value.reset(value);
  if (FAILED(hr)) {
    line.name.reset();
    line.value.reset();
  }
  return hr;
}

// After a wrong name the stream stays behind the line; line.consumed is what a caller needs to
// seek back.
HRESULT HrReadNamedLine(IStream* stream, const char* lineName, FileLine& line) {
  HRESULT hr = HrReadLine(stream, line);
  if (FAILED(hr)) return hr;
  return line.Is(lineName) ? S_OK : E_FAIL;
}

HRESULT HrSeekBack(IStream* stream, ULONG consumed) {
  if (consumed == 0) return S_OK;
  // The count is widened before it is negated; as a ULONG, -12 would be 4294967284 and seek
  // forward.
  return SUCCEEDED(stream->Seek(zel::mapi::Offset(-static_cast<LONGLONG>(consumed)), STREAM_SEEK_CUR, nullptr))
             ? S_OK
             : E_FAIL;
}

HRESULT HrExpectBytes(IStream* stream, std::string_view bytes) {
  char buffer[32];
  // Expected sequences can be at most 32 bytes long.
  if (bytes.size() > sizeof buffer) return E_FAIL;
  ULONG got = 0;
  if (FAILED(stream->Read(buffer, static_cast<ULONG>(bytes.size()), &got))) return E_FAIL;
  if (got != bytes.size() || std::string_view(buffer, got) != bytes) return E_FAIL;
  return S_OK;
}

HRESULT HrCopyExactly(IStream* from, IStream* to, ULONGLONG count) {
  if (count == 0) return S_OK;
  ULARGE_INTEGER read{}, written{};
  HRESULT hr = from->CopyTo(to, zel::mapi::Size(count), &read, &written);
  if (FAILED(hr)) return E_FAIL;
  return (read.QuadPart == count && written.QuadPart == count) ? S_OK : E_FAIL;
}

HRESULT HrTell(IStream* stream, ULONGLONG* position) {
  ULARGE_INTEGER at{};
  if (FAILED(stream->Seek(zel::mapi::Offset(0), STREAM_SEEK_CUR, &at))) return E_FAIL;
  *position = at.QuadPart;
  return S_OK;
}

LONG DecimalValue(const char* text) {
  if (text == nullptr) return 0;
  // As a 32-bit C library reads it: out-of-range values stop at the limit.
  long long n = std::strtoll(text, nullptr, 10);
  // "3000000000" gives 2147483647.
  if (n > 0x7FFFFFFFLL) return 0x7FFFFFFF;
  if (n < -0x80000000LL) return static_cast<LONG>(-0x7FFFFFFF - 1);
  return static_cast<LONG>(n);
}

HRESULT HrDupString(const char* text, zel::mapi::MapiBuffer<char>& out) {
  // Null is stored as an empty string, so success always yields a terminated buffer.
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  HRESULT hr = zel::mapi::AllocateBuffer(static_cast<ULONG>(n + 1), out);
  if (FAILED(hr)) return E_OUTOFMEMORY;
  std::memcpy(out.get(), text, n + 1);
  return S_OK;
}

}  // namespace zel::in
