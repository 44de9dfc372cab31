// The setup toolkit's file and directory calls, on Win32 paths.
//
//   FCreateDir        creates a directory and its parents; one that exists
//                     already is success
//   YnrcRemoveFile    removes a file (cmoForce: also a read-only one); a
//                     file that is not there is success
//   YnrcBackupFile    renames a file to the backup name in its directory; a
//                     file that is not there is success
//   FIsDirWritable    TRUE when a file can be made in the directory
//   FValidPath        TRUE for a full path: "X:\...", "\\server\share..." or
//                     a host path "/..." (a program's current directory)
//   FDoesFileExist    TRUE when the path names a file
#pragma once

#include "platform/win32/types.h"

using CMO = UINT;
constexpr CMO cmoNone = 0x0000;
constexpr CMO cmoVital = 0x0001;
constexpr CMO cmoForce = 0x0100;

using YNRC = int;
constexpr YNRC ynrcNo = 0;
constexpr YNRC ynrcYes = 1;

constexpr int femExists = 1;

BOOL FCreateDir(LPCSTR directory, CMO mode);
YNRC YnrcRemoveFile(LPCSTR path, CMO mode);
YNRC YnrcBackupFile(LPCSTR path, LPCSTR backupName, CMO mode);
BOOL FIsDirWritable(LPCSTR directory);
BOOL FValidPath(LPCSTR path);
BOOL FDoesFileExist(LPCSTR path, int mode);
