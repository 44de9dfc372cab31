// Current and temporary directories, temporary names, deletion, attributes.
#include "platform/win32/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/fs/path.h"
#include "platform/win32/time.h"

namespace zel::win32 {

// An unset and an empty ZEL_MACHINE both give "machine", relative to the process's current
// directory. Creation errors are dropped here, so a folder that cannot be made shows up only when
// a caller uses the returned path.
std::filesystem::path MachineFolder() {
  const char* env = std::getenv("ZEL_MACHINE");
  std::filesystem::path folder = (env != nullptr && *env != '\0') ? env : "machine";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::filesystem::path MachineSubfolder(std::string_view name) {
  std::filesystem::path folder = MachineFolder() / std::string(name);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

namespace {
// Win32 code keeps no per-drive current directories: a drive path starts
// at the drive's root.
class DriveRoots final : public zel::fs::CurrentDirectories {
 public:
  char CurrentDrive() const override { return 'C'; }
  std::vector<std::string> CurrentDirOf(char) const override { return {}; }
};
}  // namespace

// Always yields a string: where the mapping finds nothing, or the path is empty, the caller gets
// its own text with forward slashes, and the system call made on it reports the error. Drive paths
// go to the mapping with their backslashes as given, all others slashed and absolute.
std::string HostPath(std::string_view path) {
  std::string slashed(path);
  for (auto& c : slashed)
    if (c == '\\') c = '/';
  bool drive =
      path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  std::optional<std::string> host;
  if (drive) {
    host = zel::fs::MapToHost(path, DriveRoots());
  } else if (!path.empty()) {
    // A host path (rooted with either slash), or one relative to the
    // process's directory: both get the case-blind lookup of every component.
    std::string absolute = slashed[0] == '/' ? slashed : std::filesystem::current_path().string() + "/" + slashed;
    host = zel::fs::MapToHost(absolute, DriveRoots());
  }
  return host ? *host : slashed;
}

// The result tells the two outcomes apart: below size means copied, counted without the NUL;
// otherwise nothing was written and it is the size needed, NUL included. For "/tmp/", size 5
// returns 6 and size 6 copies the text and returns 5.
DWORD CopyOutPath(std::string_view text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return static_cast<DWORD>(text.size());
}

}  // namespace zel::win32

namespace {

using zel::win32::HostPath;

// Linux lets ordinary processes set extended attributes only under the "user." prefix.
constexpr const char* kAttributeName = "user.zel.attributes";
// The attributes kept beside the file; read-only is the write bit.
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// ENOENT for a file whose directory is missing is a path error on Windows.
DWORD MissingError(const std::string& host) {
  // A bare name has an empty parent, which counts as present, so it gives ERROR_FILE_NOT_FOUND.
  std::filesystem::path parent = std::filesystem::path(host).parent_path();
  std::error_code ec;
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

DWORD StatError(const std::string& host, int err) {
  return err == ENOENT ? MissingError(host) : Win32ErrorFromErrno(err);
}

// The attributes kept beside the file's mode, 0 where none are kept.
DWORD StoredAttributes(const std::string& host) {
  unsigned char stored[4];
  // A missing attribute, a file system without them and a value of another length all read as no
  // attributes.
  if (::getxattr(host.c_str(), kAttributeName, stored, sizeof stored) != sizeof stored) return 0;
  // Lowest byte first, as SetFileAttributesA writes it. The top byte is widened before the shift
  // so that it cannot run into the sign bit of an int.
  return (stored[0] | (stored[1] << 8) | (stored[2] << 16) | (static_cast<DWORD>(stored[3]) << 24)) & kStoredAttributes;
}

// Directory "C:\tmp", prefix "report" and number 0x1A2B give "C:\tmp\rep1A2B.TMP". The separator
// is a slash only if the directory has slashes and no backslash.
std::string TempName(std::string_view dir, std::string_view prefix, UINT number) {
  std::string name(dir);
  if (!name.empty() && name.back() != '\\' && name.back() != '/')
    name += (name.find('/') != std::string::npos && name.find('\\') == std::string::npos) ? '/' : '\\';
  name += prefix.substr(0, 3);
  char hex[8];
  // The mask keeps the number to four digits, which fit the buffer with their NUL.
  std::snprintf(hex, sizeof hex, "%X", number & 0xFFFF);
  name += hex;
  name += ".TMP";
  return name;
}

// Successive calls try successive numbers, starting from the clock.
std::atomic<UINT>& NextUnique() {
  // Set up once per process, even with several threads calling. Mixing in the process id sets
  // apart processes that start at the same moment.
  static std::atomic<UINT> next = [] {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<UINT>((zel::win32::ToTicks(now) / 10000) ^ static_cast<UINT>(getpid()));
  }();
  return next;
}

}  // namespace

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) {
    SetLastError(Win32ErrorFromErrno(ec.value()));
    return 0;
  }
  return zel::win32::CopyOutPath(cwd, buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::string path;
  for (const char* name : {"TMP", "TEMP"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      path = value;
      break;
    }
  }
  if (path.empty()) path = zel::win32::MachineSubfolder("temp").string();
  // The path is never empty here, since the fallback ends in "temp", so back() is valid.
  if (path.back() != '/' && path.back() != '\\') path += '/';
  return zel::win32::CopyOutPath(path, buffer, size);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return zel::win32::CopyOutPath(zel::win32::MachineSubfolder("windows").string(), buffer, size);
}

// A nonzero unique only builds the name: no file is created or looked for. With zero, the file is
// created empty and left in place, which reserves the name for the caller.
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR name) {
  if (path == nullptr || name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string_view dir(path), pre(prefix ? prefix : "");
  // Separator, three prefix characters, four digits and ".TMP" add up to 12. With MAX_PATH at 260,
  // a directory of 247 characters is the longest accepted: 259 plus the NUL. The caller's buffer
  // must hold MAX_PATH bytes.
  if (dir.size() + 1 + 3 + 4 + 4 >= MAX_PATH) return Fail(ERROR_BUFFER_OVERFLOW);
  if (unique != 0) {
    std::string out = TempName(dir, pre, unique);
    std::memcpy(name, out.c_str(), out.size() + 1);
    return unique & 0xFFFF;
  }
  for (int tries = 0; tries < 0x10000; ++tries) {
    UINT number = NextUnique().fetch_add(1) & 0xFFFF;
    // Zero is the failure result, so it cannot serve as a number.
    if (number == 0) continue;
    std::string out = TempName(dir, pre, number);
    std::string host = HostPath(out);
    // O_EXCL makes creation itself the test for a free name, so two processes cannot both win the
    // same one.
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Fail(StatError(host, errno));
    }
    ::close(fd);
    // The caller gets the Win32 spelling, not the host path.
    std::memcpy(name, out.c_str(), out.size() + 1);
    return number;
  }
  return Fail(ERROR_FILE_EXISTS);
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string host = HostPath(path);
  struct stat st {};
  // lstat examines a link itself, matching unlink, which removes the link and not its target.
  if (::lstat(host.c_str(), &st) != 0) return Fail(StatError(host, errno));
  // The kit may run as root, which ignores the write bit; refuse ourselves.
  if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(host.c_str()) != 0) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string host = HostPath(path);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) {
    SetLastError(StatError(host, errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = StoredAttributes(host);
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is reported only when no other attribute applies.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  std::string host = HostPath(path);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return Fail(StatError(host, errno));
  // Only what changes is written: each write is a change others are told of.
  DWORD keep = attributes & kStoredAttributes;
  // The attribute is written before the mode changes, because setting it needs write permission,
  // which the chmod below may take away.
  if (keep != 0 && keep != StoredAttributes(host)) {
    unsigned char stored[4] = {static_cast<unsigned char>(keep), static_cast<unsigned char>(keep >> 8),
                               static_cast<unsigned char>(keep >> 16), static_cast<unsigned char>(keep >> 24)};
    if (::setxattr(host.c_str(), kAttributeName, stored, sizeof stored, 0) != 0)
      return Fail(errno == ENOTSUP ? ERROR_NOT_SUPPORTED : Win32ErrorFromErrno(errno));
  } else if (keep == 0 && ::removexattr(host.c_str(), kAttributeName) != 0 && errno != ENODATA && errno != ENOTSUP) {
    return Fail(Win32ErrorFromErrno(errno));
  }
  mode_t mode = st.st_mode & 07777;
  // Read-only clears the write bit for everyone, but lifting it restores only the owner's: 0664
  // becomes 0444, then 0644.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (mode != (st.st_mode & 07777) && ::chmod(host.c_str(), mode) != 0) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}
