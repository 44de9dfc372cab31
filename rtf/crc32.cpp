// The CRC tables are built once at compile time. Eight tables let the loop
// take eight bytes a step (slicing by 8), which matters because every byte
// of every compressed body passes through here.
#include "rtf/crc32.h"

#include <array>

namespace {

using Tables = std::array<std::array<ULONG, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (ULONG i = 0; i < 256; ++i) {
    ULONG c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (ULONG i = 0; i < 256; ++i)
    for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

ULONG RtfCrc32(ULONG crc, const BYTE* bytes, ULONG count) {
  const auto& t = kTables;
  while (count >= 8) {
    ULONG lo = crc ^ (static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 |
                      static_cast<ULONG>(bytes[2]) << 16 | static_cast<ULONG>(bytes[3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][bytes[4]] ^
          t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    bytes += 8;
    count -= 8;
  }
  for (; count > 0; --count) crc = t[0][(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
  return crc;
}
