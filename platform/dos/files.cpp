// DOS file handles over host file descriptors.
#include "platform/dos/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>

#include "platform/dos/dirs.h"
#include "platform/dos/fault.h"
#include "platform/dos/sharing.h"

namespace zel::dos {
namespace {

// What the table keeps for each DOS handle. access is the DOS access asked for, which Read and
// Write enforce themselves, since the descriptor is opened read-write where the host allows. host
// is the resolved path, by which faults are matched.
struct OpenFile {
  int fd;
  Access access;
  std::string host;
};

// DOS handles 0 to 4 belong to the standard devices; files start at 5.
constexpr Handle kFirstFileHandle = 5;
constexpr std::size_t kMaxHandles = 255;

std::mutex& TableLock() {
  static std::mutex m;
  return m;
}
std::map<Handle, OpenFile>& Table() {
  static std::map<Handle, OpenFile> table;
  return table;
}

// Hands out a copy, so the table lock is not held while a caller reads, writes or syncs.
bool Lookup(Handle h, OpenFile* out) {
  std::lock_guard<std::mutex> lock(TableLock());
  auto it = Table().find(h);
  if (it == Table().end()) return false;
  *out = it->second;
  return true;
}

bool IsStandard(Handle h) { return h >= kStdIn && h <= kStdErr; }

// 2 when the parent directory exists, else 3.
WORD MissingError(const std::string& host) {
  auto slash = host.rfind('/');
  // A file directly under the host root has a parent that surely exists, so the answer is 2
  // without a check.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st {};
  std::string parent = host.substr(0, slash);
  return (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

WORD FromErrno(int err, const std::string& host) {
  if (err == ENOENT) return MissingError(host);
  return static_cast<WORD>(Win32ErrorFromErrno(err));
}

// Opens the host file, read-write when the host allows so that every marker
// lock can be taken; the DOS access is enforced by the layer.
int HostOpen(const std::string& host, bool create, bool exclusive, int* err) {
  int flags = O_CLOEXEC | (create ? O_CREAT : 0) | (exclusive ? O_EXCL : 0);
  int fd = ::open(host.c_str(), O_RDWR | flags, 0666);
  // The host refused read-write access, so reading alone is tried, without the creating flags. An
  // exclusive create is not retried this way, as it must make a new file.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY) && !exclusive)
    fd = ::open(host.c_str(), O_RDONLY | (flags & ~(O_CREAT | O_EXCL)), 0666);
  *err = fd < 0 ? errno : 0;
  return fd;
}

// Each round examines the name, opens it, and then confirms under the gate that the name still
// leads to the opened file. If it does not, the round is thrown away and a new one starts.
WORD OpenResolved(const std::string& host, Access access, Share share, unsigned flags, int* outFd) {
  bool wantCreate = (flags & kCreate) != 0;
  bool exclusive = wantCreate && (flags & kExclusive) != 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat st {};
    bool exists = ::stat(host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!exists && !wantCreate) return MissingError(host);
    if (exists && exclusive) return ERROR_FILE_EXISTS;
    bool readOnly = exists && (st.st_mode & S_IWUSR) == 0;
    // Truncating counts as writing, so a read-only file refuses it even when opened for reading.
    if (readOnly && (access != Access::Read || (flags & kTruncate) != 0)) return ERROR_ACCESS_DENIED;

    int err = 0;
    int fd = HostOpen(host, wantCreate, exclusive, &err);
    if (fd < 0) {
      if (err == EEXIST) return ERROR_FILE_EXISTS;
      return FromErrno(err, host);
    }
    // Taken from the descriptor, so it describes the file really opened, whatever has happened to
    // the name since.
    struct stat now {};
    if (::fstat(fd, &now) != 0 || S_ISDIR(now.st_mode)) {
      ::close(fd);
      return ERROR_ACCESS_DENIED;
    }
    WORD rc = 0;
    {
      // The gate is held from the name check through TakeShare, so another opener that uses it
      // cannot slip in between checking the markers and setting them. The block ends the gate's
      // life before the descriptor is closed.
      detail::Gate gate(fd);
      // A delete or rename may have replaced the name between open and gate.
      struct stat named {};
      if (!gate.held()) {
        rc = ERROR_ACCESS_DENIED;
      } else if (::stat(host.c_str(), &named) != 0 || named.st_ino != now.st_ino || named.st_dev != now.st_dev) {
        // An internal mark for a name that now leads to another file or to none. It is not
        // returned to the caller: the loop closes the descriptor and tries again.
        rc = 0xFFFF;
      } else {
        Share effective = share;
        if (share == Share::Compat && access == Access::Read && (now.st_mode & S_IWUSR) == 0)
          effective = Share::DenyWrite;
        rc = detail::CheckShare(fd, access, effective);
        if (rc == 0) rc = detail::TakeShare(fd, access, effective);
        // Truncation comes last, so an open refused for sharing leaves the file's data untouched.
        if (rc == 0 && (flags & kTruncate) != 0 && ::ftruncate(fd, 0) != 0) rc = FromErrno(errno, host);
      }
    }
    if (rc == 0xFFFF) {
      ::close(fd);
      continue;
    }
    if (rc != 0) {
      ::close(fd);
      return rc;
    }
    *outFd = fd;
    return 0;
  }
  // The name kept changing for 100 rounds, which is reported as a conflict with other users of the
  // file.
  return ERROR_SHARING_VIOLATION;
}

}  // namespace

WORD Open(std::string_view path, Access access, Share share, unsigned flags, Handle* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  *out = -1;
  auto host = ResolvePath(path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  if (WORD f = detail::CheckFault(FaultOp::Open, *host, nullptr)) return f;
  {
    std::lock_guard<std::mutex> lock(TableLock());
    // The limit counts files only, as the standard handles are not in the table.
    if (Table().size() >= kMaxHandles) return ERROR_TOO_MANY_OPEN_FILES;
  }
  int fd = -1;
  if (WORD rc = OpenResolved(*host, access, share, flags, &fd)) return rc;
  std::lock_guard<std::mutex> lock(TableLock());
  // The lowest free number is taken: with 5 and 7 open the next file gets 6, so numbers of closed
  // handles come back into use.
  Handle h = kFirstFileHandle;
  while (Table().count(h)) ++h;
  Table().emplace(h, OpenFile{fd, access, *host});
  *out = h;
  return 0;
}

WORD Close(Handle h) {
  // Closing a standard handle succeeds but leaves the host descriptor open.
  if (IsStandard(h)) return 0;
  int fd;
  {
    std::lock_guard<std::mutex> lock(TableLock());
    auto it = Table().find(h);
    if (it == Table().end()) return ERROR_INVALID_HANDLE;
    fd = it->second.fd;
    // The entry goes before the host close, so the handle is unknown from then on even if that
    // close reports an error.
    Table().erase(it);
  }
  return ::close(fd) == 0 ? 0 : ERROR_WRITE_FAULT;
}

WORD Read(Handle h, void* buffer, std::size_t count, std::size_t* done) {
  if (done) *done = 0;
  // Standard handles equal their host descriptors and skip the table, and with it the access check
  // and the fault hook.
  int fd = IsStandard(h) ? h : -1;
  std::string host;
  if (fd < 0) {
    OpenFile f;
    if (!Lookup(h, &f)) return ERROR_INVALID_HANDLE;
    if (f.access == Access::Write) return ERROR_ACCESS_DENIED;
    fd = f.fd;
    host = f.host;
    bool shorten = false;
    if (WORD e = detail::CheckFault(FaultOp::Read, host, &shorten)) return e;
    // Integer division: 100 bytes become 50, and 5 become 2.
    if (shorten) count /= 2;
  }
  auto* p = static_cast<char*>(buffer);
  std::size_t total = 0;
  // The host may return fewer bytes than asked, as pipes do, so reading goes on until count is met
  // or the end is reached. The end of the file is a success with a smaller total.
  while (total < count) {
    ssize_t n = ::read(fd, p + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return total ? 0 : ERROR_READ_FAULT;
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  if (done) *done = total;
  return 0;
}

WORD Write(Handle h, const void* buffer, std::size_t count, std::size_t* done) {
  if (done) *done = 0;
  int fd = IsStandard(h) ? h : -1;
  bool killAfter = false;
  if (fd < 0) {
    OpenFile f;
    if (!Lookup(h, &f)) return ERROR_INVALID_HANDLE;
    if (f.access == Access::Read) return ERROR_ACCESS_DENIED;
    fd = f.fd;
    bool shorten = false;
    if (WORD e = detail::CheckFault(FaultOp::Write, f.host, &shorten, &killAfter)) return e;
    if (shorten) count /= 2;
  }
  const auto* p = static_cast<const char*>(buffer);
  std::size_t total = 0;
  // A full disk ends the loop with a return of 0 and a short total, so callers must compare *done
  // with count, as WriteRecord does.
  while (total < count) {
    ssize_t n = ::write(fd, p + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (errno == ENOSPC) break;  // the disk took what it could
      return ERROR_WRITE_FAULT;
    }
    total += static_cast<std::size_t>(n);
  }
  if (killAfter) ::raise(SIGKILL);  // a test's kill point: stopped mid-write
  if (done) *done = total;
  return 0;
}

// Works on table handles only, so standard handles get 6. A target before the start of the file,
// such as -10 from Begin, is EINVAL on the host and becomes 131; other failures become 25.
WORD Seek(Handle h, std::int64_t offset, Origin origin, std::int64_t* position) {
  OpenFile f;
  if (!Lookup(h, &f)) return ERROR_INVALID_HANDLE;
  if (WORD e = detail::CheckFault(FaultOp::Seek, f.host, nullptr)) return e;
  int whence = origin == Origin::Begin ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  off_t at = ::lseek(f.fd, static_cast<off_t>(offset), whence);
  if (at < 0) return errno == EINVAL ? kErrNegativeSeek : kErrSeek;
  if (position) *position = at;
  return 0;
}

WORD Commit(Handle h) {
  if (IsStandard(h)) return 0;
  OpenFile f;
  if (!Lookup(h, &f)) return ERROR_INVALID_HANDLE;
  return ::fsync(f.fd) == 0 ? 0 : ERROR_WRITE_FAULT;
}

WORD FileSize(Handle h, std::int64_t* size) {
  OpenFile f;
  if (!Lookup(h, &f)) return ERROR_INVALID_HANDLE;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return ERROR_READ_FAULT;
  if (size) *size = st.st_size;
  return 0;
}

// Record 3 of size 128 starts at byte 384. Negative records and a zero size are refused before
// anything moves.
WORD SeekRecord(Handle h, std::int64_t record, std::size_t size) {
  if (record < 0 || size == 0) return kErrNegativeSeek;
  return Seek(h, record * static_cast<std::int64_t>(size), Origin::Begin, nullptr);
}

// The position is noted before reading so that it can be restored. In a 300-byte file with
// 128-byte records, the third read starts at 256, gets 44 bytes, goes back to 256 and answers 38.
// The buffer may then hold part of a record.
WORD ReadRecord(Handle h, void* record, std::size_t size) {
  std::int64_t at = 0;
  if (WORD rc = Seek(h, 0, Origin::Current, &at)) return rc;
  std::size_t done = 0;
  if (WORD rc = Read(h, record, size, &done)) return rc;
  if (done == size) return 0;
  Seek(h, at, Origin::Begin, nullptr);
  return ERROR_HANDLE_EOF;
}

// Unlike ReadRecord, this does not move the position back: after 112, the part that was written
// stays in the file and the position is behind it.
WORD WriteRecord(Handle h, const void* record, std::size_t size) {
  std::size_t done = 0;
  if (WORD rc = Write(h, record, size, &done)) return rc;
  return done == size ? 0 : ERROR_DISK_FULL;
}

WORD FileRecords(Handle h, std::size_t size, std::int64_t* records) {
  std::int64_t bytes = 0;
  if (size == 0) return ERROR_INVALID_PARAMETER;
  if (WORD rc = FileSize(h, &bytes)) return rc;
  // The division drops a partial record at the end: 300 bytes of 128-byte records count as 2.
  if (records) *records = bytes / static_cast<std::int64_t>(size);
  return 0;
}

std::string HandleHostPath(Handle h) {
  OpenFile f;
  return Lookup(h, &f) ? f.host : std::string();
}

std::size_t OpenHandleCount() {
  std::lock_guard<std::mutex> lock(TableLock());
  return Table().size();
}

}  // namespace zel::dos
