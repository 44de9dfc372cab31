// CRtfBaseStream: what the library's read-only RTF streams share.
//
// The RTF-to-text reader and the text-to-RTF reader (and the compressed RTF
// stream, when it wants them) derive from it for:
//   QueryInterface   IID_IUnknown and IID_IStream; a null result pointer is E_INVALIDARG
//   AddRef/Release   the reference count; the last Release deletes the object
//   CopyTo           Read and Write in chunks of a 16 384-byte MAPI buffer
//   Seek, SetSize, Commit, Revert, LockRegion, UnlockRegion, Stat, Clone: E_NOTIMPL
// A derived class supplies Read and Write.
#pragma once

#include "platform/mapi/stream.h"

class CRtfBaseStream : public IStream {
 public:
  HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;
  // Copies up to count bytes (a count above 0x7FFFFFFF is 0x7FFFFFFF) from
  // Read to the target's Write, until Read gives no more. The result is the
  // first error, else the last success code other than S_OK of Read or
  // Write, else S_OK. A target that takes no byte without an error ends the
  // copy with STG_E_MEDIUMFULL.
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** clone) override;

 protected:
  CRtfBaseStream() = default;
  ~CRtfBaseStream() override = default;
  CRtfBaseStream(const CRtfBaseStream&) = delete;
  CRtfBaseStream& operator=(const CRtfBaseStream&) = delete;

 private:
  ULONG refs_ = 1;  // one thread uses a stream at a time
};
