// Code-page and character-set tables of the RTF library, and HrConvertCodePage.
//
// Exports:
//   FontForCharset       code page and font kind of an RTF \fcharset value
//   AnsiFamilyCodePage   the Windows ANSI page a DOS, Mac or ANSI page belongs to (0: none)
//   IsDoubleByteCodePage 932, 936, 949 and 950
//   HrConvertCodePage    text from one page to another, 1200 being UTF-16LE
//
// Used by the RTF-to-text reader, the text-to-RTF reader and the RTF/body
// synchronisation.
#pragma once

#include <span>

#include "platform/win32/types.h"

// UTF-16LE output or input of HrConvertCodePage and the readers.
constexpr UINT kCodePageUnicode = 1200;

// Font kinds: how the characters of a font are turned into text.
constexpr ULONG kFontKindText = 0;           // ordinary text
constexpr ULONG kFontKindWingdings = 1;      // font named "Wingdings"
constexpr ULONG kFontKindSymbolCharset = 2;  // \fcharset2
constexpr ULONG kFontKindSymbol = 3;         // font named "Symbol"
constexpr ULONG kFontKindDoubleByte = 4;     // \fcharset 128, 129, 134, 136

struct FontCodePage {
  UINT codePage;  // 0: none (the reader's default)
  ULONG fontKind;
};

// Character set 0 is 1252, 2 the symbol set, 128/129/134/136 the double-byte
// sets, 161-238 the other ANSI pages; any other value {0, 0}.
FontCodePage FontForCharset(LONG charset);

// 437, 850, 10000 ... → 1252; 852, 1250, 10029 → 1250; and so on; 0 when
// the page belongs to no ANSI family.
UINT AnsiFamilyCodePage(UINT codePage);

bool IsDoubleByteCodePage(UINT codePage);

// Converts count bytes of text from sourceCodePage to targetCodePage into a
// new MAPI buffer (*out, freed by the caller with MAPIFreeBuffer) of
// *outCount bytes followed by two zero bytes that are not counted. To 1200
// the text goes through MultiByteToWideChar, from 1200 through
// WideCharToMultiByte, between two 8-bit pages through UTF-16 in two steps.
// flags are the MultiByteToWideChar flags (or WideCharToMultiByte's when
// the source is 1200). An invalid page is replaced by the ANSI code page and
// the result is then 1 (S_FALSE). On failure *out is null and *outCount 0.
HRESULT HrConvertCodePage(UINT targetCodePage, LPBYTE* out, ULONG* outCount, UINT sourceCodePage, const BYTE* source,
                          ULONG count, DWORD flags);
