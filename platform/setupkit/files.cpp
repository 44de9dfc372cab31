// File and directory calls of the setup toolkit.
#include "platform/setupkit/files.h"

#include <unistd.h>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/win32/errors.h"
#include "platform/win32/files.h"

namespace fs = std::filesystem;
using zel::win32::HostPath;

// Answers the setup program's file requests by mixing Win32 calls with std::filesystem on paths
// translated by HostPath. The calls share no state and report failure through their return value;
// FCreateDir also sets the last error. It relies on FValidPath to refuse relative paths before
// anything is created, and tests for a directory afterwards because success means that one is
// there, new or old.
BOOL FCreateDir(LPCSTR directory, CMO) {
  if (!FValidPath(directory)) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  std::error_code ec;
  fs::path host = HostPath(directory);
  fs::create_directories(host, ec);
  if (ec || !fs::is_directory(host, ec)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

YNRC YnrcRemoveFile(LPCSTR path, CMO mode) {
  if (path == nullptr || *path == '\0') return ynrcNo;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return ynrcYes;  // nothing to remove
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ynrcNo;
  // Without cmoForce the read-only bit stays and DeleteFileA decides the result. With it just that
  // bit is dropped, so 0x21 becomes 0x20.
  if ((attributes & FILE_ATTRIBUTE_READONLY) && (mode & cmoForce))
    SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileA(path) ? ynrcYes : ynrcNo;
}

YNRC YnrcBackupFile(LPCSTR path, LPCSTR backupName, CMO) {
  // Separators and colons are refused so that the backup stays in the file's own directory.
  if (path == nullptr || backupName == nullptr || *backupName == '\0' || std::strpbrk(backupName, "\\/:") != nullptr)
    return ynrcNo;
  std::error_code ec;
  fs::path host = HostPath(path);
  if (!fs::exists(host, ec)) return ynrcYes;  // nothing to back up
  fs::path backup = host.parent_path() / backupName;
  if (fs::exists(backup, ec)) return ynrcNo;  // would overwrite an earlier backup
  fs::rename(host, backup, ec);
  return ec ? ynrcNo : ynrcYes;
}

BOOL FIsDirWritable(LPCSTR directory) {
  if (directory == nullptr || *directory == '\0') return FALSE;
  std::error_code ec;
  fs::path host = HostPath(directory);
  if (!fs::is_directory(host, ec)) return FALSE;
  // Asking for permission bits says little when setup runs as root: try it.
  fs::path probe = host / ("~zelsetup." + std::to_string(::getpid()));
  {
    std::ofstream out(probe);
    if (!out) return FALSE;
  }
  // The block above has closed the stream by now, so the probe is removed as a closed file.
  fs::remove(probe, ec);
  return TRUE;
}

BOOL FValidPath(LPCSTR path) {
  if (path == nullptr) return FALSE;
  size_t n = std::strlen(path);
  if (n >= MAX_PATH) return FALSE;
  if (std::strpbrk(path, "<>|\"*?") != nullptr) return FALSE;
  // The backslash is required: "C:\" passes, while "C:setup" is relative to the drive's current
  // directory and fails.
  if (n >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\') return TRUE;
  // The platform's host paths (a program's current directory) are full too.
  if (n >= 2 && path[0] == '/' && path[1] != '/') return TRUE;
  // Five characters is the shortest share path, "\\s\x". The search starts after the two leading
  // backslashes, so it finds the end of the server name; "\\srv\" fails because nothing follows
  // it.
  if (n >= 5 && path[0] == '\\' && path[1] == '\\' && std::isalnum(static_cast<unsigned char>(path[2]))) {
    const char* slash = std::strchr(path + 2, '\\');
    return slash != nullptr && slash[1] != '\0' ? TRUE : FALSE;
  }
  return FALSE;
}

BOOL FDoesFileExist(LPCSTR path, int) {
  if (path == nullptr || *path == '\0') return FALSE;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}
