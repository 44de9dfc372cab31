// CRtfCompressedStream: creation, reference counting, CopyTo, Commit and
// the unsupported operations. Reading and writing are in
// compressed_stream_read.cpp and compressed_stream_write.cpp.
#include "rtf/compressed_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/mapi/buffer.h"
#include "rtf/crc32.h"

using namespace zel::rtf;

namespace {

// Reads until count bytes are in or the stream has no more.
HRESULT ReadFully(IStream* stream, BYTE* out, ULONG count, ULONG* got) {
  *got = 0;
  // A stream may return fewer bytes than asked for without having ended, hence the loop. An early
  // end is still S_OK, so the caller must compare the count it got.
  while (*got < count) {
    ULONG n = 0;
    HRESULT hr = stream->Read(out + *got, count - *got, &n);
    if (FAILED(hr)) return hr;
    if (n == 0) break;
    *got += n;
  }
  return S_OK;
}

}  // namespace

HRESULT HrWrapRtfCompressedStream(IStream* stream, ULONG flags, IStream** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (stream == nullptr) return E_INVALIDARG;

  // One zero-filled block holds the object; its buffers are chained to it,
  // so that one MAPIFreeBuffer frees everything.
  void* block = nullptr;
  HRESULT hr = MAPIAllocateBuffer(sizeof(CRtfCompressedStream), &block);
  if (FAILED(hr)) return hr;
  // Built in MAPI memory, so the object must be ended by an explicit destructor call and
  // MAPIFreeBuffer, never by delete.
  auto* object = new (block) CRtfCompressedStream();
  object->stream_ = stream;
  object->writeMode_ = (flags & RTFCOMP_WRITE) != 0;
  object->flags_ = flags;

  // Reading keeps its dictionary window beside the input buffer; writing
  // keeps it beside the match tree, and room for a run past the buffer.
  void* buffer = nullptr;
  const ULONG extra = object->writeMode_ ? CRtfCompressedStream::kRunRoom : CRtfCompressedStream::kWindowSize;
  hr = MAPIAllocateMore(CRtfCompressedStream::kBufferSize + extra, block, &buffer);
  if (SUCCEEDED(hr)) {
    object->buffer_ = static_cast<BYTE*>(buffer);
    if (!object->writeMode_) object->InitWindow(object->buffer_ + CRtfCompressedStream::kBufferSize);
    hr = object->writeMode_ ? object->InitWrite() : object->InitRead();
  }
  if (FAILED(hr)) {
    object->stream_ = nullptr;  // no reference was taken yet
    object->~CRtfCompressedStream();
    MAPIFreeBuffer(block);
    return hr;
  }
  // The reference is taken only once nothing can fail any more, so a failed call leaves the
  // caller's count as it was.
  stream->AddRef();
  *out = object;
  return S_OK;
}

// Prepares the output buffer and reserves space for the header. Uncompressed output needs neither
// match tree nor window and skips both.
HRESULT CRtfCompressedStream::InitWrite() {
  HRESULT hr;
  if (!Uncompressed()) {
    void* nodes = nullptr;
    hr = MAPIAllocateMore(RtfMatchTree::kBlockSize + kWindowSize, this, &nodes);
    if (FAILED(hr)) return hr;
    InitWindow(static_cast<BYTE*>(nodes) + RtfMatchTree::kBlockSize);
    tree_.Attach(nodes, window_, false);  // BuildTree copies the prefix's tree in
    treeNotBuilt_ = true;
    // The run's control byte is filled in after the tokens it describes, so byte 0 is held free
    // and data starts at byte 1.
    runStart_ = 0;  // the first run's control byte
    fill_ = 1;
  }
  // The header's place is remembered as the current position, not assumed to be 0, so the data may
  // start in the middle of a stream.
  hr = stream_->Seek(zel::mapi::Offset(0), STREAM_SEEK_CUR, &headerPos_);
  if (FAILED(hr)) return hr;
  // A placeholder until Commit knows the sizes and the CRC.
  const BYTE zeros[kRtfHeaderSize] = {};
  ULONG written = 0;
  hr = stream_->Write(zeros, kRtfHeaderSize, &written);
  if (FAILED(hr)) return hr;
  return written == kRtfHeaderSize ? S_OK : E_FAIL;
}

// Sets up a window of two dictionary lengths with the prefix at the start of the second half.
// Everything before the prefix is zero, and new text goes right behind it.
void CRtfCompressedStream::InitWindow(BYTE* window) {
  window_ = window;
  std::memset(window_, 0, 2 * kRtfDictionarySize);
  std::memcpy(window_ + kRtfDictionarySize, kRtfPrefix.data(), kRtfPrefixSize);
  windowPos_ = kRtfDictionarySize + kRtfPrefixSize;
}

HRESULT CRtfCompressedStream::InitRead() {
  BYTE bytes[kRtfHeaderSize];
  ULONG got = 0;
  HRESULT hr = ReadFully(stream_, bytes, kRtfHeaderSize, &got);
  if (FAILED(hr)) return hr;
  if (got < kRtfHeaderSize) return MAPI_E_CORRUPT_DATA;
  RtfHeader header = ParseRtfHeader(bytes);
  // The header decides how the data is read: its magic turns on pass-through even when the caller
  // did not ask for it.
  if (header.magic == kRtfMagicUncompressed)
    flags_ |= RTFCOMP_UNCOMPRESSED;
  else if (header.magic != kRtfMagicCompressed)
    return MAPI_E_CORRUPT_DATA;
  if (LONG(header.cbCompressed) < 0) return MAPI_E_CORRUPT_DATA;
  // The stored size includes part of the header; taking off the bias leaves the size of the data
  // alone.
  cbCompressed_ = header.cbCompressed - kRtfHeaderSizeBias;
  // One field with two uses: the expected CRC when reading, the number of bytes written so far
  // when writing uncompressed.
  cbRawOrCrc_ = header.crc;
  return S_OK;
}

HRESULT CRtfCompressedStream::QueryInterface(REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IStream) {
    AddRef();
    *object = static_cast<IStream*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CRtfCompressedStream::AddRef() { return ++refs_; }

ULONG CRtfCompressedStream::Release() {
  ULONG left = --refs_;
  if (left == 0) {
    // Copied to a local because the object's memory is gone by the time the inner stream is
    // released.
    IStream* stream = stream_;
    this->~CRtfCompressedStream();
    MAPIFreeBuffer(this);
    stream->Release();
  }
  return left;
}

HRESULT CRtfCompressedStream::Read(void* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  // Reading a stream opened for writing would decode our own output
  // half-made; refuse it.
  if (writeMode_) return E_ACCESSDENIED;
  // InitRead has already moved the inner stream past the header, so the bytes come straight from
  // the data.
  if (Uncompressed()) return stream_->Read(buffer, count, read);
  // After the end, each read succeeds with 0 bytes.
  if (finished_) return S_OK;
  if (count > 0x7FFFFFFF) return E_INVALIDARG;
  if (buffer == nullptr && count > 0) return E_INVALIDARG;
  return ReadCompressed(static_cast<BYTE*>(buffer), count, read);
}

HRESULT CRtfCompressedStream::Write(const void* buffer, ULONG count, ULONG* written) {
  if (written) *written = 0;
  // Writing into a stream opened for reading would overwrite the data.
  if (!writeMode_) return E_ACCESSDENIED;
  if (buffer == nullptr && count > 0) return E_INVALIDARG;
  // Once Commit has run, the data has its end and nothing can be added.
  if (finished_ && count > 0) return E_ACCESSDENIED;
  // After a failure the output may be incomplete, so the same error is given again.
  if (stickyError_ != S_OK) return stickyError_;
  if (Uncompressed()) {
    ULONG n = 0;
    HRESULT hr = stream_->Write(buffer, count, &n);
    // Counts what was really written, even when the call failed in part, because Commit puts this
    // sum into the header.
    cbRawOrCrc_ += n;
    if (written) *written = n;
    return hr;
  }
  if (count == 0) return E_INVALIDARG;
  // The false says that more may follow; Commit makes the closing call with true.
  return WriteCompressed(static_cast<const BYTE*>(buffer), count, false, written);
}

// Copies by way of Read until count bytes are written, the source ends or an error occurs. The two
// totals are set after an error as well, so the caller can see how far the copy got.
HRESULT CRtfCompressedStream::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) {
  if (target == nullptr) return E_INVALIDARG;
  // The usual request for everything, a huge count, is cut to 0x7FFFFFFF so that the 32-bit totals
  // can't overflow.
  ULONG cb = count.u.HighPart != 0 || count.u.LowPart >= 0x80000000u ? 0x7FFFFFFFu : count.u.LowPart;

  ULONG size = 16384;
  void* chunk = nullptr;
  HRESULT hr;
  for (;;) {
    hr = MAPIAllocateBuffer(size, &chunk);
    if (SUCCEEDED(hr) || size == 1) break;
    // When memory is short it tries 16384, 4096, 1024 and so on down to a single byte before
    // giving up.
    size = std::max<ULONG>(size / 4, 1);
  }
  if (FAILED(hr)) return hr;
  zel::mapi::MapiBuffer<BYTE> owner(static_cast<BYTE*>(chunk));

  ULONG totalRead = 0, totalWritten = 0;
  HRESULT last = S_OK;     // last error
  HRESULT success = S_OK;  // last non-zero success code
  while (totalWritten < cb) {
    ULONG got = 0;
    // Both totals are equal whenever the loop starts again, so cb - totalRead can't go below zero.
    hr = Read(owner.get(), std::min(cb - totalRead, size), &got);
    totalRead += got;
    if (FAILED(hr)) {
      last = hr;
      break;
    }
    if (hr != S_OK) success = hr;
    if (got == 0) break;
    ULONG done = 0;
    // The target may take only part of a chunk; the rest is offered again.
    while (done < got) {
      ULONG n = 0;
      hr = target->Write(owner.get() + done, got - done, &n);
      if (SUCCEEDED(hr) && n == 0) hr = STG_E_MEDIUMFULL;  // a full target would loop forever
      if (FAILED(hr)) break;
      if (hr != S_OK) success = hr;
      done += n;
    }
    totalWritten += done;
    if (FAILED(hr)) {
      last = hr;
      break;
    }
  }
  if (read) read->QuadPart = totalRead;
  if (written) written->QuadPart = totalWritten;
  return FAILED(last) ? last : success;
}

HRESULT CRtfCompressedStream::Commit(DWORD flags) {
  // Reading has nothing to finish; a second Commit must not add a second
  // end to the data.
  if (writeMode_ && !finished_) {
    // Set before the work is done, so a failed Commit is not tried again: the next one returns the
    // error kept in stickyError_.
    finished_ = true;
    HRESULT hr = stickyError_;
    if (hr == S_OK) {
      if (Uncompressed()) {
        // Without compression both sizes come from the byte count: 100 bytes give 100 plus the
        // bias and 100, with a CRC field of 0.
        hr = WriteHeader(RtfHeader{cbRawOrCrc_ + kRtfHeaderSizeBias, cbRawOrCrc_, kRtfMagicUncompressed, 0});
      } else {
        // A call without input but marked as the last finishes the compressed data.
        hr = WriteCompressed(nullptr, 0, true, nullptr);
      }
    }
    if (hr != S_OK) {
      if (FAILED(hr)) stickyError_ = hr;
      return hr;
    }
  } else if (writeMode_ && stickyError_ != S_OK) {
    return stickyError_;
  }
  return stream_->Commit(flags);
}

// Replaces the zero placeholder written by InitWrite. The end position is saved first and restored
// last, so the inner stream is left behind the data and not in the middle of it.
HRESULT CRtfCompressedStream::WriteHeader(const RtfHeader& header) {
  ULARGE_INTEGER end{};
  HRESULT hr = stream_->Seek(zel::mapi::Offset(0), STREAM_SEEK_CUR, &end);
  if (FAILED(hr)) return hr;
  hr = stream_->Seek(zel::mapi::Offset(LONGLONG(headerPos_.QuadPart)), STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  auto bytes = FormatRtfHeader(header);
  ULONG written = 0;
  hr = stream_->Write(bytes.data(), kRtfHeaderSize, &written);
  if (FAILED(hr)) return hr;
  if (written != kRtfHeaderSize) return E_FAIL;
  return stream_->Seek(zel::mapi::Offset(LONGLONG(end.QuadPart)), STREAM_SEEK_SET, nullptr);
}

// Decoding depends on the window built from all earlier bytes, so the position can't simply be
// moved.
HRESULT CRtfCompressedStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) { return E_NOTIMPL; }
HRESULT CRtfCompressedStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT CRtfCompressedStream::Revert() { return E_NOTIMPL; }
HRESULT CRtfCompressedStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CRtfCompressedStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CRtfCompressedStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
HRESULT CRtfCompressedStream::Clone(IStream** clone) {
  // The caller's pointer is cleared even though the call fails, so it can't be taken for a stream.
  if (clone) *clone = nullptr;
  return E_NOTIMPL;
}
