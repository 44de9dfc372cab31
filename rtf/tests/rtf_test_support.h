// Helpers for the RTF reader tests: fixtures in the compressed-RTF format
// built from its header and token tables, and sources that misbehave.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/mapi/stream.h"
#include "rtf/crc32.h"
#include "rtf/rtf_to_text.h"
#include "testsupport/hex.h"

namespace rtftest {

inline void PutLe32(std::string& s, ULONG v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

using zel::testsupport::Hex;

// Header {compressed size, raw size, magic, CRC}, then the data.
inline std::string WithHeader(std::string_view magic, ULONG rawSize, ULONG crc, std::string_view data) {
  std::string s;
  PutLe32(s, static_cast<ULONG>(data.size() + 12));
  PutLe32(s, rawSize);
  s.append(magic);
  PutLe32(s, crc);
  s.append(data);
  return s;
}

// A stored document: "MELA" with CRC field 0 (or the one given).
inline std::string Mela(std::string_view rtf, ULONG crc = 0) {
  return WithHeader("MELA", static_cast<ULONG>(rtf.size()), crc, rtf);
}

// Compressed data made of literal tokens, except that a run of three or
// more equal bytes becomes references to the byte before (distance 1, up
// to 17 bytes each, overlapping their own output), ending with the end
// reference; the CRC field is computed over the data as the format says.
inline std::string RunLengthLzfu(std::string_view rtf) {
  std::string data;
  ULONG writePos = 207;
  std::string run;
  BYTE control = 0;
  int tokens = 0;
  auto flush = [&] {
    data.push_back(static_cast<char>(control));
    data += run;
    run.clear();
    control = 0;
    tokens = 0;
  };
  auto reference = [&](ULONG position, ULONG length) {
    const ULONG ref = (position << 4) | (length - 2);
    control |= static_cast<BYTE>(1u << tokens);
    run.push_back(static_cast<char>(ref >> 8));
    run.push_back(static_cast<char>(ref & 0xFF));
    if (++tokens == 8) flush();
  };
  size_t i = 0;
  while (i < rtf.size()) {
    size_t same = 1;
    while (i + same < rtf.size() && rtf[i + same] == rtf[i] && same < 18) ++same;
    if (same >= 3) {
      // One literal, then the rest copied from it.
      run.push_back(rtf[i]);
      writePos = (writePos + 1) & 0xFFF;
      if (++tokens == 8) flush();
      const ULONG length = static_cast<ULONG>(same - 1);
      reference((writePos + 0xFFF) & 0xFFF, length);
      writePos = (writePos + length) & 0xFFF;
      i += same;
      continue;
    }
    run.push_back(rtf[i]);
    writePos = (writePos + 1) & 0xFFF;
    if (++tokens == 8) flush();
    ++i;
  }
  reference(writePos, 2);  // the end reference: length bits 0
  if (tokens > 0) flush();
  const ULONG crc = RtfCrc32(0, reinterpret_cast<const BYTE*>(data.data()), static_cast<ULONG>(data.size()));
  return WithHeader("LZFu", static_cast<ULONG>(rtf.size()), crc, data);
}

// A stream that hands out at most `step` bytes per Read and fails with
// `error` once `failAt` bytes have been read.
class TrickleStream final : public zel::mapi::RefCounted<IStream> {
 public:
  TrickleStream(std::string bytes, ULONG step, ULONG failAt = 0xFFFFFFFF, HRESULT error = STG_E_READFAULT)
      : bytes_(std::move(bytes)), step_(step), failAt_(failAt), error_(error) {}
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (pos_ >= failAt_) return error_;
    ULONG n = count < step_ ? count : step_;
    if (n > bytes_.size() - pos_) n = static_cast<ULONG>(bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    if (read) *read = n;
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IStream; }

 private:
  std::string bytes_;
  ULONG step_;
  ULONG failAt_;
  HRESULT error_;
  size_t pos_ = 0;
};

inline zel::mapi::ComPtr<IStream> MemoryStream(std::string_view bytes) {
  zel::mapi::ComPtr<IStream> s;
  EXPECT_EQ(zel::mapi::CreateMemoryStream(bytes, s.put()), S_OK);
  return s;
}

struct Text {
  std::string bytes;
  HRESULT hr = S_OK;
  int reads = 0;  // Reads that returned bytes
};

// Reads until a Read returns no byte or fails, count bytes at a time.
inline Text ReadAll(IStream* reader, ULONG count = 4096) {
  Text t;
  std::string buffer(count, '\0');
  for (int guard = 0; guard < 10000000; ++guard) {
    ULONG got = 0;
    HRESULT hr = reader->Read(buffer.data(), count, &got);
    EXPECT_LE(got, count);
    t.bytes.append(buffer.data(), got);
    if (got) ++t.reads;
    if (FAILED(hr)) {
      t.hr = hr;
      break;
    }
    if (hr != S_OK) t.hr = hr;
    if (got == 0) break;
  }
  return t;
}

struct Options {
  UINT codePage = 1252;
  ULONG count = 4096;
  BodySyncInfo* sync = nullptr;
  ULONG positionCount = 0;
  LONG* positions = nullptr;
};

// Opens a reader over the fixture and reads all its text.
inline Text Convert(const std::string& fixture, const Options& o = {}) {
  auto source = MemoryStream(fixture);
  zel::mapi::ComPtr<IStream> reader;
  HRESULT hr = HrOpenRtfToTextReader(source.get(), reader.put(), o.sync, o.codePage, o.positionCount, o.positions);
  if (FAILED(hr)) {
    Text t;
    t.hr = hr;
    return t;
  }
  return ReadAll(reader.get(), o.count);
}

}  // namespace rtftest
