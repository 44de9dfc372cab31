// Directory creation and file moves and copies: CreateDirectoryA,
// MoveFileA, MoveFileExA, CopyFileA.
//
// A move is a rename; across file systems it needs MOVEFILE_COPY_ALLOWED
// (then the file is copied and the source deleted). An existing target is
// refused with ERROR_ALREADY_EXISTS unless MOVEFILE_REPLACE_EXISTING (and
// is never replaced when it is read-only or a directory: ERROR_ACCESS_DENIED).
#pragma once

#include "platform/win32/sync.h"
#include "platform/win32/types.h"

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;

// ERROR_ALREADY_EXISTS when the path exists, ERROR_PATH_NOT_FOUND when its
// parent does not.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL MoveFileA(LPCSTR from, LPCSTR to);
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
// Copies contents and the layer's attributes; failIfExists refuses an
// existing target with ERROR_FILE_EXISTS.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
