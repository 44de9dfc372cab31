// Code pages: MultiByteToWideChar, WideCharToMultiByte and friends.
//
// Exports:
//   GetACP, GetOEMCP        the fixed system code pages, 1252 and 437
//   IsValidCodePage         whether a page is known here
//   IsDBCSLeadByteEx        lead bytes of a double-byte page (IsDBCSLeadByte: ANSI page)
//   MultiByteToWideChar     8-bit text to UTF-16LE (char16_t)
//   WideCharToMultiByte     UTF-16LE to 8-bit text
//
// The conversions sit on the C library's iconv, which knows the Windows and
// DOS pages by their numbers; no table is written here. Lead bytes are
// found by asking iconv which single bytes start an incomplete sequence.
//
// Where this differs from the platform: bytes a page does not define map to
// the character of the same number on single-byte pages and to U+FFFD on
// multi-byte pages and UTF-8; characters a page cannot hold become the
// default character (no best-fit mapping). MB_COMPOSITE and MB_USEGLYPHCHARS
// are not supported (ERROR_INVALID_FLAGS); MB_PRECOMPOSED, WC_COMPOSITECHECK,
// WC_SEPCHARS, WC_DISCARDNS and WC_DEFAULTCHAR are accepted, since text from
// the legacy pages is already precomposed.
//
// Failures return 0 and set the last error: ERROR_INVALID_PARAMETER (unknown
// page, bad pointers or counts), ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER
// (the output was too small; what fitted has been written) and
// ERROR_NO_UNICODE_TRANSLATION (with MB_ERR_INVALID_CHARS or
// WC_ERR_INVALID_CHARS).
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_COMPOSITE = 0x00000002;
constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

constexpr DWORD WC_DISCARDNS = 0x00000010;
constexpr DWORD WC_SEPCHARS = 0x00000020;
constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);
BOOL IsDBCSLeadByte(BYTE testChar);

// cbMultiByte -1: the source is NUL-terminated and the NUL is converted
// too. cchWideChar 0: returns the count of UTF-16 units needed.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wideChar,
                        int cchWideChar);

// cchWideChar -1: NUL-terminated source. cbMultiByte 0: returns the byte
// count needed. defaultChar (one byte, or null for "?") replaces characters
// the page cannot hold, and *usedDefaultChar tells whether that happened;
// both must be null for UTF-8 and UTF-7.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar, LPSTR multiByte, int cbMultiByte,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);
