// Code-page-850 line normaliser.
#include "addressbook/normalize850.h"

#include <array>
#include <cstdint>

namespace zeladdr {
namespace {

// Small letter to capital, code page 850.
constexpr std::uint8_t kPairs[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0xD2},
    {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7}, {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99},
    {0x95, 0xE3}, {0x96, 0xEA}, {0x97, 0xEB}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
    {0xA4, 0xA5}, {0xC6, 0xC7}, {0xD0, 0xD1}, {0xE4, 0xE5}, {0xE8, 0xE7}, {0xEC, 0xED},
};

// Starts from the identity so that unlisted codes map to themselves, then overwrites the small
// letters: 0x61 becomes 0x41 and 0x81 becomes 0x9A.
constexpr std::array<std::uint8_t, 256> MakeUpper() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a' + 'A');
  for (const auto& p : kPairs) t[p[0]] = p[1];
  return t;
}
constexpr auto kUpper = MakeUpper();

}  // namespace

void NormalizeLine850(std::string& line, std::size_t maxLength) {
  std::size_t out = 0;
  for (char ch : line) {
    // Without the unsigned cast, codes from 128 up would be negative where char is signed and
    // would be dropped by the test for 32 and below.
    auto c = static_cast<std::uint8_t>(ch);
    if (c <= 32) continue;
    // Writing into the string being read works because out never passes the read position.
    line[out++] = static_cast<char>(kUpper[c]);
  }
  line.resize(out < maxLength ? out : maxLength);
}

}  // namespace zeladdr
