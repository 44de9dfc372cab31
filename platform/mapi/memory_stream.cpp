// A stream on a growable block of memory.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/mapi/stream.h"

namespace zel::mapi {
namespace {

// Keeps a stream's contents in one string with a read and write position, and offers helpers that
// work on other IStream objects too. Reads, writes and seeks share position_, which may lie beyond
// the end of the bytes; Read then gives nothing and Write fills the gap. CopyTo hands its work to
// CopyStreamRange, which uses only Read and Write and so moves both streams' positions.
class MemoryStream final : public RefCounted<IStream> {
 public:
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (buffer == nullptr && count > 0) return STG_E_INVALIDPOINTER;
    ULONG n = 0;
    // The test comes first because the unsigned subtraction would wrap for a position past the
    // end. With 10 bytes, position 8 and count 5, n is 2; a short or empty read still answers
    // S_OK.
    if (position_ < bytes_.size()) n = static_cast<ULONG>(std::min<ULONGLONG>(count, bytes_.size() - position_));
    if (n) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (read) *read = n;
    return S_OK;
  }

  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    if (buffer == nullptr && count > 0) return STG_E_INVALIDPOINTER;
    // Cleared first, so that a write that runs out of memory reports 0 bytes.
    if (written) *written = 0;
    ULONGLONG end = position_ + count;
    try {
      if (position_ == bytes_.size()) {
        // Appending, the usual case: no zero fill before the copy.
        bytes_.append(static_cast<const char*>(buffer), count);
      } else {
        // Grows only when the write passes the end, with zeros in any gap: 4 bytes, position 6 and
        // count 3 give 9 bytes, of which 4 and 5 are zero.
        if (end > bytes_.size()) bytes_.resize(end);
        if (count) std::memcpy(bytes_.data() + position_, buffer, count);
      }
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    // Moved only after the bytes are in place, so a failed write leaves the position where it was.
    position_ = end;
    if (written) *written = count;
    return S_OK;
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
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(bytes_.size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target = base + move.QuadPart;
    // A target before the start is refused and the position kept; one past the end is allowed.
    // From the end of 10 bytes, a move of -3 gives 7.
    if (target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (position) position->QuadPart = position_;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER size) override {
    try {
      // Growth is filled with zeros. The position is not adjusted, so after a cut it can lie past
      // the end.
      bytes_.resize(size.QuadPart);
    } catch (const std::exception&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    return CopyStreamRange(this, target, count, read, written);
  }
  // Writes go straight into bytes_, so there is nothing left to commit.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }

  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

  HRESULT Clone(IStream** clone) override {
    if (clone == nullptr) return STG_E_INVALIDPOINTER;
    // The clone gets its own copy of the bytes; later writes to either stream do not show in the
    // other.
    auto* copy = new MemoryStream(bytes_);
    copy->position_ = position_;
    *clone = copy;
    return S_OK;
  }

  const std::string& bytes() const { return bytes_; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IStream || iid == IID_ISequentialStream; }

 private:
  std::string bytes_;
  ULONGLONG position_ = 0;
};

}  // namespace

HRESULT CreateMemoryStream(std::string_view bytes, IStream** stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = new MemoryStream(std::string(bytes));
  return S_OK;
}

std::string MemoryStreamBytes(IStream* stream) { return std::string(MemoryStreamView(stream)); }

std::string_view MemoryStreamView(IStream* stream) {
  // A stream of another class gives an empty view, just as an empty memory stream does. The view
  // points into the stream's own buffer, so it must not be used after a write, a resize or the
  // last release.
  auto* memory = dynamic_cast<MemoryStream*>(stream);
  return memory ? std::string_view(memory->bytes()) : std::string_view();
}

HRESULT CopyStreamRange(IStream* source, IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                        ULARGE_INTEGER* written) {
  if (target == nullptr) return STG_E_INVALIDPOINTER;
  ULONGLONG left = count.QuadPart, totalRead = 0, totalWritten = 0;
  char chunk[16384];
  HRESULT hr = S_OK;
  // A count beyond the source's end is fine, as an empty read ends the loop. A count of 40000 is
  // asked for as 16384, 16384 and 7232 bytes when the reads come back full.
  while (left > 0) {
    ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(left, sizeof chunk));
    ULONG got = 0;
    hr = source->Read(chunk, want, &got);
    if (FAILED(hr) || got == 0) break;
    totalRead += got;
    left -= got;
    ULONG done = 0;
    while (done < got) {
      ULONG n = 0;
      hr = target->Write(chunk + done, got - done, &n);
      if (FAILED(hr)) break;
      // A target that accepts nothing without failing would otherwise keep this loop running
      // forever.
      if (n == 0) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
      done += n;
    }
    // Added before the failure check, so the totals handed back also cover a chunk written in
    // part.
    totalWritten += done;
    if (FAILED(hr)) break;
  }
  if (read) read->QuadPart = totalRead;
  if (written) written->QuadPart = totalWritten;
  return FAILED(hr) ? hr : S_OK;
}

HRESULT WriteAll(IStream* stream, const void* data, ULONG count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    ULONG n = 0;
    HRESULT hr = stream->Write(p, count, &n);
    if (FAILED(hr)) return hr;
    if (n == 0) return STG_E_MEDIUMFULL;
    p += n;
    count -= n;
  }
  return S_OK;
}

HRESULT WriteAll(IStream* stream, std::string_view bytes) {
  return WriteAll(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
}

}  // namespace zel::mapi

HRESULT CreateStreamOnHGlobal(HGLOBAL global, BOOL, LPSTREAM* stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  if (global != nullptr) return E_NOTIMPL;  // only new, empty streams are made here
  return zel::mapi::CreateMemoryStream({}, stream);
}
