// The character translation table UNIX.ICV of the MS Mail side, read by
// MLSESS and by MLDSYNC.
//
//   TranslationTable       256 replacement bytes; TranslateLine applies them
//   ParseTranslationTable  the table from the bytes of UNIX.ICV (exactly 256)
//   ReadTranslationTable   UNIX.ICV read as one 256-byte record
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace mlsess {

using TranslationTable = std::array<unsigned char, 256>;

TranslationTable IdentityTable();
std::string TranslateLine(std::string_view line, const TranslationTable& table);

constexpr std::size_t kTranslationTableSize = 256;
// False unless bytes holds at least 256 bytes; the first 256 are the table.
bool ParseTranslationTable(std::string_view bytes, TranslationTable* table);
// 0, or the DOS error: the file is opened for reading only (a read-only
// table serves), and one shorter than 256 bytes answers 38.
WORD ReadTranslationTable(std::string_view path, TranslationTable* table);

}  // namespace mlsess
