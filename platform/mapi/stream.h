// Streams: the IStream interface, and streams on memory.
//
// IStream keeps the platform's operation order (read, write, seek, set size,
// copy to, commit, revert, lock, unlock, stat, clone). The memory stream
// grows on write, reads short at the end, and supports every operation a
// stream of the platform does except the region locks, which it accepts.
// Streams on files are in file_stream.h.
#pragma once

#include <string_view>
#include <vector>

#include "platform/mapi/unknown.h"

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STGC_DEFAULT = 0;

// Access and creation modes (OpenStreamOnFile, OpenProperty on streams).
constexpr ULONG STGM_READ = 0x00000000;
constexpr ULONG STGM_WRITE = 0x00000001;
constexpr ULONG STGM_READWRITE = 0x00000002;
constexpr ULONG STGM_SHARE_EXCLUSIVE = 0x00000010;
constexpr ULONG STGM_SHARE_DENY_WRITE = 0x00000020;
constexpr ULONG STGM_SHARE_DENY_READ = 0x00000030;
constexpr ULONG STGM_SHARE_DENY_NONE = 0x00000040;
constexpr ULONG STGM_CREATE = 0x00001000;
constexpr ULONG STGM_TRANSACTED = 0x00010000;
constexpr ULONG STGM_DELETEONRELEASE = 0x04000000;
constexpr ULONG SOF_UNIQUEFILENAME = 0x80000000;

struct STATSTG {
  LPWSTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

class IStream : public IUnknown {
 public:
  virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** clone) = 0;
};
using LPSTREAM = IStream*;

using HGLOBAL = void*;

// A stream on memory. The platform's form takes a global memory block;
// here only a null block (a new, empty stream) is supported.
HRESULT CreateStreamOnHGlobal(HGLOBAL global, BOOL deleteOnRelease, LPSTREAM* stream);

namespace zel::mapi {

// A new memory stream holding a copy of the given bytes, positioned at 0.
HRESULT CreateMemoryStream(std::string_view bytes, IStream** stream);
// Everything a memory stream made here holds (for tests).
std::string MemoryStreamBytes(IStream* stream);
// The same without a copy, valid until the stream is written or released;
// empty for other streams.
std::string_view MemoryStreamView(IStream* stream);

// Seek helpers.
inline LARGE_INTEGER Offset(LONGLONG n) {
  LARGE_INTEGER li;
  li.QuadPart = n;
  return li;
}
inline ULARGE_INTEGER Size(ULONGLONG n) {
  ULARGE_INTEGER ui;
  ui.QuadPart = n;
  return ui;
}

// Generic CopyTo over Read and Write in chunks, for stream implementations.
// A target that accepts no byte without reporting an error ends the copy
// with STG_E_MEDIUMFULL rather than looping.
HRESULT CopyStreamRange(IStream* source, IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                        ULARGE_INTEGER* written);
// Writes all bytes, repeating short writes; a write that accepts nothing
// fails with STG_E_MEDIUMFULL.
HRESULT WriteAll(IStream* stream, const void* data, ULONG count);
HRESULT WriteAll(IStream* stream, std::string_view bytes);

}  // namespace zel::mapi
