// The version resource the build embeds in each Windows-side deliverable
// (cmake: zel_version_info), in the ELF section ".zel_version", where
// GetFileVersionInfoA finds it. One VS_VERSIONINFO block, little-endian:
//
//   offset 0   2   length of the block (92)
//   offset 2   2   length of the value (52)
//   offset 4   2   type (0: binary)
//   offset 6   32  key "VS_VERSION_INFO" in UTF-16 with its NUL
//   offset 38  2   zeros, to a multiple of 4
//   offset 40  52  VS_FIXEDFILEINFO, thirteen 32-bit values: signature
//                  0xFEEF04BD, structure version 0x00010000, file version
//                  (most significant half, least significant half),
//                  product version (the same), flags mask 0x3F, flags 0,
//                  operating system 0x00040004 (Windows NT, 32-bit
//                  Windows), file type (1 program, 2 library), subtype 0,
//                  date (two halves) 0
#pragma once

#include <array>

#include "platform/win32/types.h"

namespace zel::win32 {

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VFT_APP = 1;
inline constexpr DWORD VFT_DLL = 2;
inline constexpr size_t kVersionBlockSize = 92;
inline constexpr size_t kVersionValueOffset = 40;
inline constexpr char16_t kVersionKey[] = u"VS_VERSION_INFO";

constexpr std::array<unsigned char, kVersionBlockSize> BuildVersionResource(DWORD fileMS, DWORD fileLS, DWORD productMS,
                                                                            DWORD productLS, DWORD fileType) {
  std::array<unsigned char, kVersionBlockSize> b{};
  size_t at = 0;
  auto put16 = [&](DWORD v) {
    b[at++] = static_cast<unsigned char>(v & 0xFF);
    b[at++] = static_cast<unsigned char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](DWORD v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put16(kVersionBlockSize);
  put16(52);
  put16(0);
  for (char16_t c : kVersionKey) put16(c);
  put16(0);
  const DWORD value[13] = {VS_FFI_SIGNATURE, 0x00010000, fileMS, fileLS, productMS, productLS, 0x3F, 0,
                           0x00040004,       fileType,   0,      0,      0};
  for (DWORD v : value) put32(v);
  return b;
}

}  // namespace zel::win32

// In the one source file the build generates for a deliverable.
#define ZEL_VERSION_RESOURCE(fileMS, fileLS, productMS, productLS, fileType)                            \
  __attribute__((section(".zel_version"), used, aligned(4))) static const std::array<unsigned char, 92> \
      zel_version_resource = ::zel::win32::BuildVersionResource(fileMS, fileLS, productMS, productLS, fileType);
