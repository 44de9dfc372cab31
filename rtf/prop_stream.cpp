// CPropStream: GetProps/SetProps for values that fit one 8192-byte buffer,
// the object's own property stream for larger ones.
#include "rtf/prop_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/mapi/buffer.h"
#include "platform/mapi/util.h"

namespace {

constexpr ULONG kBlock = 8192;
constexpr ULONG kFlagWrite = MAPI_MODIFY;   // bit 0
constexpr ULONG kFlagCreate = MAPI_CREATE;  // bit 1

class CPropStream final : public zel::mapi::RefCounted<IStream> {
 public:
  CPropStream(LPMAPIPROP object, ULONG tag, ULONG flags) : object_(object), tag_(tag), flags_(flags) {
    stat_.type = STGTY_STREAM;
    stat_.grfMode = STGM_SHARE_EXCLUSIVE;
  }

  HRESULT Read(void* buffer, ULONG cb, ULONG* read) override;
  HRESULT Write(const void* bytes, ULONG cb, ULONG* written) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;

  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return STG_E_INVALIDFUNCTION; }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Revert() override { return STG_E_INVALIDFUNCTION; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Clone(IStream** clone) override {
    if (clone) *clone = nullptr;
    return STG_E_INVALIDFUNCTION;
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_CPropStream; }

 private:
  bool writing() const { return (flags_ & kFlagWrite) != 0; }
  HRESULT OpenUnderlying(ULONG mode, ULONG flags);
  HRESULT Load();
  HRESULT Flush(bool empty);

  LPMAPIPROP object_;
  ULONG tag_;
  ULONG flags_;
  zel::mapi::ComPtr<IStream> stream_;
  STATSTG stat_{};
  zel::mapi::MapiBuffer<BYTE> buffer_;
  ULONG pos_ = 0;  // read: cursor; write: end of the filled part
  ULONG len_ = 0;  // read: bytes loaded; write: capacity
  bool loaded_ = false;
};

HRESULT CPropStream::OpenUnderlying(ULONG mode, ULONG flags) {
  zel::mapi::ComPtr<IUnknown> unknown;
  HRESULT hr = object_->OpenProperty(tag_, &IID_IStream, mode, flags, unknown.put());
  if (FAILED(hr)) return hr;
  if (!unknown) return E_FAIL;
  stream_.reset(static_cast<IStream*>(unknown.release()));
  stat_.grfMode = mode;
  return S_OK;
}

// The first read: the value itself when it fits one GetProps, else the first
// block of the property stream. S_OK when loaded; a missing property gives
// MAPI_W_ERRORS_RETURNED and leaves the stream unloaded.
HRESULT CPropStream::Load() {
  SizedSPropTagArray(1, tags) = {1, {tag_}};
  ULONG count = 0;
  LPSPropValue props = nullptr;
  HRESULT hr = object_->GetProps(LPSPropTagArrayOf(tags), 0, &count, &props);
  zel::mapi::PropArray owner(props);
  bool isError = props && count == 1 && PROP_TYPE(props->ulPropTag) == PT_ERROR;
  bool tooLarge = hr == MAPI_E_NOT_ENOUGH_MEMORY ||
                  (hr == MAPI_W_ERRORS_RETURNED && isError && props->Value.err == MAPI_E_NOT_ENOUGH_MEMORY);
  if (tooLarge) {
    hr = OpenUnderlying(STGM_SHARE_EXCLUSIVE, MAPI_DEFERRED_ERRORS);
    if (FAILED(hr)) return hr;
    hr = zel::mapi::AllocateBuffer(kBlock, buffer_);
    if (FAILED(hr)) return STG_E_INSUFFICIENTMEMORY;
    ULONG got = 0;
    hr = stream_->Read(buffer_.get(), kBlock, &got);
    if (FAILED(hr)) return hr;
    pos_ = 0;
    len_ = got;
    loaded_ = true;
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  if (hr == MAPI_W_ERRORS_RETURNED || props == nullptr || count != 1 || isError) return MAPI_W_ERRORS_RETURNED;

  const BYTE* data = nullptr;
  ULONG size = 0;
  switch (PROP_TYPE(props->ulPropTag)) {
    case PT_BINARY:
      data = props->Value.bin.lpb;
      size = props->Value.bin.cb;
      break;
    case PT_STRING8:
      data = reinterpret_cast<const BYTE*>(props->Value.lpszA);
      size = data ? static_cast<ULONG>(std::strlen(props->Value.lpszA)) : 0;
      break;
    default:
      return STG_E_UNKNOWN;
  }
  if (FAILED(zel::mapi::AllocateBuffer(size, buffer_))) return STG_E_INSUFFICIENTMEMORY;
  if (size) std::memcpy(buffer_.get(), data, size);
  pos_ = 0;
  len_ = size;
  loaded_ = true;
  return S_OK;
}

HRESULT CPropStream::Read(void* buffer, ULONG cb, ULONG* read) {
  if (read) *read = 0;
  if (buffer == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
  if (cb) std::memset(buffer, 0, cb);
  if (flags_ & (kFlagWrite | kFlagCreate)) return STG_E_ACCESSDENIED;
  if (!loaded_) {
    HRESULT hr = Load();
    if (hr != S_OK) return hr;  // an error, or the warning for a missing property
  }
  auto* out = static_cast<BYTE*>(buffer);
  ULONG copied = 0;
  HRESULT hr = S_OK;
  while (copied < cb) {
    if (pos_ == len_) {
      if (!stream_) break;
      ULONG got = 0;
      hr = stream_->Read(buffer_.get(), kBlock, &got);
      if (FAILED(hr) || got == 0) break;
      pos_ = 0;
      len_ = got;
    }
    ULONG n = std::min(len_ - pos_, cb - copied);
    std::memcpy(out + copied, buffer_.get() + pos_, n);
    pos_ += n;
    copied += n;
  }
  // The count is given even with an error, so that the bytes already
  // delivered are not taken for lost.
  if (read) *read = copied;
  return FAILED(hr) ? hr : S_OK;
}

// Writes the filled part of the buffer to the underlying stream (opened on
// first need); `empty` starts the buffer afresh afterwards.
HRESULT CPropStream::Flush(bool empty) {
  if (!stream_) {
    ULONG mode =
        STGM_SHARE_EXCLUSIVE | ((flags_ & kFlagWrite) ? STGM_WRITE : 0) | ((flags_ & kFlagCreate) ? STGM_CREATE : 0);
    HRESULT hr = OpenUnderlying(mode, flags_ | MAPI_DEFERRED_ERRORS);
    if (FAILED(hr)) return hr;
  }
  ULONG written = 0;
  HRESULT hr = stream_->Write(buffer_.get(), pos_, &written);
  if (FAILED(hr)) return hr;
  stat_.cbSize.QuadPart += written;
  if (written < pos_) return E_FAIL;
  if (empty) {
    std::memset(buffer_.get(), 0, kBlock + 1);
    pos_ = 0;
  }
  return S_OK;
}

HRESULT CPropStream::Write(const void* bytes, ULONG cb, ULONG* written) {
  if (written) *written = 0;
  if (!writing()) return STG_E_ACCESSDENIED;
  if (bytes == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
  if (!buffer_) {
    // One byte beyond the capacity stays zero, so that a PT_STRING8 value
    // stored from the buffer is terminated.
    if (FAILED(zel::mapi::AllocateBuffer(kBlock + 1, buffer_))) return STG_E_INSUFFICIENTMEMORY;
    len_ = kBlock;
    pos_ = 0;
  }
  auto* in = static_cast<const BYTE*>(bytes);
  ULONG taken = 0;
  while (taken < cb) {
    // A full buffer is flushed only when more bytes come, so that a value
    // of exactly 8192 bytes still goes through SetProps.
    if (pos_ == len_) {
      HRESULT hr = Flush(true);
      if (FAILED(hr)) {
        if (written) *written = taken;
        return hr;
      }
    }
    ULONG n = std::min(len_ - pos_, cb - taken);
    std::memcpy(buffer_.get() + pos_, in + taken, n);
    pos_ += n;
    taken += n;
  }
  if (written) *written = taken;
  return S_OK;
}

HRESULT CPropStream::Commit(DWORD flags) {
  if (!(flags_ & (kFlagWrite | kFlagCreate))) return S_OK;
  if (pos_ > 0 && !stream_) {
    SPropValue value{};
    value.ulPropTag = tag_;
    switch (PROP_TYPE(tag_)) {
      case PT_BINARY:
        value.Value.bin.cb = pos_;
        value.Value.bin.lpb = buffer_.get();
        break;
      case PT_STRING8:
        value.Value.lpszA = reinterpret_cast<LPSTR>(buffer_.get());
        break;
      default:
        return STG_E_UNKNOWN;
    }
    LPSPropProblemArray problems = nullptr;
    HRESULT hr = object_->SetProps(1, &value, &problems);
    zel::mapi::MapiBuffer<SPropProblemArray> owner(problems);
    bool refused = problems && problems->cProblem > 0;
    if (SUCCEEDED(hr) && !refused) return S_OK;
    if (FAILED(hr) && hr != MAPI_E_NOT_ENOUGH_MEMORY) return hr;
    if (refused && problems->aProblem[0].scode != MAPI_E_NOT_ENOUGH_MEMORY) return problems->aProblem[0].scode;
    // Too large for SetProps: the bytes go through the property stream.
  }
  if (pos_ > 0) {
    // The buffer is emptied as it is flushed, so that a second Commit or a
    // later Stat neither writes nor counts the same bytes twice.
    HRESULT hr = Flush(true);
    if (FAILED(hr)) return hr;
  }
  if (stream_) return stream_->Commit(flags);
  return S_OK;  // nothing was written: no property is set
}

HRESULT CPropStream::CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
  if (read) read->QuadPart = 0;
  if (written) written->QuadPart = 0;
  if (target == nullptr) return STG_E_INVALIDPOINTER;
  ULONGLONG totalRead = 0, totalWritten = 0;
  HRESULT hr = S_OK;
  BYTE chunk[kBlock];
  while (totalRead < cb.QuadPart) {
    ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(kBlock, cb.QuadPart - totalRead));
    ULONG got = 0;
    hr = Read(chunk, want, &got);
    if (FAILED(hr) || got == 0) break;
    totalRead += got;
    // A target that takes part of a chunk is given the rest again; one
    // that takes nothing without an error ends the copy as full, so that
    // no byte is dropped unreported.
    ULONG done = 0;
    while (done < got) {
      ULONG n = 0;
      hr = target->Write(chunk + done, got - done, &n);
      done += std::min(n, got - done);
      if (FAILED(hr)) break;
      if (n == 0) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
    }
    totalWritten += done;
    if (FAILED(hr)) break;
  }
  if (read) read->QuadPart = totalRead;
  if (written) written->QuadPart = totalWritten;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CPropStream::Stat(STATSTG* stat, DWORD) {
  if (stat == nullptr) return STG_E_INVALIDPOINTER;
  ULONGLONG size = 0;
  if (writing()) {
    size = stream_ ? stat_.cbSize.QuadPart + pos_ : pos_;
  } else {
    if (!loaded_) {
      HRESULT hr = Read(nullptr, 0, nullptr);
      if (FAILED(hr)) return hr;
    }
    if (stream_) {
      if (stat_.cbSize.QuadPart == 0) {
        STATSTG underlying{};
        HRESULT hr = stream_->Stat(&underlying, STATFLAG_NONAME);
        if (FAILED(hr)) return hr;
        stat_.cbSize = underlying.cbSize;
      }
      size = stat_.cbSize.QuadPart;
    } else if (loaded_) {
      size = len_;
    }
  }
  *stat = stat_;
  stat->pwcsName = nullptr;
  stat->cbSize.QuadPart = size;
  return S_OK;
}

}  // namespace

HRESULT HrOpenPropStream(LPMAPIPROP object, ULONG tag, ULONG flags, LPSTREAM* stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  if (object == nullptr) return E_INVALIDARG;
  auto* created = new (std::nothrow) CPropStream(object, tag, flags);
  if (created == nullptr) return E_OUTOFMEMORY;
  void* answered = nullptr;
  HRESULT hr = created->QueryInterface(IID_CPropStream, &answered);
  created->Release();
  if (FAILED(hr)) return hr;
  *stream = static_cast<LPSTREAM>(answered);
  return S_OK;
}
