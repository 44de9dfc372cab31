// A stream over a file descriptor, with delete on release.
#include "platform/mapi/file_stream.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/registry_text.h"
#include "platform/win32/time.h"

namespace zel::mapi {
namespace {

// The access mode is a value in the low two bits, not a set of flags: STGM_READ is 0, so it can
// only be tested by comparing the masked value.
constexpr ULONG kAccessMask = 0x3;
constexpr ULONG kShareMask = 0x70;
constexpr ULONG kKnownFlags =
    kAccessMask | kShareMask | STGM_CREATE | STGM_TRANSACTED | STGM_DELETEONRELEASE | SOF_UNIQUEFILENAME;

// The open file, shared by a stream and its clones.
struct OpenFile {
  int fd = -1;
  std::string name;  // as the caller named it (or as it was made)
  std::string host;
  bool deleteOnRelease = false;

  // Runs when the last stream sharing the file goes, so a clone keeps the file in place after the
  // original is released. It also cleans up when OpenStreamOnFile returns early with
  // deleteOnRelease set.
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
    if (deleteOnRelease) ::unlink(host.c_str());
  }
};

// Converts to 100-nanosecond ticks: 1 s and 500 ns become 10,000,005 ticks after the Unix epoch.
// Anything below 100 ns is dropped.
FILETIME ToFileTime(const struct timespec& ts) {
  return win32::FromTicks(win32::kUnixEpochTicks + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL +
                          static_cast<ULONGLONG>(ts.tv_nsec) / 100);
}

// Each stream keeps its own position and passes it to pread and pwrite, so clones can share one
// descriptor without moving each other.
class FileStream final : public RefCounted<IStream> {
 public:
  FileStream(std::shared_ptr<OpenFile> file, ULONG mode, LPALLOCATEBUFFER allocate)
      : file_(std::move(file)), mode_(mode), allocate_(allocate) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (read) *read = 0;
    if (buffer == nullptr && count > 0) return STG_E_INVALIDPOINTER;
    if (!CanRead()) return STG_E_ACCESSDENIED;
    ULONG done = 0;
    // One pread may return less than asked, so the loop goes on until the count is met or the file
    // ends. Reaching the end is S_OK with a smaller count, 0 at the very end.
    while (done < count) {
      ssize_t n =
          ::pread(file_->fd, static_cast<char*>(buffer) + done, count - done, static_cast<off_t>(position_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Bytes read before the fault still count, so the position and the reported length stay in
        // step with what is in the buffer.
        position_ += done;
        if (read) *read = done;
        return STG_E_READFAULT;
      }
      if (n == 0) break;
      done += static_cast<ULONG>(n);
    }
    position_ += done;
    if (read) *read = done;
    return S_OK;
  }

  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    if (written) *written = 0;
    if (buffer == nullptr && count > 0) return STG_E_INVALIDPOINTER;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    ULONG done = 0;
    HRESULT hr = S_OK;
    // Short writes are continued from where they stopped, and an interrupted call is repeated.
    while (done < count) {
      ssize_t n = ::pwrite(file_->fd, static_cast<const char*>(buffer) + done, count - done,
                           static_cast<off_t>(position_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that makes no progress is reported as a full medium, like ENOSPC and EFBIG;
        // errno is looked at only when n is negative.
        hr = (n == 0 || errno == ENOSPC || errno == EFBIG) ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
        break;
      }
      done += static_cast<ULONG>(n);
    }
    // Also done after a failure: if 4096 of 10000 bytes went out, the position moves by 4096 and
    // that number is reported.
    position_ += done;
    if (written) *written = done;
    return hr;
  }

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(position_);
        break;
      // The size is asked for on each call, as a clone may have changed it.
      case STREAM_SEEK_END: {
        struct stat st {};
        if (::fstat(file_->fd, &st) != 0) return STG_E_SEEKERROR;
        base = st.st_size;
        break;
      }
      default:
        return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target = base + move.QuadPart;
    // The position is untouched on this error. In a 10-byte file, -4 from the end gives 6 and -11
    // is refused. A target past the end is allowed: reads there return 0 bytes and a write extends
    // the file.
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (position) position->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    // off_t is signed, so a larger value would turn negative in the cast below. The position does
    // not move when the size changes.
    if (size.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    if (::ftruncate(file_->fd, static_cast<off_t>(size.QuadPart)) != 0) return STG_E_MEDIUMFULL;
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    return CopyStreamRange(this, target, count, read, written);
  }
  // Every write went to the file at once.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }

  HRESULT Stat(STATSTG* stat, DWORD flags) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    struct stat st {};
    if (::fstat(file_->fd, &st) != 0) return STG_E_ACCESSDENIED;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
    stat->mtime = ToFileTime(st.st_mtim);
    stat->ctime = ToFileTime(st.st_ctim);
    stat->atime = ToFileTime(st.st_atim);
    // Only access and sharing are reported; creation flags such as STGM_CREATE are left out.
    stat->grfMode = mode_ & (kAccessMask | kShareMask);
    // The name comes from the allocator given at open time and belongs to the caller, who must
    // free it. STATFLAG_NONAME spares both the allocation and that duty.
    if ((flags & STATFLAG_NONAME) == 0) {
      std::u16string name = win32::text::Cp1252ToUtf16(file_->name);
      LPVOID p = nullptr;
      HRESULT hr = allocate_(static_cast<ULONG>((name.size() + 1) * sizeof(char16_t)), &p);
      if (FAILED(hr)) return STG_E_INSUFFICIENTMEMORY;
      auto* out = static_cast<char16_t*>(p);
      std::copy(name.begin(), name.end(), out);
      out[name.size()] = u'\0';
      stat->pwcsName = out;
    }
    return S_OK;
  }

  // The clone starts at the current position and moves on its own from then on; the descriptor and
  // the delete-on-release mark are shared.
  HRESULT Clone(IStream** clone) override {
    if (clone == nullptr) return STG_E_INVALIDPOINTER;
    auto* copy = new FileStream(file_, mode_, allocate_);
    copy->position_ = position_;
    *clone = copy;
    return S_OK;
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IStream || iid == IID_ISequentialStream; }

 private:
  bool CanRead() const { return (mode_ & kAccessMask) != STGM_WRITE; }
  bool CanWrite() const { return (mode_ & kAccessMask) != STGM_READ; }

  std::shared_ptr<OpenFile> file_;
  ULONG mode_;
  LPALLOCATEBUFFER allocate_;
  ULONGLONG position_ = 0;
};

// ELOOP counts as no access because it is what O_NOFOLLOW gives when the last part of the path is
// a symbolic link.
HRESULT OpenError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return MAPI_E_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP:
      return MAPI_E_NO_ACCESS;
    case ENOSPC:
      return MAPI_E_NOT_ENOUGH_DISK;
    case EMFILE:
    case ENFILE:
      return MAPI_E_NOT_ENOUGH_RESOURCES;
    default:
      return MAPI_E_CALL_FAILED;
  }
}

}  // namespace
}  // namespace zel::mapi

HRESULT OpenStreamOnFile(LPALLOCATEBUFFER allocate, LPFREEBUFFER free, ULONG flags, LPSTR fileName, LPCSTR prefix,
                         LPSTREAM* stream) {
  using namespace zel::mapi;
  if (stream == nullptr || allocate == nullptr || free == nullptr) return MAPI_E_INVALID_PARAMETER;
  *stream = nullptr;
  if (flags & ~kKnownFlags) return MAPI_E_UNKNOWN_FLAGS;
  if (flags & STGM_TRANSACTED) return MAPI_E_NO_SUPPORT;
  ULONG access = flags & kAccessMask;
  // Both access bits together name no mode, so 3 is refused here and the choice of open flags
  // below has just three cases.
  if (access == kAccessMask) return MAPI_E_INVALID_PARAMETER;

  auto file = std::make_shared<OpenFile>();
  // A symbolic link is never followed: the file named is the one opened.
  int openFlags = O_CLOEXEC | O_NOFOLLOW | (access == STGM_READ ? O_RDONLY : access == STGM_WRITE ? O_WRONLY : O_RDWR);
  if (flags & SOF_UNIQUEFILENAME) {
    // With SOF_UNIQUEFILENAME, fileName is a directory on the way in and the full file name on the
    // way out. A null or empty one selects the temporary directory.
    std::string dir;
    if (fileName != nullptr && *fileName != '\0') {
      dir = fileName;
    } else {
      char temp[MAX_PATH];
      DWORD n = GetTempPathA(sizeof temp, temp);
      // A result as large as the buffer means the path did not fit.
      if (n == 0 || n >= sizeof temp) return MAPI_E_CALL_FAILED;
      dir.assign(temp, n);
    }
    char name[MAX_PATH];
    if (GetTempFileNameA(dir.c_str(), prefix ? prefix : "", 0, name) == 0)
      return GetLastError() == ERROR_PATH_NOT_FOUND ? MAPI_E_NOT_FOUND : MAPI_E_CALL_FAILED;
    file->name = name;
    // The file exists now; it must not outlive a failed open. It stays
    // marked temporary until its writer declares it complete (by setting
    // its attributes), so that no reader takes a half-written file.
    file->deleteOnRelease = true;
    SetFileAttributesA(name, FILE_ATTRIBUTE_TEMPORARY);
  } else {
    if (fileName == nullptr || *fileName == '\0') return MAPI_E_INVALID_PARAMETER;
    file->name = fileName;
    // Without STGM_CREATE the file must already exist, or the open ends in MAPI_E_NOT_FOUND; with
    // it, existing content is dropped.
    if (flags & STGM_CREATE) openFlags |= O_CREAT | O_TRUNC;
  }
  file->host = zel::win32::HostPath(file->name);
  if (access != STGM_READ) {
    // The kit may run as root, which ignores the write bit; refuse ourselves.
    struct stat st {};
    // A failed stat is let through on purpose: the file may be about to be created, and open
    // reports any real error.
    if (::stat(file->host.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) return MAPI_E_NO_ACCESS;
  }
  file->fd = ::open(file->host.c_str(), openFlags, 0666);
  if (file->fd < 0) return OpenError(errno);
  // Only now does the caller's choice replace the cleanup mark set for a unique file. A named file
  // never had that mark, so a failed open leaves it in place.
  file->deleteOnRelease = (flags & STGM_DELETEONRELEASE) != 0;
  // The caller learns the name made for it in its own buffer (MAX_PATH + 1).
  if ((flags & SOF_UNIQUEFILENAME) && fileName != nullptr) {
    size_t n = std::min<size_t>(file->name.size(), MAX_PATH);
    std::memcpy(fileName, file->name.data(), n);
    fileName[n] = '\0';
  }
  *stream = new FileStream(std::move(file), flags, allocate);
  return S_OK;
}
