// The byte layout of a settings block, the one place where it is written
// down. Used by the block reader (gateway/settings_block.cpp) and by the
// block writer of the Administrator extension and setup
// (admin/settings_block_writer.cpp).
//
// A block, all integers little-endian (n = UTF-16 units of the name,
// c = number of values):
//
//   offset        size     field
//   0             2n + 2   the block's name in UTF-16 with its NUL
//   2n + 2        4        signature 0x10101010
//   2n + 6        4        version 1
//   2n + 10       4        count c
//   2n + 14       16 * c   value array: c values of 16 bytes (below)
//   2n + 14 + 16c rest     data area: out-of-line data of the values, in
//                          array order, each item a multiple of 8 bytes
//
// Every pointer (string, binary, multi-valued array, and the pointers inside
// such arrays) is stored as a 32-bit byte offset counted from the first byte
// of the value array; the 8-byte rounding counts from there too. The array
// follows the header directly, without alignment.
//
// One value, 16 bytes, the platform's 32-bit property value record:
//
//   +0   4  property tag (type in the low 16 bits)
//   +4   4  pad word
//   +8   8  the value: fixed-size values in place (16-bit values in the low
//           two bytes); string and CLSID values: offset at +8;
//           binary values: byte count at +8, offset at +12;
//           multi-valued: value count at +8, offset of the array at +12
//
// Arrays of multi-valued values: fixed-size elements packed; strings as an
// array of 4-byte offsets followed by the strings; binaries as an array of
// 8-byte (byte count, offset) pairs followed by each item's bytes, each
// item rounded to 8.
#pragma once

#include <cstdint>

#include "platform/mapi/types.h"

namespace zel::settings_block {

constexpr ULONG kSignature = 0x10101010;
constexpr ULONG kVersion = 1;

// Fields behind the name's NUL.
constexpr ULONG kSignatureField = 0;
constexpr ULONG kVersionField = 4;
constexpr ULONG kCountField = 8;
constexpr ULONG kFixedHeaderSize = 12;

// One value of the array.
constexpr ULONG kValueSize = 16;
constexpr ULONG kValueTag = 0;
constexpr ULONG kValuePad = 4;
constexpr ULONG kValueData = 8;     // fixed-size value, or string/CLSID offset
constexpr ULONG kValueCount = 8;    // byte count of a binary, values of an MV
constexpr ULONG kValueOffset = 12;  // offset of binary bytes or an MV array

// Entries of multi-valued string and binary arrays.
constexpr ULONG kMvStringEntrySize = 4;
constexpr ULONG kMvBinaryEntrySize = 8;
constexpr ULONG kMvBinaryCount = 0;
constexpr ULONG kMvBinaryOffset = 4;

constexpr ULONG kClsidSize = 16;
constexpr std::uint64_t kItemAlign = 8;

constexpr std::uint64_t RoundUp8(std::uint64_t n) { return (n + kItemAlign - 1) & ~(kItemAlign - 1); }

// Header size for a name of n UTF-16 units.
constexpr std::uint64_t HeaderSize(std::uint64_t nameUnits) { return 2 * nameUnits + 2 + kFixedHeaderSize; }

inline std::uint16_t ReadLe16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t ReadLe32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t ReadLe64(const BYTE* p) {
  return static_cast<std::uint64_t>(ReadLe32(p)) | (static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32);
}
inline void WriteLe16(BYTE* p, std::uint16_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void WriteLe32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
inline void WriteLe64(BYTE* p, std::uint64_t v) {
  WriteLe32(p, static_cast<std::uint32_t>(v));
  WriteLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// What a property type keeps outside its 16 bytes.
enum class DataKind {
  None,       // everything in the value field
  String8,    // offset of a NUL-terminated ANSI string
  Unicode,    // offset of a NUL-terminated UTF-16 string
  Clsid,      // offset of 16 bytes
  Binary,     // byte count and offset
  MvFixed,    // value count and offset of elementSize-byte elements
  MvString8,  // value count and offset of an offset array, then strings
  MvUnicode,
  MvBinary,  // value count and offset of (count, offset) pairs, then items
  Unknown,   // a type blocks do not carry
};

struct TypeShape {
  DataKind kind;
  ULONG elementSize;  // for MvFixed
};

constexpr TypeShape ShapeOf(ULONG type) {
  switch (type) {
    case PT_NULL:
    case PT_I2:
    case PT_LONG:
    case PT_R4:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_ERROR:
    case PT_BOOLEAN:
    case PT_OBJECT:
    case PT_I8:
    case PT_SYSTIME:
      return {DataKind::None, 0};
    case PT_STRING8:
      return {DataKind::String8, 0};
    case PT_UNICODE:
      return {DataKind::Unicode, 0};
    case PT_CLSID:
      return {DataKind::Clsid, 0};
    case PT_BINARY:
      return {DataKind::Binary, 0};
    case PT_MV_I2:
      return {DataKind::MvFixed, 2};
    case PT_MV_LONG:
    case PT_MV_R4:
      return {DataKind::MvFixed, 4};
    case PT_MV_DOUBLE:
    case PT_MV_CURRENCY:
    case PT_MV_APPTIME:
    case PT_MV_I8:
    case PT_MV_SYSTIME:
      return {DataKind::MvFixed, 8};
    case PT_MV_CLSID:
      return {DataKind::MvFixed, 16};
    case PT_MV_STRING8:
      return {DataKind::MvString8, 0};
    case PT_MV_UNICODE:
      return {DataKind::MvUnicode, 0};
    case PT_MV_BINARY:
      return {DataKind::MvBinary, 0};
    default:
      return {DataKind::Unknown, 0};
  }
}

}  // namespace zel::settings_block
