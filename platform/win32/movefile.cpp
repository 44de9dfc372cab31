// Moves and copies over rename(2) and std::filesystem.
#include "platform/win32/movefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/win32/errors.h"
#include "platform/win32/files.h"

namespace {

// Creates directories and moves or copies files by mapping paths with HostPath, checking the
// target and then making the host call. MoveFileExA tries rename first and, across file systems,
// may fall back to CopyContents and removing the source; CopyFileA ends in the same CopyContents.
// Both forms of a path are passed along, since host calls need the mapped one and the attribute
// calls take the caller's.
BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// For "/a/b/c.txt" the answer is ERROR_FILE_NOT_FOUND when /a/b is a directory and
// ERROR_PATH_NOT_FOUND when it is not.
DWORD MissingError(const std::string& host) {
  std::error_code ec;
  auto parent = std::filesystem::path(host).parent_path();
  return !parent.empty() && !std::filesystem::is_directory(parent, ec) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
}

// Why an existing target may not be replaced, or 0.
DWORD ReplaceRefusal(LPCSTR to) {
  DWORD a = GetFileAttributesA(to);
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  return (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) ? ERROR_ACCESS_DENIED : 0;
}

BOOL CopyContents(LPCSTR from, const std::string& src, const std::string& dst, LPCSTR to) {
  std::error_code ec;
  std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return Fail(ec.value() == ENOSPC ? ERROR_DISK_FULL : Win32ErrorFromErrno(ec.value()));
  DWORD a = GetFileAttributesA(from);
  // If the attributes cannot be set, the copied target stays; a move then also keeps its source,
  // since unlink is not reached.
  if (a != INVALID_FILE_ATTRIBUTES && !SetFileAttributesA(to, a)) return FALSE;
  return TRUE;
}

}  // namespace

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string host = zel::win32::HostPath(path);
  if (::mkdir(host.c_str(), 0777) == 0) return TRUE;
  if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
  return Fail(Win32ErrorFromErrno(errno));
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (from == nullptr || to == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string src = zel::win32::HostPath(from);
  std::string dst = zel::win32::HostPath(to);
  struct stat st {};
  // lstat looks at a link itself, which is also what rename moves.
  if (::lstat(src.c_str(), &st) != 0) return Fail(errno == ENOENT ? MissingError(src) : Win32ErrorFromErrno(errno));
  struct stat target {};
  if (::lstat(dst.c_str(), &target) == 0) {
    if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) return TRUE;  // the same file
    // A directory is refused an existing target even with MOVEFILE_REPLACE_EXISTING. These checks
    // must precede rename, which would replace a file without asking.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) || S_ISDIR(st.st_mode)) return Fail(ERROR_ALREADY_EXISTS);
    if (DWORD refusal = ReplaceRefusal(to)) return Fail(refusal);
  }
  if (::rename(src.c_str(), dst.c_str()) == 0) return TRUE;
  // The source was found above, so a missing name is put down to the target.
  if (errno == ENOENT || errno == ENOTDIR) return Fail(MissingError(dst));
  if (errno != EXDEV) return Fail(Win32ErrorFromErrno(errno));
  // CopyContents handles a single file, so a directory cannot cross file systems.
  if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(st.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
  if (!CopyContents(from, src, dst, to)) return FALSE;
  // The source goes only after contents and attributes have been copied; if this fails, both files
  // exist.
  if (::unlink(src.c_str()) != 0) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  if (from == nullptr || to == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string src = zel::win32::HostPath(from);
  std::string dst = zel::win32::HostPath(to);
  struct stat st {};
  // Unlike the move, stat follows a link, so the file it points to is what gets checked and
  // copied.
  if (::stat(src.c_str(), &st) != 0) return Fail(errno == ENOENT ? MissingError(src) : Win32ErrorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  struct stat target {};
  if (::stat(dst.c_str(), &target) == 0) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (DWORD refusal = ReplaceRefusal(to)) return Fail(refusal);
  }
  return CopyContents(from, src, dst, to);
}
