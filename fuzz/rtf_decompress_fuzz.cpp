// Fuzz target: arbitrary bytes as the wrapped stream of a compressed-RTF
// reader, read in varied chunk sizes and through CopyTo. The reader must
// end (S_OK only at a matching end reference), never overrun, and give at
// most what the tokens can produce. The input is also compressed and read
// back, which must give it unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/stream.h"
#include "rtf/compressed_stream.h"

using zel::mapi::ComPtr;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string ReadAll(std::string_view bytes, ULONG chunk, HRESULT* result) {
  std::string out;
  ComPtr<IStream> memory;
  Check(zel::mapi::CreateMemoryStream(bytes, memory.put()) == S_OK);
  ComPtr<IStream> rtf;
  *result = HrWrapRtfCompressedStream(memory.get(), 0, rtf.put());
  if (FAILED(*result)) {
    Check(!rtf);
    return out;
  }
  std::vector<char> buffer(chunk);
  for (;;) {
    ULONG got = ~0u;
    *result = rtf->Read(buffer.data(), chunk, &got);
    Check(got <= chunk);
    out.append(buffer.data(), got);
    if (FAILED(*result) || got == 0) break;
    // Each token of at most 2 bytes gives at most 17.
    Check(out.size() <= bytes.size() * 9 + 17);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ULONG chunk = size > 0 ? 1 + data[size - 1] % 33 : 1;

  HRESULT small = S_OK, large = S_OK;
  std::string a = ReadAll(bytes, chunk, &small);
  std::string b = ReadAll(bytes, 4096, &large);
  // The chunk size changes nothing but the pieces.
  Check(small == large);
  Check(a == b);

  // CopyTo gives the same bytes and the same result.
  ComPtr<IStream> memory, target;
  Check(zel::mapi::CreateMemoryStream(bytes, memory.put()) == S_OK);
  Check(zel::mapi::CreateMemoryStream({}, target.put()) == S_OK);
  ComPtr<IStream> rtf;
  if (SUCCEEDED(HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()))) {
    ULARGE_INTEGER read{}, written{};
    HRESULT hr = rtf->CopyTo(target.get(), zel::mapi::Size(~0ull), &read, &written);
    Check(hr == small);
    if (SUCCEEDED(hr)) Check(zel::mapi::MemoryStreamBytes(target.get()) == a);
  }

  // Round trip of the input as plain RTF.
  ComPtr<IStream> packed;
  Check(zel::mapi::CreateMemoryStream({}, packed.put()) == S_OK);
  ComPtr<IStream> writer;
  Check(HrWrapRtfCompressedStream(packed.get(), RTFCOMP_WRITE, writer.put()) == S_OK);
  if (size > 0) Check(writer->Write(data, ULONG(size), nullptr) == S_OK);
  Check(writer->Commit(STGC_DEFAULT) == S_OK);
  HRESULT back = S_OK;
  Check(ReadAll(zel::mapi::MemoryStreamBytes(packed.get()), 1000, &back) == bytes);
  Check(back == S_OK);
  return 0;
}
