// Helpers for the compressed-RTF tests: hex fixtures, whole-stream compress
// and decompress, and a stream whose reads and writes can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/stream.h"
#include "rtf/compressed_stream.h"
#include "testsupport/hex.h"

namespace rtftest {

using zel::mapi::ComPtr;

using zel::testsupport::Hex;  // "0F 00 4C" -> bytes

inline std::string ToHex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Compresses input, handing it to Write in pieces of the given sizes
// (repeated; empty: one Write), and returns the wrapped stream's bytes.
inline std::string Compress(std::string_view input, const std::vector<size_t>& pieces = {},
                            ULONG flags = RTFCOMP_WRITE) {
  ComPtr<IStream> memory;
  EXPECT_EQ(zel::mapi::CreateMemoryStream({}, memory.put()), S_OK);
  ComPtr<IStream> rtf;
  EXPECT_EQ(HrWrapRtfCompressedStream(memory.get(), flags, rtf.put()), S_OK);
  if (!rtf) return {};
  size_t at = 0, i = 0;
  while (at < input.size()) {
    size_t n = pieces.empty() ? input.size() : std::min(pieces[i++ % pieces.size()], input.size() - at);
    ULONG written = 0;
    EXPECT_EQ(rtf->Write(input.data() + at, ULONG(n), &written), S_OK);
    EXPECT_EQ(written, n);
    at += n;
  }
  EXPECT_EQ(rtf->Commit(STGC_DEFAULT), S_OK);
  return zel::mapi::MemoryStreamBytes(memory.get());
}

struct Decompressed {
  HRESULT hrOpen = S_OK;
  HRESULT hrRead = S_OK;
  std::string bytes;
};

// Opens compressed for reading and reads it with Reads of chunk bytes
// until a Read gives no bytes or fails.
inline Decompressed Decompress(std::string_view compressed, ULONG chunk = 65536) {
  Decompressed result;
  ComPtr<IStream> memory;
  EXPECT_EQ(zel::mapi::CreateMemoryStream(compressed, memory.put()), S_OK);
  ComPtr<IStream> rtf;
  result.hrOpen = HrWrapRtfCompressedStream(memory.get(), 0, rtf.put());
  if (FAILED(result.hrOpen)) return result;
  std::vector<char> buffer(chunk);
  for (;;) {
    ULONG got = 0;
    result.hrRead = rtf->Read(buffer.data(), chunk, &got);
    result.bytes.append(buffer.data(), got);
    if (FAILED(result.hrRead) || got == 0) break;
  }
  return result;
}

// A stream over memory whose behaviour a test sets: writes that take at
// most writeLimit bytes per call, reads that fail or stop after a number
// of bytes, and a count of Write calls.
class FaultyStream final : public zel::mapi::RefCounted<IStream> {
 public:
  explicit FaultyStream(std::string bytes = {}) { zel::mapi::CreateMemoryStream(bytes, inner_.put()); }

  ULONG writeLimit = ~0u;     // bytes a Write takes at most
  HRESULT writeError = S_OK;  // returned by Write once writesBeforeError is used up
  int writesBeforeError = 0;  // Writes that succeed before writeError applies
  HRESULT readError = S_OK;   // returned by Read once readableBytes are read
  ULONGLONG readableBytes = ~0ull;
  int writeCalls = 0;

  std::string Bytes() { return zel::mapi::MemoryStreamBytes(inner_.get()); }

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    ULONGLONG n = std::min<ULONGLONG>(count, readableBytes - readSoFar_);
    if (n == 0 && readError != S_OK) return readError;
    ULONG got = 0;
    HRESULT hr = inner_->Read(buffer, ULONG(n), &got);
    readSoFar_ += got;
    if (read) *read = got;
    return hr;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    ++writeCalls;
    if (written) *written = 0;
    if (writeError != S_OK && writesBeforeError-- <= 0) return writeError;
    return inner_->Write(buffer, std::min(count, writeLimit), written);
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_->Seek(move, origin, position);
  }
  HRESULT SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
  HRESULT CopyTo(IStream* t, ULARGE_INTEGER c, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return zel::mapi::CopyStreamRange(this, t, c, r, w);
  }
  HRESULT Commit(DWORD) override {
    ++commits;
    return commitResult;
  }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  int commits = 0;
  HRESULT commitResult = S_OK;

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IStream; }

 private:
  ComPtr<IStream> inner_;
  ULONGLONG readSoFar_ = 0;
};

// Plain RTF text of roughly the given size: control words, groups and
// mostly prose, varied enough that the window keeps changing.
inline std::string SampleRtf(size_t size, unsigned seed = 1) {
  static const char* words[] = {"the",  "message",   "gateway", "switch", "report", "delivery", "recipient", "office",
                                "post", "of",        "and",     "to",     "a",      "in",       "is",        "that",
                                "for",  "directory", "mail",    "with",   "was",    "file",     "Exchange",  "server"};
  static const char* controls[] = {"\\par ", "{\\b ",   "}",      "{\\i ",          "\\tab ",
                                   "\\f1 ",  "\\fs20 ", "{\\ul ", "\\pard\\plain ", "\\'e4"};
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n";
  unsigned x = seed * 2654435761u + 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  while (out.size() < size) {
    unsigned r = next();
    if (r % 11 == 0) out += controls[(r >> 8) % 10];
    out += words[(r >> 12) % 24];
    if ((r >> 20) % 13 == 0) out += std::to_string(r % 1000);
    out += (r >> 24) % 9 == 0 ? ".\r\n" : " ";
  }
  out.resize(size);
  return out;
}

}  // namespace rtftest
