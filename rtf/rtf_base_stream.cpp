// The shared stream operations of the RTF streams.
#include "rtf/rtf_base_stream.h"

#include "platform/mapi/buffer.h"

namespace {
// Supplies the reference count, the interface lookup and the copy loop for streams whose Read and
// Write come from a derived class. CopyTo pulls a block through the virtual Read and pushes it to
// the target until the limit, the end of the data or an error stops it. QueryInterface and AddRef
// add a reference that the caller gives back through Release.
constexpr ULONG kCopyBufferSize = 16384;
constexpr ULONGLONG kCopyLimit = 0x7FFFFFFF;
}  // namespace

HRESULT CRtfBaseStream::QueryInterface(REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_INVALIDARG;
  if (iid == IID_IUnknown || iid == IID_IStream) {
    AddRef();
    *object = static_cast<IStream*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CRtfBaseStream::AddRef() { return ++refs_; }

ULONG CRtfBaseStream::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT CRtfBaseStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT CRtfBaseStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT CRtfBaseStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT CRtfBaseStream::Revert() { return E_NOTIMPL; }
HRESULT CRtfBaseStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CRtfBaseStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CRtfBaseStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
HRESULT CRtfBaseStream::Clone(IStream**) { return E_NOTIMPL; }

HRESULT CRtfBaseStream::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
  if (read) read->QuadPart = 0;
  if (written) written->QuadPart = 0;
  if (target == nullptr) return E_INVALIDARG;
  // Keeps the limit and both ULONG totals below 2^31, so the sums in the loop cannot wrap.
  const ULONG limit = static_cast<ULONG>(count.QuadPart > kCopyLimit ? kCopyLimit : count.QuadPart);

  // Memory is short when the big buffer fails; a quarter of it still copies.
  zel::mapi::MapiBuffer<BYTE> buffer;
  ULONG size = kCopyBufferSize;
  HRESULT hr = zel::mapi::AllocateBuffer(size, buffer);
  // The sizes tried are 16384, 4096, 1024, 256, 64, 16, 4 and 1; the copy fails only when a single
  // byte cannot be had.
  while (FAILED(hr) && size > 1) {
    size = size / 4 > 0 ? size / 4 : 1;
    hr = zel::mapi::AllocateBuffer(size, buffer);
  }
  if (FAILED(hr)) return hr;

  HRESULT last = S_OK;
  ULONG totalRead = 0, totalWritten = 0;
  while (totalWritten < limit) {
    const ULONG want = limit - totalWritten < size ? limit - totalWritten : size;
    ULONG got = 0;
    hr = Read(buffer.get(), want, &got);
    if (FAILED(hr)) {
      last = hr;
      break;
    }
    if (hr != S_OK) last = hr;
    totalRead += got;
    if (got == 0) break;
    ULONG done = 0;
    // A target may take part of a block, so the rest is offered again from done on.
    while (done < got) {
      ULONG taken = 0;
      hr = target->Write(buffer.get() + done, got - done, &taken);
      if (FAILED(hr)) break;
      if (hr != S_OK) last = hr;
      if (taken > got - done) taken = got - done;
      if (taken == 0) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
      done += taken;
    }
    // Counted before the error test, so *written includes what the target took of a block that
    // then failed.
    totalWritten += done;
    if (FAILED(hr)) {
      last = hr;
      break;
    }
  }
  if (read) read->QuadPart = totalRead;
  if (written) written->QuadPart = totalWritten;
  return last;
}
