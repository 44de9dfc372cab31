// Feeds arbitrary bytes to the RTF-to-text reader as a PR_RTF_COMPRESSED
// stream. The first input byte picks the output code page, the read size
// and whether attachment positions and a fingerprint are asked for, so
// that conversions and small reads are explored as well.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/mapi/stream.h"
#include "rtf/rtf_to_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr UINT kCodePages[] = {0, 1252, 1250, 932, 936, 1200, 850, 65001};
  static constexpr ULONG kReadSizes[] = {4096, 1, 2, 3, 7, 64, 1000, 16384};
  const uint8_t mode = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  zel::mapi::ComPtr<IStream> source;
  if (FAILED(zel::mapi::CreateMemoryStream(bytes, source.put()))) return 0;
  BodySyncInfo sync;
  LONG positions[3] = {0, -1, 0};
  const bool extras = (mode & 0x40) != 0;
  zel::mapi::ComPtr<IStream> reader;
  if (FAILED(HrOpenRtfToTextReader(source.get(), reader.put(), extras ? &sync : nullptr, kCodePages[mode & 7],
                                   extras ? 3 : 0, extras ? positions : nullptr)))
    return 0;
  static BYTE buffer[16384];
  const ULONG count = kReadSizes[(mode >> 3) & 7];
  // Every Read either hands out bytes or ends the document; the data is
  // finite, so this ends.
  for (;;) {
    ULONG got = 0;
    HRESULT hr = reader->Read(buffer, count, &got);
    if (got > count) __builtin_trap();
    if (FAILED(hr) || got == 0) break;
  }
  return 0;
}
