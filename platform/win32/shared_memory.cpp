// Named sections in $ZEL_MACHINE/shm/ and the file-mapping calls over them.
#include "platform/win32/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/win32/files.h"
#include "platform/win32/handle.h"

namespace zel::win32 {
namespace {

// Header page of a section file: magic, protection, data size.
constexpr std::uint32_t kSectionMagic = 0x4D48535A;  // "ZSHM"
// Magic at 0, protection at 4, then the low and high halves of the data size at 8 and 12. The data
// itself starts at kDataOffset, not right after these bytes.
constexpr std::size_t kHeaderBytes = 16;
// The locks are advisory, so they may lie on the magic's bytes without hindering reads or writes
// of the header. Open and the destructor both take the guard byte before they touch the presence
// byte.
constexpr off_t kGuardByte = 0;     // held exclusively while a name is opened or closed
constexpr off_t kPresenceByte = 1;  // held shared by every process that holds the name

void PutLe32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
std::uint32_t GetLe32(const BYTE* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Open-file-description locks belong to the opened file, not the process, so two opens conflict
// even inside one process, and closing the descriptor frees them. A new type on a byte this
// descriptor has locked already replaces the old lock. With wait false, a conflict returns false
// at once.
bool LockByte(int fd, short type, off_t byte, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Compares device and inode, since a descriptor stays valid after its file is unlinked. A path
// that is gone, or now names a newer file, gives false.
bool SameFile(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  if (::fstat(fd, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool WriteHeader(int fd, std::uint64_t size, DWORD protect) {
  BYTE header[kHeaderBytes] = {};
  PutLe32(header, kSectionMagic);
  PutLe32(header + 4, protect);
  PutLe32(header + 8, static_cast<std::uint32_t>(size));
  PutLe32(header + 12, static_cast<std::uint32_t>(size >> 32));
  return ::pwrite(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
}

bool ReadHeader(int fd, std::uint64_t* size, DWORD* protect) {
  BYTE header[kHeaderBytes] = {};
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
  // Read back low byte first, the magic is 5A 53 48 4D in the file; anything else is not a
  // section.
  if (GetLe32(header) != kSectionMagic) return false;
  *protect = GetLe32(header + 4);
  *size = GetLe32(header + 8) | (static_cast<std::uint64_t>(GetLe32(header + 12)) << 32);
  // The file must really hold what the header claims, as touching a mapped page beyond its end
  // raises SIGBUS. For 4096 data bytes it must be at least 69632 long.
  struct stat st {};
  return ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= SharedSection::kDataOffset + *size;
}

DWORD ErrnoToWin32(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    default:
      return ERROR_INTERNAL_ERROR;
  }
}

// Sections open in this process, by file name, so that a name opened twice
// is one section.
std::mutex g_sectionsLock;
// Weak pointers, so that the map itself never keeps a section open; an expired entry is simply
// replaced by the next Open.
std::map<std::string, std::weak_ptr<SharedSection>>& OpenSections() {
  static std::map<std::string, std::weak_ptr<SharedSection>> sections;
  return sections;
}

}  // namespace

std::string SharedSectionFileName(std::string_view kind, std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // '/' would split the path and '%' starts an escape, so escaping both keeps different names
    // apart: "a/b" becomes "a%2Fb".
    if (c == '/' || c == '%' || byte < 0x20 || byte == 0x7F) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  std::string file = std::string(kind) + "." + escaped;
  constexpr std::size_t kKeep = 160;
  // Linux file systems commonly allow 255 bytes per name. A longer result is cut to at most 160
  // and gets '~' and 16 hex digits, so at most 177 remain, and names with the same start still
  // differ by their hash.
  if (file.size() > 200) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the whole name
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    std::string tail = "~";
    for (int i = 15; i >= 0; --i) tail += kHex[(hash >> (4 * i)) & 0xF];
    file = file.substr(0, kKeep);
    while (!file.empty() && file.back() == '%') file.pop_back();  // never cut an escape in two
    // A cut through "%2F" may leave "%2"; both characters go. A whole "%2F" at the end has its '%'
    // third from last and stays.
    if (file.size() >= 2 && file[file.size() - 2] == '%') file.resize(file.size() - 2);
    file += tail;
  }
  return file;
}

SharedSection::Opened SharedSection::Open(std::string_view kind, std::string_view name, bool create, std::uint64_t size,
                                          DWORD protect, const std::function<void(BYTE*)>& initialise) {
  Opened result;
  // The constructor is private, which rules out make_shared. Declared before the lock below, the
  // section is destroyed after g_sectionsLock is released when a path returns early.
  std::shared_ptr<SharedSection> section(new SharedSection);
  if (name.empty()) {
    // Without a name there is nothing to find or lock: the memory file has no path and goes when
    // its last descriptor and mapping go. It still leaves room for a header, so one offset rule
    // serves both kinds.
    section->fd_ = ::memfd_create("zel-section", MFD_CLOEXEC);
    if (section->fd_ < 0 || ::ftruncate(section->fd_, static_cast<off_t>(kDataOffset + size)) != 0) {
      result.error = ErrnoToWin32(errno);
      return result;
    }
    section->size_ = size;
    section->protect_ = protect;
  } else {
    std::string file = SharedSectionFileName(kind, name);
    std::lock_guard lock(g_sectionsLock);
    // The caller's size and protection are ignored here; the section keeps those it was made with.
    if (auto held = OpenSections()[file].lock()) {
      result.section = std::move(held);
      result.existed = true;
      return result;
    }
    std::string path = (MachineSubfolder("shm") / file).string();
    for (int attempt = 0;; ++attempt) {
      int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
      if (fd < 0) {
        result.error = ErrnoToWin32(errno);
        return result;
      }
      // From here to the unlock at the end, no other process can create, join or remove this name.
      if (!LockByte(fd, F_WRLCK, kGuardByte, true)) {
        result.error = ErrnoToWin32(errno);
        ::close(fd);
        return result;
      }
      if (!SameFile(fd, path)) {  // removed by its last holder while we opened it
        ::close(fd);
        // The file we locked is no longer the one at the path, so start again with a new open, up
        // to 101 tries in all.
        if (attempt < 100) continue;
        result.error = ERROR_INTERNAL_ERROR;
        return result;
      }
      // Each holder has a shared lock on this byte, so an exclusive one succeeds only when there
      // are none. The kernel drops the locks of a dead process, so a leftover file also counts as
      // unheld.
      bool alone = LockByte(fd, F_WRLCK, kPresenceByte, false);
      if (alone) {
        // Nobody holds the name: a new one, or one left by processes that died.
        if (!create) {
          ::unlink(path.c_str());
          ::close(fd);
          result.error = ERROR_FILE_NOT_FOUND;
          return result;
        }
        // Shrinking to 0 first throws away a dead holder's data; growing again then yields zero
        // bytes only.
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(kDataOffset + size)) != 0 ||
            !WriteHeader(fd, size, protect)) {
          result.error = ErrnoToWin32(errno);
          ::unlink(path.c_str());
          ::close(fd);
          return result;
        }
        section->size_ = size;
        section->protect_ = protect;
      } else if (!ReadHeader(fd, &section->size_, &section->protect_) || !LockByte(fd, F_RDLCK, kPresenceByte, false)) {
        ::close(fd);
        result.error = ERROR_INVALID_HANDLE;
        return result;
      }
      section->fd_ = fd;
      section->path_ = path;
      result.existed = !alone;
      break;
    }
    // For a name held elsewhere, size_ was read from its header, so the existing size is mapped
    // and not the one asked for.
    void* data = ::mmap(nullptr, section->size_, PROT_READ | PROT_WRITE, MAP_SHARED, section->fd_,
                        static_cast<off_t>(kDataOffset));
    if (data == MAP_FAILED) {
      result.error = ErrnoToWin32(errno);
      return result;  // the section's destructor gives the name back
    }
    section->data_ = static_cast<BYTE*>(data);
    // The guard byte is still locked, so no other process can see a half-initialised section. A
    // joined section is not initialised again, which would wipe live data.
    if (!result.existed && initialise) initialise(section->data_);
    // Only now may other processes see the name as held.
    LockByte(section->fd_, F_RDLCK, kPresenceByte, false);
    // Released only after the presence lock is shared: an opener waiting on the guard then finds
    // the name held and reads a finished header.
    struct flock guard {};
    guard.l_type = F_UNLCK;
    guard.l_whence = SEEK_SET;
    guard.l_start = kGuardByte;
    guard.l_len = 1;
    ::fcntl(section->fd_, F_OFD_SETLK, &guard);
    OpenSections()[file] = section;
    result.section = std::move(section);
    return result;
  }
  void* data = ::mmap(nullptr, section->size_, PROT_READ | PROT_WRITE, MAP_SHARED, section->fd_,
                      static_cast<off_t>(kDataOffset));
  if (data == MAP_FAILED) {
    result.error = ErrnoToWin32(errno);
    return result;
  }
  section->data_ = static_cast<BYTE*>(data);
  if (initialise) initialise(section->data_);
  result.section = std::move(section);
  return result;
}

// Runs when the last shared_ptr in this process goes, views and pins included. It may wait for
// another process that is opening or closing the name.
SharedSection::~SharedSection() {
  if (data_ != nullptr) ::munmap(data_, size_);
  if (fd_ < 0) return;
  // With the guard held, nobody can join between the test for other holders and the unlink. The
  // file is compared once more so that a newer file under the same path is not removed.
  if (!path_.empty() && LockByte(fd_, F_WRLCK, kGuardByte, true)) {
    // The last holder on the machine takes the name away.
    if (LockByte(fd_, F_WRLCK, kPresenceByte, false) && SameFile(fd_, path_)) ::unlink(path_.c_str());
  }
  ::close(fd_);
}

// The first pin makes the section own itself, so it outlives every outside reference until the
// matching Unpin; later pins only count.
void SharedSection::Pin() {
  if (pins_++ == 0) pinned_ = shared_from_this();
}

// Only the last unpin returns the pointer. Dropping it may run the destructor, which can block,
// and that must not happen under the caller's lock. An unpin too many returns null.
std::shared_ptr<SharedSection> SharedSection::Unpin() {
  if (pins_ > 0 && --pins_ == 0) return std::move(pinned_);
  return nullptr;
}

void SharedSection::ResetPins() { pins_ = 0; }

namespace {

// What a mapping handle stands for: a share in the section and the access it was opened with,
// which MapViewOfFile checks.
class FileMapping final : public KernelObject {
 public:
  FileMapping(std::shared_ptr<SharedSection> section, DWORD access) : section(std::move(section)), access(access) {}
  std::shared_ptr<SharedSection> section;
  DWORD access;
};

// Unmapping is given only an address, so the length is kept here, along with the share that keeps
// the section alive after its handle closes.
struct View {
  SIZE_T bytes;
  std::shared_ptr<SharedSection> section;
};
std::mutex g_viewsLock;
std::map<const void*, View>& Views() {
  static std::map<const void*, View> views;
  return views;
}

// A null name passes, as it asks for an unnamed section; a name of exactly MAX_PATH characters is
// still accepted.
bool CheckName(LPCSTR name) {
  if (name != nullptr && std::string_view(name).size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace zel::win32

using namespace zel::win32;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_NOT_SUPPORTED);  // only sections of the paging file are provided
    return nullptr;
  }
  // Only the low byte holds the page protection; flags above it are dropped and not rejected.
  DWORD page = protect & 0xFF;
  std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  if ((page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY) || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!CheckName(name)) return nullptr;
  auto opened = SharedSection::Open("mapping", name != nullptr ? name : "", true, size, page, nullptr);
  if (!opened.section) {
    SetLastError(opened.error);
    return nullptr;
  }
  // Set on success too: with a valid handle, the last error is the caller's only sign that the
  // mapping was there before.
  SetLastError(opened.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  // The creator's handle has full access, so the section's own protection is what limits its
  // views.
  return ToHandle(new FileMapping(std::move(opened.section), FILE_MAP_ALL_ACCESS));
}

HANDLE OpenFileMappingA(DWORD access, BOOL, LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!CheckName(name)) return nullptr;
  // With create false a size and protection of 0 do no harm: they are read from the holder's
  // header or taken from the section already open here.
  auto opened = SharedSection::Open("mapping", name, false, 0, 0, nullptr);
  if (!opened.section) {
    SetLastError(opened.error);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return ToHandle(new FileMapping(std::move(opened.section), access));
}

LPVOID MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto* mapping = FromHandle<FileMapping>(handle);
  if (mapping == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const SharedSection& section = *mapping->section;
  bool write = (access & FILE_MAP_WRITE) != 0;
  // Write wins over copy: FILE_MAP_ALL_ACCESS contains both bits and must give a shared view, not
  // a private one.
  bool copy = (access & FILE_MAP_COPY) != 0 && !write;
  bool read = (access & FILE_MAP_READ) != 0;
  if (!write && !copy && !read) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A write view needs the write right on the handle; a read or copy view is content with any of
  // the three.
  bool handleAllows = write ? (mapping->access & FILE_MAP_WRITE) != 0
                            : (mapping->access & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY)) != 0;
  // Copy views pass on a read-only section because their writes stay private and never reach it.
  bool sectionAllows = !write || section.protect() == PAGE_READWRITE;
  if (!handleAllows || !sectionAllows) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
  if (offset % 65536 != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  // The offset is tested first, so the subtraction cannot wrap below zero.
  if (offset >= section.size() || bytes > section.size() - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // In a section of 100000 bytes, offset 65536 with 0 bytes maps the remaining 34464.
  if (bytes == 0) bytes = static_cast<SIZE_T>(section.size() - offset);
  int prot = write || copy ? PROT_READ | PROT_WRITE : PROT_READ;
  // Both terms are multiples of 64 KB, so the file offset meets the page alignment mmap demands.
  void* view = ::mmap(nullptr, bytes, prot, copy ? MAP_PRIVATE : MAP_SHARED, section.fd(),
                      static_cast<off_t>(SharedSection::kDataOffset + offset));
  if (view == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(g_viewsLock);
  Views()[view] = View{bytes, mapping->section};
  SetLastError(ERROR_SUCCESS);
  return view;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
  View view;
  {
    std::lock_guard lock(g_viewsLock);
    auto it = Views().find(baseAddress);
    if (it == Views().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    // The entry leaves the table before the memory is unmapped: once freed, the address may be
    // given to another thread's view, and erasing afterwards could remove that one. Moving the
    // share out also lets the section's destructor run outside g_viewsLock.
    view = std::move(it->second);
    Views().erase(it);
  }
  ::munmap(const_cast<void*>(baseAddress), view.bytes);
  return TRUE;  // the view's hold on the section ends here
}
