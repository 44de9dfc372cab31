// The CRC table is built once at compile time.
#include "rtf/crc32.h"

#include <array>

namespace {
constexpr std::array<ULONG, 256> MakeTable() {
  std::array<ULONG, 256> table{};
  for (ULONG i = 0; i < 256; ++i) {
    ULONG c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kTable = MakeTable();
}  // namespace

ULONG RtfCrc32(ULONG crc, const BYTE* bytes, ULONG count) {
  for (ULONG i = 0; i < count; ++i) crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}
