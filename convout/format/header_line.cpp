/*
 * Writes and reads single header lines on an IStream. The writer sends its pieces in turn, so a
 * failure can leave part of a line behind. The reader goes byte by byte, collecting the name up to
 * the colon and the value up to the line feed, and then repositions the stream. Name and value
 * leave as separate MAPI buffers, set only when both exist.
 */
#include "convout/format/header_line.h"

#include <cstring>
#include <string>

#include "convout/format/message_file.h"
#include "platform/mapi/buffer.h"

namespace {

HRESULT CopyToBuffer(const std::string& text, LPSTR* out) {
  LPVOID p = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(text.size() + 1), &p))) return E_OUTOFMEMORY;
  std::memcpy(p, text.c_str(), text.size() + 1);
  *out = static_cast<LPSTR>(p);
  return S_OK;
}

// Reads one byte: S_OK, ZEL_E_END at the end of the data, E_FAIL on error.
HRESULT ReadByte(IStream* stream, char* c) {
  ULONG got = 0;
  if (FAILED(stream->Read(c, 1, &got))) return E_FAIL;
  // A successful read of zero bytes is how the stream reports its end.
  return got == 1 ? S_OK : ZEL_E_END;
}

}  // namespace

HRESULT HrWriteHeaderLine(const char* name, const char* value, IStream* stream) {
  if (name == nullptr || stream == nullptr) return E_FAIL;
  std::string safe = value != nullptr ? value : "";
  for (char& c : safe)
    if (c == '\r' || c == '\n') c = ' ';
  using zel::mapi::WriteAll;
  if (FAILED(WriteAll(stream, name, static_cast<ULONG>(std::strlen(name)))) || FAILED(WriteAll(stream, ":", 1)) ||
      FAILED(WriteAll(stream, safe)) || FAILED(WriteAll(stream, zel::msgfile::kCrLf)))
    return E_FAIL;
  return S_OK;
}

HRESULT HrReadHeaderLine(IStream* stream, ULONG* consumed, LPSTR* name, LPSTR* value) {
  *consumed = 0;
  *name = nullptr;
  *value = nullptr;
  if (stream == nullptr) return E_FAIL;

  std::string head;
  char c = 0;
  for (;;) {
    HRESULT hr = ReadByte(stream, &c);
    if (hr != S_OK) return hr;
    ++*consumed;
    if (c == ':') break;
    if (c == '\n') {
      // The CR was pushed into head, so CR LF gives 1 + 1 = 2, while a bare LF gives 1 and fails.
      if (head.size() + 1 != 2) return E_FAIL;
      zel::mapi::MapiBuffer<char> emptyName;
      LPSTR n = nullptr, v = nullptr;
      if (FAILED(CopyToBuffer({}, &n))) return E_OUTOFMEMORY;
      // Holds the first buffer so that it is freed if the second allocation fails.
      emptyName.reset(n);
      if (FAILED(CopyToBuffer({}, &v))) return E_OUTOFMEMORY;
      *name = emptyName.release();
      *value = v;
      return S_OK;
    }
    head.push_back(c);
  }

  // The value runs to the line feed; its length is the count of bytes that
  // are not CR, less one, and the stream ends up one byte after that count.
  std::string tail;
  ULONG notCr = 0;
  do {
    HRESULT hr = ReadByte(stream, &c);
    if (hr != S_OK) return hr;
    ++*consumed;
    tail.push_back(c);
    if (c != '\r') ++notCr;
  } while (c != '\n');

  // For "abc\r\n" tail has 5 bytes and notCr is 4, so back is -1: the stream returns to the LF and
  // the read below takes it again. The value is the first notCr - 1 = 3 bytes. notCr includes the
  // LF, so it is at least 1 and that length cannot wrap.
  LONG back = static_cast<LONG>(notCr) - static_cast<LONG>(tail.size());
  if (back != 0) {
    if (FAILED(stream->Seek(zel::mapi::Offset(back), STREAM_SEEK_CUR, nullptr))) return E_FAIL;
    *consumed = static_cast<ULONG>(static_cast<LONG>(*consumed) + back);
  }
  HRESULT hr = ReadByte(stream, &c);
  if (hr != S_OK) return hr;
  ++*consumed;

  zel::mapi::MapiBuffer<char> nameBuffer;
  LPSTR n = nullptr, v = nullptr;
  if (FAILED(CopyToBuffer(head, &n))) return E_OUTOFMEMORY;
  nameBuffer.reset(n);
  if (FAILED(CopyToBuffer(tail.substr(0, notCr - 1), &v))) return E_OUTOFMEMORY;
  *name = nameBuffer.release();
  *value = v;
  return S_OK;
}
