// Resource language, localized strings and formatting.
#include "admin/localized.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/extension_globals.h"
#include "platform/win32/codepage.h"

namespace {

// Holds the library's choice of resource language, reads strings in it, and formats text of any
// length. SelectResourceLanguage settles the choice by a resource walk whose nested callbacks
// share one LanguageSearch; LoadLocalizedString then looks under the selected language alone, so
// its result depends on the last selection. The formatting half is separate: its calls share the
// two sizes below, which grow and stay grown.
int g_formatSize = 256;
int g_formatStep = 128;

struct LanguageSearch {
  LANGID wanted;
  bool found;
};

BOOL OnLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
  auto* search = reinterpret_cast<LanguageSearch*>(param);
  // The match is exact: with 7 wanted, a resource tagged 0x0407 does not count.
  if (language == search->wanted) search->found = true;
  return search->found ? FALSE : TRUE;  // found: the walk may stop
}

BOOL OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
  EnumResourceLanguagesA(module, type, name, &OnLanguage, param);
  return reinterpret_cast<LanguageSearch*>(param)->found ? FALSE : TRUE;
}

BOOL OnType(HMODULE module, LPSTR type, LONG_PTR param) {
  EnumResourceNamesA(module, type, &OnName, param);
  return reinterpret_cast<LanguageSearch*>(param)->found ? FALSE : TRUE;
}

WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

}  // namespace

LANGID SelectResourceLanguage(LANGID administratorLanguage) {
  LanguageSearch search{PRIMARYLANGID(administratorLanguage), false};
  EnumResourceTypesA(ExtensionInstance(), &OnType, reinterpret_cast<LONG_PTR>(&search));
  SetSelectedLanguage(search.found ? search.wanted : LANG_ENGLISH);
  return SelectedLanguage();
}

int LoadLocalizedString(UINT id, LPSTR buffer, int size) {
  if (id == 0 || buffer == nullptr || size <= 0) return 0;
  *buffer = '\0';
  // String resources come in blocks of 16: id 20 is in block 2 (20 / 16 + 1), at entry 4 (20 %
  // 16).
  HRSRC found = FindResourceExA(ExtensionInstance(), RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), SelectedLanguage());
  if (found == nullptr) return 0;
  HGLOBAL loaded = LoadResource(ExtensionInstance(), found);
  const auto* block = static_cast<const BYTE*>(loaded ? LockResource(loaded) : nullptr);
  if (block == nullptr) return 0;
  const BYTE* end = block + SizeofResource(ExtensionInstance(), found);
  const BYTE* at = block;
  // An entry is a 16-bit length and that many UTF-16 units with no terminator, so it is reached by
  // stepping over those before it. An unused id has length 0.
  for (UINT i = 0; i < id % 16; ++i) {
    if (at + 2 > end) return 0;
    at += 2 + 2 * static_cast<size_t>(Le16(at));
  }
  if (at + 2 > end) return 0;
  const WORD length = Le16(at);
  if (length == 0 || at + 2 + 2 * static_cast<size_t>(length) > end) return 0;
  std::u16string text;
  for (WORD i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(Le16(at + 2 + 2 * i)));
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return 0;
  std::string ansi(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), ansi.data(), n, nullptr, nullptr);
  int placed = std::min(n, size - 1);
  std::memcpy(buffer, ansi.data(), static_cast<size_t>(placed));
  buffer[placed] = '\0';
  return placed;
}

void CStringPrintfV(CString& result, LPCSTR format, va_list args) {
  for (;;) {
    std::vector<char> buffer(static_cast<size_t>(g_formatSize));
    va_list copy;
    // Formatting consumes the list, so each pass works on a copy and args stays fresh for the
    // next.
    va_copy(copy, args);
    int n = std::vsnprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n < 0) {
      result.Empty();
      return;
    }
    // n leaves out the NUL, so n equal to the size is still too long. From the starting sizes, 600
    // characters take passes of 256, 384, 576 and 864 bytes.
    if (n < g_formatSize) {
      result = buffer.data();
      return;
    }
    g_formatSize += g_formatStep;
    g_formatStep = g_formatStep * 3 / 2;
  }
}

void CStringPrintf(CString& result, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  CStringPrintfV(result, format, args);
  va_end(args);
}

int CStringPrintfBufferSize() { return g_formatSize; }
