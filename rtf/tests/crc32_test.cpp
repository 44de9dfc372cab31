// RtfCrc32 against known values of the reflected CRC-32 without inversion.
#include <gtest/gtest.h>

#include <string_view>

#include "rtf/crc32.h"

namespace {
ULONG Crc(std::string_view s, ULONG start = 0) {
  return RtfCrc32(start, reinterpret_cast<const BYTE*>(s.data()), static_cast<ULONG>(s.size()));
}
}  // namespace

TEST(RtfCrc32, MatchesTheUninvertedReflectedCrc) {
  EXPECT_EQ(Crc(""), 0u);
  // The standard CRC-32 of "123456789" is 0xCBF43926 with both inversions;
  // without them the same table gives 0x2DFD2D88.
  EXPECT_EQ(Crc("123456789"), 0x2DFD2D88u);
  EXPECT_EQ(Crc("123456789", 0xFFFFFFFF) ^ 0xFFFFFFFF, 0xCBF43926u);
  // Running: the CRC of a split input is the CRC of the whole.
  EXPECT_EQ(Crc("6789", Crc("12345")), Crc("123456789"));
}
