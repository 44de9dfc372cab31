// Fuzz target: arbitrary bytes compressed in Writes of varied sizes must
// give exactly what the former compressor gives (kept with the tests), and
// read back unchanged. The first byte picks the Write sizes; the rest is
// the plain RTF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/stream.h"
#include "rtf/compressed_stream.h"
#include "rtf/tests/reference_compressor.h"

using zel::mapi::ComPtr;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const size_t kPieces[][3] = {
      {1 << 20, 1 << 20, 1 << 20}, {1, 1, 1}, {1, 16, 17}, {7, 4096, 3}, {333, 1, 4097}};
  const size_t* pieces = kPieces[data[0] % 5];
  const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);

  ComPtr<IStream> packed;
  Check(zel::mapi::CreateMemoryStream({}, packed.put()) == S_OK);
  ComPtr<IStream> writer;
  Check(HrWrapRtfCompressedStream(packed.get(), RTFCOMP_WRITE, writer.put()) == S_OK);
  for (size_t at = 0, i = 0; at < raw.size(); ++i) {
    const size_t n = std::min(pieces[i % 3], raw.size() - at);
    ULONG written = 0;
    Check(writer->Write(raw.data() + at, ULONG(n), &written) == S_OK && written == n);
    at += n;
  }
  Check(writer->Commit(STGC_DEFAULT) == S_OK);
  const std::string bytes = zel::mapi::MemoryStreamBytes(packed.get());
  Check(bytes == rtftest::ReferenceCompress(raw));

  ComPtr<IStream> source, reader, target;
  Check(zel::mapi::CreateMemoryStream(bytes, source.put()) == S_OK);
  Check(zel::mapi::CreateMemoryStream({}, target.put()) == S_OK);
  Check(HrWrapRtfCompressedStream(source.get(), 0, reader.put()) == S_OK);
  Check(reader->CopyTo(target.get(), zel::mapi::Size(~0ull), nullptr, nullptr) == S_OK);
  Check(zel::mapi::MemoryStreamBytes(target.get()) == raw);
  return 0;
}
