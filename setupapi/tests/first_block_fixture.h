// The first settings block written out by hand from the block layout and
// the table of setup's first values, for the service directory C:\G.
#pragma once

#include <string>
#include <vector>

#include "gateway/tests/settings_block_fixture.h"

namespace setuptest {

// "ZEL3Data" as setup writes it first for the service directory C:\G.
inline std::string FirstBlockForCG() {
  std::vector<BYTE> b = zel::testing::Hex(
      "5A00 4500 4C00 3300 4400 6100 7400 6100 0000"           // the name and its NUL
      "10101010 01000000 11000000"                             // signature, version, 17 values
      "0B000100 00000000 01000000 00000000"                    // 0 inbound on
      "0B000200 00000000 01000000 00000000"                    // 1 outbound on
      "03000300 00000000 04000000 00000000"                    // 2 four file threads
      "03000400 00000000 04000000 00000000"                    // 3 four mail threads
      "03000500 00000000 01000000 00000000"                    // 4 one file a batch
      "03000600 00000000 01000000 00000000"                    // 5 one message a batch
      "03000700 00000000 00000000 00000000"                    // 6 no inbound pacing
      "03000800 00000000 00000000 00000000"                    // 7 no outbound pacing
      "03000900 00000000 FFFFFFFF 00000000"                    // 8 file handler waits for changes
      "03000A00 00000000 FFFFFFFF 00000000"                    // 9 mail handler waits for new mail
      "1E000B00 00000000 10010000 00000000"                    // 10 at 0x110
      "1E000C00 00000000 18010000 00000000"                    // 11 at 0x118
      "1E000D00 00000000 30010000 00000000"                    // 12 at 0x130
      "1E000E00 00000000 40010000 00000000"                    // 13 at 0x140
      "1E000F00 00000000 50010000 00000000"                    // 14 at 0x150
      "1E001000 00000000 60010000 00000000"                    // 15 at 0x160
      "1E001100 00000000 70010000 00000000"                    // 16 at 0x170
      "5A454C00 00000000"                                      // ZEL
      "53797374 656D2041 646D696E 69737472 61746F72 00000000"  // System Administrator
      "73797361 646D696E 00000000 00000000"                    // sysadmin
      "433A5C47 5C4F5554 5C000000 00000000"                    // C:\G\OUT\ .
      "433A5C47 5C494E5C 00000000 00000000"                    // C:\G\IN\ .
      "5A454C2E 494E424F 554E4400 00000000"                    // ZEL.INBOUND
      "5A454C2E 4F555442 4F554E44 00000000");                  // ZEL.OUTBOUND
  return std::string(b.begin(), b.end());
}

}  // namespace setuptest
