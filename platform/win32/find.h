// Directory search: FindFirstFileA, FindNextFileA, FindClose.
//
// The pattern is a directory followed by a mask with * and ?, matched
// without regard to case against the whole name ("*.*" and "*" match every
// name). The names matching are taken when the search starts; attributes,
// size and times are read as each entry is returned, and entries gone by
// then are passed over. "." and ".." are not returned. A symbolic link is
// returned as itself: FILE_ATTRIBUTE_REPARSE_POINT (with
// FILE_ATTRIBUTE_DIRECTORY when it points to one) and size 0.
#pragma once

#include "platform/win32/files.h"
#include "platform/win32/types.h"

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches,
// ERROR_PATH_NOT_FOUND when the directory does not exist.
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found);
// FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA found);
BOOL FindClose(HANDLE search);

namespace zel::win32 {
// The matching rule of FindFirstFileA.
bool MatchFileMask(std::string_view mask, std::string_view name);
}  // namespace zel::win32
