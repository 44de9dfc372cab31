// RtfCrc32 against known values of the reflected CRC-32 without inversion.
#include <gtest/gtest.h>

#include <string>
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

TEST(RtfCrc32, EveryLengthAndAlignmentAgreesWithTheBytewiseDefinition) {
  std::string data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 37 + 11));
  for (size_t start = 0; start < 9; ++start) {
    for (size_t length = 0; start + length <= data.size(); length += 7) {
      ULONG expected = 0x12345678;
      for (size_t i = start; i < start + length; ++i) {
        ULONG c = (expected ^ static_cast<BYTE>(data[i])) & 0xFF;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        expected = c ^ (expected >> 8);
      }
      ASSERT_EQ(RtfCrc32(0x12345678, reinterpret_cast<const BYTE*>(data.data() + start), static_cast<ULONG>(length)),
                expected);
    }
  }
}
