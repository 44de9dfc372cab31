// Files and directories the converters and the service need before the full
// file API (sharing modes, change notifications, FindFirstFileA) arrives:
//
//   GetCurrentDirectoryA   the process's current directory
//   GetTempPathA           TMP, else TEMP, else $ZEL_MACHINE/temp/
//   GetWindowsDirectoryA   $ZEL_MACHINE/windows (profile files without a path)
//   GetTempFileNameA       prefix (3 characters) + hex number + ".TMP"; with
//                          number 0 a free name is found and the file created
//   DeleteFileA            refuses directories and read-only files
//   Get/SetFileAttributesA read-only is the owner write bit; hidden, system,
//                          archive, temporary and offline live in the
//                          extended attribute "user.zel.attributes"
//
// Failures set the thread's last error to the Win32 code. Paths are mapped
// by HostPath: drive letters through the shared mapping of platform/fs,
// backslashes as separators, every component looked up without case.
//
// Also the machine folder, where everything that outlives a process lives.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

constexpr DWORD MAX_PATH = 260;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;  // a symbolic link, as the finder reports it
constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x00001000;
constexpr DWORD FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x00002000;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Length without the NUL when it fits in size, else the size needed with it.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
DWORD GetTempPathA(DWORD size, LPSTR buffer);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);

// Writes "<path>\<prefix><hex>.TMP" into name (MAX_PATH bytes). unique 0:
// finds a number whose file does not exist, creates the file empty and
// returns the number; otherwise returns unique's low 16 bits, creating
// nothing. 0 on failure.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR name);

BOOL DeleteFileA(LPCSTR path);
DWORD GetFileAttributesA(LPCSTR path);
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);

namespace zel::win32 {

// $ZEL_MACHINE, or ./machine; created on first use.
std::filesystem::path MachineFolder();
// A folder inside the machine folder, created on first use.
std::filesystem::path MachineSubfolder(std::string_view name);

// The host path of a path the kit's code names: "C:\\ZEL\\IN" through the
// drive mapping of platform/fs; a path rooted with "/" or "\\" is a host
// path; relative paths start at the process's directory. Each component is
// looked up without regard to case, and a new name keeps its spelling.
std::string HostPath(std::string_view path);

// Copies text with its NUL into a caller's buffer the way the Win32 path
// calls do: the length without the NUL when it fits, else the size needed.
DWORD CopyOutPath(std::string_view text, LPSTR buffer, DWORD size);

}  // namespace zel::win32
