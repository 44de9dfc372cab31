// RtfCrc32: the CRC of compressed RTF, also used for body fingerprints.
//
// Reflected polynomial 0xEDB88320, table driven, no initial or final
// inversion: the caller passes the running value (0 to start).
#pragma once

#include <span>

#include "platform/win32/types.h"

ULONG RtfCrc32(ULONG crc, const BYTE* bytes, ULONG count);

inline ULONG RtfCrc32(ULONG crc, std::span<const BYTE> bytes) {
  return RtfCrc32(crc, bytes.data(), static_cast<ULONG>(bytes.size()));
}
