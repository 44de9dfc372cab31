// Settings blocks written out by hand from the block layout, as hex, for
// the reader's and the writer's byte-exact tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/types.h"
#include "testsupport/hex.h"

namespace zel::testing {

// Hex digits to bytes; spaces, line breaks and '|' are ignored.
inline std::vector<BYTE> Hex(std::string_view text) {
  const std::string bytes = zel::testsupport::Hex(text);
  return {bytes.begin(), bytes.end()};
}

// "ZEL3Data" with the 17 gateway settings (identifiers 1 to 17):
// on, on, 2, 3, 10, 20, 1000, 0, -1, 60000, "ZEL", "System Administrator",
// "sysadmin", "C:\GW\OUT\", "C:\GW\IN\", "ZELIN", "ZELOUT".
// Header 30 bytes; value array 272 bytes at 30; data area from array
// offset 0x110; 398 bytes in all.
inline std::vector<BYTE> GatewayBlockFixture() {
  return Hex(
      // name "ZEL3Data" and NUL (0..17)
      "5A00 4500 4C00 3300 4400 6100 7400 6100 0000"
      // signature at 18, version at 22, count 17 at 26
      "10101010 01000000 11000000"
      // value array at 30: tag, pad, 8-byte value
      "0B000100 00000000 01000000 00000000"  // 0 PT_BOOLEAN 1
      "0B000200 00000000 01000000 00000000"  // 1 PT_BOOLEAN 1
      "03000300 00000000 02000000 00000000"  // 2 PT_LONG 2
      "03000400 00000000 03000000 00000000"  // 3 PT_LONG 3
      "03000500 00000000 0A000000 00000000"  // 4 PT_LONG 10
      "03000600 00000000 14000000 00000000"  // 5 PT_LONG 20
      "03000700 00000000 E8030000 00000000"  // 6 PT_LONG 1000
      "03000800 00000000 00000000 00000000"  // 7 PT_LONG 0
      "03000900 00000000 FFFFFFFF 00000000"  // 8 PT_LONG -1
      "03000A00 00000000 60EA0000 00000000"  // 9 PT_LONG 60000
      "1E000B00 00000000 10010000 00000000"  // 10 PT_STRING8 at 0x110
      "1E000C00 00000000 18010000 00000000"  // 11 at 0x118
      "1E000D00 00000000 30010000 00000000"  // 12 at 0x130
      "1E000E00 00000000 40010000 00000000"  // 13 at 0x140
      "1E000F00 00000000 50010000 00000000"  // 14 at 0x150
      "1E001000 00000000 60010000 00000000"  // 15 at 0x160
      "1E001100 00000000 68010000 00000000"  // 16 at 0x168
      // data area, each string rounded up to 8 bytes
      "5A454C00 00000000"                                      // ZEL
      "53797374 656D2041 646D696E 69737472 61746F72 00000000"  // System Administrator
      "73797361 646D696E 00000000 00000000"                    // sysadmin
      "433A5C47 575C4F55 545C0000 00000000"                    // C:\GW\OUT\ .
      "433A5C47 575C494E 5C000000 00000000"                    // C:\GW\IN\ .
      "5A454C49 4E000000"                                      // ZELIN
      "5A454C4F 55540000");                                    // ZELOUT
}

// Block "X" with a multi-valued string, a multi-valued binary and a wide
// string. Header 16 bytes; array offsets below count from byte 16.
inline std::vector<BYTE> MixedBlockFixture() {
  return Hex(
      "5800 0000 10101010 01000000 03000000"
      "1E100100 00000000 02000000 30000000"  // PT_MV_STRING8, 2 values, array at 48
      "02110200 00000000 02000000 40000000"  // PT_MV_BINARY, 2 values, pairs at 64
      "1F000300 00000000 58000000 00000000"  // PT_UNICODE at 88
      "38000000 3B000000 61620063 00000000"  // 48: offsets 56, 59; "ab" "c"; to 64
      "03000000 50000000 00000000 58000000"  // 64: (3, 80), (0, 88): empty, at the cursor
      "01020300 00000000"                    // 80: 01 02 03, to 88
      "68006900 00000000");                  // 88: "hi", to 96
}

}  // namespace zel::testing
