// Hand builder of post-office files for the tests, written from the
// published record tables (offsets and widths), independent of the code
// under test. Bytes the installer must carry through are filled with
// patterns so that any change to them shows.
#pragma once

#include <cstdint>
#include <string>

namespace pob {

using Bytes = std::string;

inline void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Text(Bytes& b, std::size_t at, std::size_t width, const std::string& s) {
  for (std::size_t i = 0; i < width; ++i) b[at + i] = i < s.size() ? s[i] : '\0';
}

// MASTER.GLB: 146 bytes of post-office data, the mask at 146, one byte,
// 9 bytes of SNADS data at 151, 16 further bytes.
inline Bytes Master(std::uint32_t mask) {
  Bytes b(176, '\0');
  for (std::size_t i = 0; i < 146; ++i) b[i] = static_cast<char>(0x20 + (i * 7) % 90);
  Put32(b, 146, mask);
  b[150] = 0x55;
  for (std::size_t i = 151; i < 160; ++i) b[i] = 'S';
  for (std::size_t i = 160; i < 176; ++i) b[i] = static_cast<char>(0xF0 + (i - 160));
  return b;
}

struct Net {
  std::uint8_t inUse = 1;
  std::uint8_t type = 0;
  std::string name = "";
  std::string xtn = "";
  std::string key = "";
  std::uint8_t route = 0;
  std::string downNet = "";
  std::string downPo = "";
  std::string downName = "";
  std::int16_t served = 0;
  bool carry = true;  // fill the bytes MLINST carries through with a pattern
};

// One NETWORK.GLB record.
inline Bytes NetRec(const Net& n) {
  Bytes b(122, '\0');
  b[0] = static_cast<char>(n.inUse);
  b[1] = static_cast<char>(n.type);
  Text(b, 2, 11, n.name);
  Text(b, 13, 9, n.xtn);
  if (n.carry)
    for (std::size_t i = 22; i < 33; ++i) b[i] = static_cast<char>(0xC0 + i);
  Text(b, 33, 9, n.key);
  Put16(b, 42, 0);
  Put16(b, 44, 30);
  Put16(b, 46, 3);
  Put16(b, 48, 10);
  Put16(b, 50, 10);
  if (n.carry)
    for (std::size_t i = 52; i < 75; ++i) b[i] = static_cast<char>(0x80 + i);
  b[75] = static_cast<char>(n.route);
  Text(b, 76, 11, n.downNet);
  Text(b, 87, 11, n.downPo);
  Text(b, 98, 9, n.downName);
  Put16(b, 107, static_cast<std::uint16_t>(n.served));
  b[109] = 1;
  if (n.carry)
    for (std::size_t i = 110; i < 122; ++i) b[i] = static_cast<char>(0x30 + i);
  return b;
}

// One XTN record: post office name, name field, direct byte, route counter.
inline Bytes XtnRec(const std::string& po, const std::string& nameField, std::uint8_t direct, std::int16_t routes,
                    std::uint8_t inUse = 1) {
  Bytes b(698, '\0');
  for (std::size_t i = 0; i < 698; ++i) b[i] = static_cast<char>((i * 13) & 0xFF);
  b[0] = static_cast<char>(inUse);
  Text(b, 1, 11, po);
  Text(b, 12, 9, nameField);
  b[617] = static_cast<char>(direct);
  Put16(b, 649, static_cast<std::uint16_t>(routes));
  return b;
}

inline Bytes Control(std::uint32_t serial) {
  Bytes b(8, '\0');
  Put32(b, 0, serial);
  b[4] = 0x11, b[5] = 0x22, b[6] = 0x33, b[7] = 0x44;
  return b;
}

inline Bytes Flag(std::uint16_t counter) {
  Bytes b(2, '\0');
  Put16(b, 0, counter);
  return b;
}

// Bytes from a hex text; blanks and line breaks are ignored.
inline Bytes Hex(const char* text) {
  Bytes out;
  int hi = -1;
  for (const char* p = text; *p; ++p) {
    int v = (*p >= '0' && *p <= '9')   ? *p - '0'
            : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
            : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10
                                       : -1;
    if (v < 0) continue;
    if (hi < 0)
      hi = v;
    else
      out += static_cast<char>(hi * 16 + v), hi = -1;
  }
  return out;
}

}  // namespace pob
