// Named shared memory: file mappings backed by the paging file, shared by
// every process of the machine (the service's performance block, read by
// the counter library in the collecting process).
//
//   CreateFileMappingA  INVALID_HANDLE_VALUE only (the paging file), with a
//                       size above 0; PAGE_READWRITE, PAGE_READONLY or
//                       PAGE_WRITECOPY; an existing name answers the existing
//                       mapping (its own size and protection) with
//                       ERROR_ALREADY_EXISTS; a file handle ERROR_NOT_SUPPORTED
//   OpenFileMappingA    FILE_MAP_READ, FILE_MAP_WRITE, FILE_MAP_ALL_ACCESS;
//                       ERROR_FILE_NOT_FOUND when no process holds the name
//   MapViewOfFile       offset a multiple of 64 KB (ERROR_MAPPED_ALIGNMENT),
//                       0 bytes for all that follows the offset, more than the
//                       mapping holds ERROR_ACCESS_DENIED; a read view is
//                       mapped read-only, FILE_MAP_COPY privately
//   UnmapViewOfFile     the address MapViewOfFile returned, else
//                       ERROR_INVALID_ADDRESS
//   CloseHandle         a view keeps its mapping alive after the handle closes
//
// A named section is a file in $ZEL_MACHINE/shm/ (a header page, then the
// data), zero-filled when created. Like a kernel object it exists while some
// process holds a handle or view: every holder keeps a shared open-file-
// description lock on it, the last to close removes the file, and a file left
// by processes that died is taken as absent. Mappings and mutexes keep
// separate name spaces; security attributes and handle inheritance are
// accepted and not used (every process of the machine may open a name).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win32/errors.h"
#include "platform/win32/sync.h"
#include "platform/win32/types.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;

constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name);
HANDLE OpenFileMappingA(DWORD access, BOOL inheritHandle, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID baseAddress);

namespace zel::win32 {

// A section of memory shared between processes by name: the one machinery
// under file mappings and named mutexes. Held through shared_ptr; the last
// holder in the process closes it (and removes the name when no other
// process holds it).
class SharedSection : public std::enable_shared_from_this<SharedSection> {
 public:
  struct Opened {
    std::shared_ptr<SharedSection> section;
    DWORD error = ERROR_SUCCESS;  // ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE...
    bool existed = false;         // the name was held already
  };

  // Opens the section `name` of the given kind ("mapping", "mutex"), or with
  // create makes it when no process holds it: `size` zero bytes, `initialise`
  // run on them before any other process can see them. An empty name makes
  // a section of this process alone.
  static Opened Open(std::string_view kind, std::string_view name, bool create, std::uint64_t size, DWORD protect,
                     const std::function<void(BYTE*)>& initialise);

  ~SharedSection();
  SharedSection(const SharedSection&) = delete;
  SharedSection& operator=(const SharedSection&) = delete;

  BYTE* data() const { return data_; }  // all of it, read and write
  std::uint64_t size() const { return size_; }
  DWORD protect() const { return protect_; }
  int fd() const { return fd_; }
  static constexpr std::uint64_t kDataOffset = 65536;  // after the header page

  // Keeps the section mapped in this process while a thread holds what it
  // contains (a held robust mutex stays on the thread's list); each Pin is
  // matched by an Unpin. ResetPins forgets the pins of a dead holder.
  // Called with WaitLock held.
  void Pin();
  std::shared_ptr<SharedSection> Unpin();  // the caller drops it outside the lock
  void ResetPins();

 private:
  SharedSection() = default;
  int fd_ = -1;
  BYTE* data_ = nullptr;
  std::uint64_t size_ = 0;
  DWORD protect_ = 0;
  std::string path_;  // empty for a section of this process alone
  long pins_ = 0;
  std::shared_ptr<SharedSection> pinned_;
};

// The file name under $ZEL_MACHINE/shm/ of a named section: the kind, a dot
// and the name with '/', '%' and control characters written as %XX; a long
// name keeps its start and gets a hash of the whole.
std::string SharedSectionFileName(std::string_view kind, std::string_view name);

}  // namespace zel::win32
