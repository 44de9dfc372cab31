// Win32 file handles over host file descriptors, with sharing modes kept as
// open-file-description locks so that every process sees them.
#include "platform/win32/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/fs/open_markers.h"
#include "platform/win32/files.h"
#include "platform/win32/handle.h"

namespace {

using zel::win32::KernelObject;

// Marker bytes far beyond any data: a handle holds a read lock on the
// marker of each access it has and of each sharing it refuses; an open
// looks for the markers that would conflict with it.
constexpr off_t kBase = off_t{1} << 61;
constexpr off_t kHasRead = kBase + 0;
constexpr off_t kHasWrite = kBase + 1;
constexpr off_t kHasDelete = kBase + 2;
constexpr off_t kDenyRead = kBase + 3;
constexpr off_t kDenyWrite = kBase + 4;
constexpr off_t kDenyDelete = kBase + 5;

constexpr DWORD kDeleteAccess = 0x00010000;

class FileObject : public KernelObject {
 public:
  // markers: the descriptor that holds the sharing markers (read locks need
  // a readable description), or fd itself.
  FileObject(int fd, int markers, std::string host, bool deleteOnClose)
      : fd_(fd), markers_(markers), host_(std::move(host)), deleteOnClose_(deleteOnClose) {}
  ~FileObject() override {
    // The name goes first, so nobody opens a file that is on its way out.
    if (deleteOnClose_) ::unlink(host_.c_str());
    if (markers_ != fd_) ::close(markers_);
    ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  int markers_;
  std::string host_;
  bool deleteOnClose_;
};

FileObject* FromFileHandle(HANDLE h) { return zel::win32::FromHandle<FileObject>(h); }

using zel::fs::MarkerHeld;
using zel::fs::TakeMarker;

// Checks and takes the sharing markers of one open; the caller holds the
// gate. False: ERROR_SHARING_VIOLATION.
bool JoinOpens(int fd, DWORD access, DWORD share) {
  bool reads = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
  bool writes = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  bool deletes = (access & kDeleteAccess) != 0;
  if ((reads && MarkerHeld(fd, kDenyRead)) || (writes && MarkerHeld(fd, kDenyWrite)) ||
      (deletes && MarkerHeld(fd, kDenyDelete)))
    return false;
  if ((!(share & FILE_SHARE_READ) && MarkerHeld(fd, kHasRead)) ||
      (!(share & FILE_SHARE_WRITE) && MarkerHeld(fd, kHasWrite)) ||
      (!(share & FILE_SHARE_DELETE) && MarkerHeld(fd, kHasDelete)))
    return false;
  const struct {
    bool wanted;
    off_t at;
  } marks[] = {{reads, kHasRead},
               {writes, kHasWrite},
               {deletes, kHasDelete},
               {!(share & FILE_SHARE_READ), kDenyRead},
               {!(share & FILE_SHARE_WRITE), kDenyWrite},
               {!(share & FILE_SHARE_DELETE), kDenyDelete}};
  for (const auto& m : marks)
    if (m.wanted && !TakeMarker(fd, m.at)) return false;
  return true;
}

HANDLE FailHandle(DWORD code) {
  SetLastError(code);
  return INVALID_HANDLE_VALUE;
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

DWORD OpenError(const std::string& host, int err) {
  if (err != ENOENT) return Win32ErrorFromErrno(err);
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(host).parent_path();
  return !parent.empty() && !std::filesystem::is_directory(parent, ec) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  if (path == nullptr || *path == '\0' || security != nullptr || templateFile != nullptr || disposition < CREATE_NEW ||
      disposition > TRUNCATE_EXISTING)
    return FailHandle(ERROR_INVALID_PARAMETER);
  bool writes = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  bool reads = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
  if (disposition == TRUNCATE_EXISTING && !writes) return FailHandle(ERROR_INVALID_PARAMETER);
  std::string host = zel::win32::HostPath(path);

  struct stat st {};
  bool existed = ::stat(host.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) return FailHandle(ERROR_ACCESS_DENIED);
  if (existed && disposition == CREATE_NEW) return FailHandle(ERROR_FILE_EXISTS);
  if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING))
    return FailHandle(OpenError(host, ENOENT));
  // Read-only is the layer's own rule (the kit may run as root).
  if (existed && writes && (GetFileAttributesA(path) & FILE_ATTRIBUTE_READONLY) != 0)
    return FailHandle(ERROR_ACCESS_DENIED);

  int flags = O_CLOEXEC | (writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY);
  if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) flags |= O_CREAT;
  int fd = ::open(host.c_str(), flags, 0666);
  if (fd < 0) return FailHandle(OpenError(host, errno));
  int markers = reads ? fd : ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  auto closeBoth = [&] {
    if (markers >= 0 && markers != fd) ::close(markers);
    ::close(fd);
  };

  // Sharing is settled before anything is truncated.
  bool joined = true;
  if (markers >= 0) {
    zel::fs::MarkerGate gate(markers);
    joined = JoinOpens(markers, access | ((flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) ? kDeleteAccess : 0), share);
  }
  if (!joined) {
    closeBoth();
    return FailHandle(ERROR_SHARING_VIOLATION);
  }
  if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && ::ftruncate(fd, 0) != 0) {
    DWORD code = Win32ErrorFromErrno(errno);
    closeBoth();
    return FailHandle(code);
  }
  DWORD attributes = flagsAndAttributes & 0xFFFF & ~FILE_ATTRIBUTE_NORMAL;
  if (!existed && attributes != 0) SetFileAttributesA(path, attributes);
  // A file that cannot be read at all keeps no markers: its sharing is not
  // enforced.
  auto* file =
      new FileObject(fd, markers < 0 ? fd : markers, host, (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0);
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return zel::win32::ToHandle(file);
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytes, LPDWORD read, LPVOID overlapped) {
  FileObject* file = FromFileHandle(handle);
  if (file == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (overlapped != nullptr || (buffer == nullptr && bytes != 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (read) *read = 0;
  ssize_t got;
  do got = ::read(file->fd(), buffer, bytes);
  while (got < 0 && errno == EINTR);
  if (got < 0) return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
  if (read) *read = static_cast<DWORD>(got);
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytes, LPDWORD written, LPVOID overlapped) {
  FileObject* file = FromFileHandle(handle);
  if (file == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (overlapped != nullptr || (buffer == nullptr && bytes != 0)) return Fail(ERROR_INVALID_PARAMETER);
  if (written) *written = 0;
  DWORD done = 0;
  while (done < bytes) {
    ssize_t put = ::write(file->fd(), static_cast<const char*>(buffer) + done, bytes - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
    done += static_cast<DWORD>(put);
    if (written) *written = done;
  }
  return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD high) {
  FileObject* file = FromFileHandle(handle);
  struct stat st {};
  if (file == nullptr || ::fstat(file->fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}
