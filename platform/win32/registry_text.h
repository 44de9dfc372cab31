// Text forms the registry, the profile files and the address book convert
// between: code page 1252 (the 8-bit strings of the A calls), UTF-16 (the
// W calls and what the registry stores) and UTF-8 (names in registry.db and
// the command-line tools).
//
//   Cp1252ToUtf16 / Utf16ToCp1252   one unit per byte; characters outside
//                                   the code page become '?'
//   Utf8ToUtf16 / Utf16ToUtf8       malformed input becomes U+FFFD
//   FoldUpper                       the case-blind key of a name
//   UpperCp1252                     upper case of an 8-bit string
//
// The five bytes that code page 1252 leaves undefined map to the control
// characters of the same value, so every 8-bit string survives a round
// trip through UTF-16 unchanged.
//
// To be replaced by the platform's shared code-page conversions
// (MultiByteToWideChar and friends) when they land.
#pragma once

#include <string>
#include <string_view>

namespace zel::win32::text {

std::u16string Cp1252ToUtf16(std::string_view s);
std::string Utf16ToCp1252(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Upper case of one UTF-16 unit, for the letters of code page 1252.
char16_t FoldUpper(char16_t c);
std::u16string FoldUpper(std::u16string_view s);
std::string UpperCp1252(std::string_view s);

// Length of a NUL-terminated UTF-16 string.
std::size_t Length(const char16_t* s);

}  // namespace zel::win32::text
