// Fuzz target: both trace-info block readers on arbitrary bytes, and an
// append to every block they accept (which re-reads its entries).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/mapi/buffer.h"
#include "rtf/trace_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const BYTE> bytes(data, size);
  std::vector<TraceEntry> entries;
  if (HrReadTraceInfo(bytes, entries) == S_OK && size <= 64 * 1024) {
    // The append routines trust a block's count; give them only blocks the
    // reader checked, copied into a MAPI buffer as a stored value would be.
    LPVOID copy = nullptr;
    if (SUCCEEDED(MAPIAllocateBuffer(static_cast<ULONG>(size + 1), &copy))) {
      if (size) std::memcpy(copy, data, size);
      auto* block = static_cast<LPBYTE>(copy);
      if (size >= 4) (void)HrAppendTraceInfo(0, 0, 0, 0, 0, "A", "B", "C", "D", "E", "F", &block);
      MAPIFreeBuffer(block);
    }
  }
  (void)HrReadInternalTraceInfo(bytes, entries);
  return 0;
}
