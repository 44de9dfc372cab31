// File handles: CreateFileA and the byte reads and writes on them.
//
//   CreateFileA   GENERIC_READ and/or GENERIC_WRITE; the five creation
//                 dispositions (CREATE_ALWAYS and OPEN_ALWAYS on an existing
//                 file succeed with last error ERROR_ALREADY_EXISTS);
//                 sharing modes FILE_SHARE_READ, _WRITE and _DELETE enforced
//                 between every open handle of every process (a refusal is
//                 ERROR_SHARING_VIOLATION, and a truncating open refused
//                 this way truncates nothing); write access to a read-only
//                 file or any open of a directory is ERROR_ACCESS_DENIED;
//                 FILE_FLAG_DELETE_ON_CLOSE removes the file when the
//                 handle is closed
//   ReadFile      reads up to n bytes; 0 bytes read at the end of the file
//   WriteFile     writes all n bytes or fails (ERROR_DISK_FULL and the like)
//   GetFileSize   the low 32 bits, the high ones through the pointer
//   CloseHandle   (sync.h) closes the file
//
// Failures return INVALID_HANDLE_VALUE or FALSE with the thread's last
// error set. Paths go through HostPath (files.h). Overlapped I/O, templates
// and security attributes are not provided: they must be null.
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/registry.h"  // GENERIC_READ, GENERIC_WRITE
#include "platform/win32/sync.h"      // CloseHandle, LPSECURITY_ATTRIBUTES
#include "platform/win32/types.h"

constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPVOID overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD written, LPVOID overlapped);
DWORD GetFileSize(HANDLE file, LPDWORD high);
