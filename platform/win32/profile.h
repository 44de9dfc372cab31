// Profile (INI) files: GetPrivateProfileStringA, GetPrivateProfileIntA,
// WritePrivateProfileStringA.
//
// The outbound converter reads its section switches from RURIZ.INI this way,
// and the MS Mail side keeps its settings in ZAVID.INI and ZEL3.INI. The file
// is read anew at every call (another process may have changed it) and
// rewritten whole under a temporary name on every write, so a reader never
// sees half a file.
//
// The platform's rules:
// - Section and key names compare without regard to case; the first
//   section of a name and its first key of a name count. Lines starting
//   with ';' are comments. Values lose their leading and trailing blanks and
//   one pair of surrounding quotes (" or ').
// - Get: a missing file, section or key gives the default (null: empty),
//   less its trailing blanks. The value is truncated to size-1 characters;
//   the count returned excludes the NUL. With a null section the buffer gets
//   every section name, with a null key every key of the section, each with
//   its NUL and one more NUL at the end; a list that does not fit is cut to
//   size-2 characters plus two NULs and size-2 is returned.
// - Write: creates the file, the section and the key as needed, replaces
//   an existing key's value in place, keeps every other line as it was. A
//   null value deletes the key, a null key the section with all its lines.
//   New lines end in CR LF. Names and values holding CR or LF are refused
//   (ERROR_INVALID_PARAMETER) since they would add lines of their own.
// - A file name without a directory is looked up, without regard to case,
//   in the Windows directory ($ZEL_MACHINE/windows).
#pragma once

#include "platform/win32/types.h"

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName);
// The value's leading decimal number (optionally negative); the default
// when the key is missing or empty, 0 when it does not start with a digit.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
