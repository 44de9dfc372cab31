// The compressed-RTF format ("LZFu" and "MELA"): header layout, token
// layout, the preloaded dictionary and the little-endian field helpers.
//
// Used by CRtfCompressedStream (compressed_stream*.cpp) and its tests; the
// one place where the byte layout is written down.
//
// Header, 16 bytes, every field 32-bit little-endian:
//   offset  0  compressed size  bytes that follow this field (12 + data)
//   offset  4  raw size         bytes of uncompressed RTF
//   offset  8  magic            "LZFu" compressed, "MELA" stored as is
//   offset 12  CRC              RtfCrc32 (from 0) of the data after the
//                               header; 0 for "MELA"
// Data: runs of one control byte and up to eight tokens; bit 0 of the
// control byte is the first token. A clear bit is a literal byte, a set bit
// a big-endian 16-bit reference: upper 12 bits an absolute position in the
// 4096-byte ring dictionary, lower 4 bits the length minus 2. A reference
// to the current write position ends the data.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/win32/types.h"

namespace zel::rtf {

inline constexpr ULONG kRtfHeaderSize = 16;
inline constexpr ULONG kRtfHeaderCompressedSize = 0;
inline constexpr ULONG kRtfHeaderRawSize = 4;
inline constexpr ULONG kRtfHeaderMagic = 8;
inline constexpr ULONG kRtfHeaderCrc = 12;
// The compressed size counts the header bytes after its own field.
inline constexpr ULONG kRtfHeaderSizeBias = 12;

// Magic values as read little-endian from offset 8.
inline constexpr ULONG kRtfMagicCompressed = 0x75465A4C;    // "LZFu"
inline constexpr ULONG kRtfMagicUncompressed = 0x414C454D;  // "MELA"

inline constexpr ULONG kRtfDictionarySize = 4096;
inline constexpr ULONG kRtfDictionaryMask = kRtfDictionarySize - 1;
inline constexpr ULONG kRtfMinMatch = 2;
inline constexpr ULONG kRtfMaxMatch = 17;

// The dictionary's preloaded start; the write position begins behind it.
inline constexpr std::string_view kRtfPrefix =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern "
    "\\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0"
    "\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
inline constexpr ULONG kRtfPrefixSize = 207;
static_assert(kRtfPrefix.size() == kRtfPrefixSize);

inline constexpr ULONG ReadLe32(const BYTE* p) {
  return ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16 | ULONG(p[3]) << 24;
}
inline constexpr void WriteLe32(BYTE* p, ULONG v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
  p[2] = BYTE(v >> 16);
  p[3] = BYTE(v >> 24);
}

// A reference token: position and length (2..17), big-endian on the wire.
inline constexpr WORD EncodeReference(ULONG position, ULONG length) {
  return WORD((position & kRtfDictionaryMask) << 4 | ((length - kRtfMinMatch) & 0x0F));
}

struct RtfHeader {
  ULONG cbCompressed = 0;  // as stored: data size + 12
  ULONG cbRaw = 0;
  ULONG magic = 0;
  ULONG crc = 0;
};

inline constexpr RtfHeader ParseRtfHeader(const BYTE* p) {
  return RtfHeader{ReadLe32(p + kRtfHeaderCompressedSize), ReadLe32(p + kRtfHeaderRawSize),
                   ReadLe32(p + kRtfHeaderMagic), ReadLe32(p + kRtfHeaderCrc)};
}
inline constexpr std::array<BYTE, kRtfHeaderSize> FormatRtfHeader(const RtfHeader& h) {
  std::array<BYTE, kRtfHeaderSize> b{};
  WriteLe32(b.data() + kRtfHeaderCompressedSize, h.cbCompressed);
  WriteLe32(b.data() + kRtfHeaderRawSize, h.cbRaw);
  WriteLe32(b.data() + kRtfHeaderMagic, h.magic);
  WriteLe32(b.data() + kRtfHeaderCrc, h.crc);
  return b;
}

}  // namespace zel::rtf
