// Byte layouts of the MS Mail post-office files that MLINST reads and
// changes, field by field, and the built-in service table. Every number is
// little-endian; names are zero-terminated ASCII in fixed-width fields.
// MLINST changes only the fields named here and carries every other byte
// through unchanged.
//
// Files under the data path:
//   GLB\MASTER.GLB   one 176-byte MasterRecord
//   GLB\NETWORK.GLB  122-byte NetworkRecords, one per network or gateway
//   GLB\CONTROL.GLB  32-bit next serial at byte 0 (8 bytes read and written)
//   GLB\FLAG.GLB     16-bit change counter; held open deny-read-write = lock
//   KEY\<serial>.KEY 560 bytes, mail queued when word 0 or word 2 is set
//   MBG\<serial>.MBG empty
//   XTN\<serial>.XTN 698-byte ExternalPoRecords
//   GLB\<svc>.GLB, NME\<svc>.NME   service files, removed with the service
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mlinst {

// MasterRecord
constexpr std::size_t MASTER_SIZE = 176;
constexpr std::size_t MASTER_GATEMASK = 146;  // u32 GatewayMask
constexpr std::size_t MASTER_SNADS = 151;     // 9 bytes of SNADS data
constexpr std::size_t MASTER_SNADS_WIDTH = 9;
using MasterRecord = std::array<std::uint8_t, MASTER_SIZE>;

// GatewayMask bits
constexpr std::uint32_t MASK_PROFS = 0x2;
constexpr std::uint32_t MASK_SNADS = 0x4;
constexpr std::uint32_t MASK_MCI = 0x8;
constexpr std::uint32_t MASK_X400 = 0x10;
constexpr std::uint32_t MASK_FAX = 0x40;
constexpr std::uint32_t MASK_MHS = 0x80;
constexpr std::uint32_t MASK_SMTP = 0x100;
constexpr std::uint32_t MASK_INTERNETWORK = 0x80000000u;

// NetworkRecord
constexpr std::size_t NET_SIZE = 122;
constexpr std::size_t NET_INUSE = 0;        // 1 in use, 0 free, others neither
constexpr std::size_t NET_TYPE = 1;         // service type code
constexpr std::size_t NET_NAME = 2;         // 11: service, gateway or network name
constexpr std::size_t NET_XTN = 13;         // 9: base name of the XTN file
constexpr std::size_t NET_RESERVED22 = 22;  // 11: zero when created
constexpr std::size_t NET_KEY = 33;         // 9: base name of KEY and MBG files
constexpr std::size_t NET_VALUES = 42;      // five u16: 0, 30, 3, 10, 10 when created
constexpr std::size_t NET_ROUTE = 75;       // 0 direct, 1 indirect
constexpr std::size_t NET_DOWNNET = 76;     // 11
constexpr std::size_t NET_DOWNPO = 87;      // 11
constexpr std::size_t NET_DOWNNAME = 98;    // 9: the routing post office's name field
constexpr std::size_t NET_SERVED = 107;     // s16: post offices served (hub when > 0)
constexpr std::size_t NET_CREATED = 109;    // 1 when created
constexpr std::size_t NET_NAME_WIDTH = 11;
constexpr std::size_t NET_BASE_WIDTH = 9;
using NetworkRecord = std::array<std::uint8_t, NET_SIZE>;

// ExternalPoRecord
constexpr std::size_t XTN_SIZE = 698;
constexpr std::size_t XTN_INUSE = 0;
constexpr std::size_t XTN_PONAME = 1;      // 11
constexpr std::size_t XTN_NAMEFIELD = 12;  // 9
constexpr std::size_t XTN_DIRECT = 617;    // 0 when direct
constexpr std::size_t XTN_ROUTES = 649;    // s16: gateway routes through it
using ExternalPoRecord = std::array<std::uint8_t, XTN_SIZE>;

constexpr std::size_t KEY_SIZE = 560;
constexpr std::size_t CONTROL_SIZE = 8;
constexpr std::size_t FLAG_SIZE = 2;

// One entry of the built-in service table.
struct ServiceTypeEntry {
  std::uint8_t typeCode;
  std::uint32_t mask;
  char name[11];
  std::uint16_t templateCount;
  char templates[10][13];
};
// The table, ended by the entry named "-1".
const ServiceTypeEntry* ServiceTable();

// Little-endian fields and fixed-width texts.
inline std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The text of a field: up to its first zero, never past its width.
inline std::string GetText(const std::uint8_t* p, std::size_t width) {
  std::size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}
// Stores text zero-padded; at most width - 1 characters so a zero ends it.
inline void PutText(std::uint8_t* p, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width; ++i)
    p[i] = i + 1 < width && i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

}  // namespace mlinst
