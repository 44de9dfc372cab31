// CRtfToTextReader: creation, the Read loop, code-page conversion of each
// Read's text, the fingerprint and the attachment positions.
#include "rtf/rtf_to_text.h"

#include <cstring>
#include <new>

#include "platform/win32/codepage.h"
#include "rtf/codepage.h"

// Turns an RTF stream into text on demand, in the wanted code page. Read has Produce fill a chunk,
// which Deliver treats as text of a single code page and converts; what does not fit the caller's
// buffer waits in remainder_ for later Reads. The bytes handed out feed the fingerprint, and
// charPosition_ supplies the attachment positions. These reach their final slots only when
// FinishDocument has drained the source and found the CRC right, so a caller must read to the end
// before using them.
HRESULT HrOpenRtfToTextReader(IStream* source, IStream** out, BodySyncInfo* syncInfo, UINT codePage,
                              ULONG positionCount, LONG* positions) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  CRtfToTextReader* reader = nullptr;
  HRESULT hr = CRtfToTextReader::Create(source, &reader, syncInfo, codePage, positionCount, positions);
  if (SUCCEEDED(hr)) *out = reader;
  return hr;
}

HRESULT HrOpenRtfToTextReaderShort(IStream* source, IStream** out, BodySyncInfo* syncInfo, UINT codePage) {
  return HrOpenRtfToTextReader(source, out, syncInfo, codePage, 0, nullptr);
}

// syncInfo and positions are kept as pointers and written during the Reads, so both must outlive
// the reader.
CRtfToTextReader::CRtfToTextReader(BodySyncInfo* syncInfo, UINT codePage, ULONG positionCount, LONG* positions)
    : outputCodePage_(codePage == 0 ? GetACP() : codePage),
      positions_(positions),
      positionCount_(positions ? positionCount : 0),
      sync_(syncInfo) {}

HRESULT CRtfToTextReader::Create(IStream* source, CRtfToTextReader** out, BodySyncInfo* syncInfo, UINT codePage,
                                 ULONG positionCount, LONG* positions) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (syncInfo) std::memset(syncInfo, 0, sizeof *syncInfo);
  if (source == nullptr || (positionCount > 0 && positions == nullptr)) return E_INVALIDARG;
  auto* reader = new (std::nothrow) CRtfToTextReader(syncInfo, codePage, positionCount, positions);
  if (reader == nullptr) return MAPI_E_NOT_ENOUGH_MEMORY;
  HRESULT hr = reader->decoder_.Open(source);
  if (FAILED(hr)) {
    reader->Release();
    return hr;
  }
  *out = reader;
  return S_OK;
}

HRESULT CRtfToTextReader::Write(const void*, ULONG, ULONG* written) {
  if (written) *written = 0;
  return STG_E_ACCESSDENIED;
}

UINT CRtfToTextReader::OutputFamily() const {
  return outputCodePage_ == kCodePageUnicode ? GetACP() : AnsiFamilyCodePage(outputCodePage_);
}

HRESULT CRtfToTextReader::Read(void* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (count == 0) return S_OK;
  if (buffer == nullptr) return STG_E_INVALIDPOINTER;
  sticky_ = S_OK;
  auto* out = static_cast<BYTE*>(buffer);
  ULONG delivered = 0;

  // Converted text left over from the last Read goes out on its own.
  if (remainder_) {
    // Comes before the failed_ test, so that text converted ahead of a failure still reaches the
    // caller before the error is repeated.
    HRESULT hr = DeliverRemainder(out, count, delivered);
    if (read) *read = delivered;
    return hr;
  }
  if (FAILED(failed_)) return failed_;

  // A caller's buffer too small for a double-byte pair reads through the
  // scratch block and the remainder.
  Chunk chunk{count < kMinChunk ? scratch_ : out, count < kMinChunk ? kMinChunk : count};
  HRESULT hr = Produce(chunk);
  if (FAILED(hr)) failed_ = hr;
  HRESULT delivery = S_OK;
  if (chunk.length > 0) delivery = Deliver(chunk, out, count, delivered);
  if (read) *read = delivered;
  if (FAILED(hr)) return hr;
  if (FAILED(delivery)) return delivery;
  return sticky_ != S_OK ? sticky_ : delivery;
}

HRESULT CRtfToTextReader::Produce(Chunk& chunk) {
  if (pendingString_) {
    const char* rest = pendingString_;
    pendingString_ = nullptr;
    chunk.hasCodePage = true;
    chunk.codePage = pendingCodePage_;
    EmitString(rest, chunk, true);
  }
  if (hasPendingChar_ && !chunk.stop) {
    hasPendingChar_ = false;
    EmitChar(pendingChar_, chunk);
  }
  RtfToken token;
  while (!done_ && !chunk.stop && chunk.Room() > 0) {
    // Plain text is copied in a run only where it needs no special handling: no trail byte
    // awaited, no font table or skipped group open, no other code page in the chunk. When TakeText
    // gives nothing, the next token is read instead.
    if (!trailExpected_ && !inFontTable_ && skipLevel_ == kNotSkipping && depth_ > 0 &&
        (!chunk.hasCodePage || chunk.codePage == current_.codePage)) {
      const ULONG n = lexer_.TakeText(chunk.data + chunk.length, chunk.Room(), PlainTextStops(current_.fontKind));
      if (n > 0) {
        if (!chunk.hasCodePage) {
          chunk.hasCodePage = true;
          chunk.codePage = current_.codePage;
        }
        chunk.length += n;
        charPosition_ += n;
        continue;
      }
    }
    HRESULT hr = lexer_.Next(token);
    if (FAILED(hr)) return hr;
    hr = Dispatch(token, chunk);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CRtfToTextReader::Deliver(Chunk& chunk, BYTE* out, ULONG count, ULONG& delivered) {
  UINT chunkCodePage = chunk.codePage == 0 ? OutputFamily() : chunk.codePage;
  HRESULT result = S_OK;
  if (chunkCodePage != outputCodePage_) {
    LPBYTE converted = nullptr;
    ULONG size = 0;
    // Converted text can be longer than count, so it gets a buffer of its own and leaves through
    // remainder_.
    result = HrConvertCodePage(outputCodePage_, &converted, &size, chunkCodePage, chunk.data, chunk.length, 0);
    if (FAILED(result)) return result;
    remainder_.reset(converted);
    remainderSize_ = size;
  } else if (chunk.data != out) {
    // Later Reads fill scratch_ again, so its text is copied out. With count 1 and two bytes
    // produced, this Read delivers the first and the next Read the second.
    zel::mapi::MapiBuffer<BYTE> copy;
    HRESULT hr = zel::mapi::AllocateBuffer(chunk.length, copy);
    if (FAILED(hr)) return hr;
    std::memcpy(copy.get(), chunk.data, chunk.length);
    remainder_ = std::move(copy);
    remainderSize_ = chunk.length;
  } else {
    delivered = chunk.length;
    AddToFingerprint(out, delivered);
    return S_OK;
  }
  remainderOffset_ = 0;
  HRESULT hr = DeliverRemainder(out, count, delivered);
  return FAILED(hr) ? hr : result;
}

HRESULT CRtfToTextReader::DeliverRemainder(BYTE* out, ULONG count, ULONG& delivered) {
  const ULONG left = remainderSize_ - remainderOffset_;
  delivered = left < count ? left : count;
  if (delivered) std::memcpy(out, remainder_.get() + remainderOffset_, delivered);
  // Only delivered bytes are added, so the fingerprint describes what the caller has read, not
  // what still waits.
  AddToFingerprint(out, delivered);
  remainderOffset_ += delivered;
  if (remainderOffset_ >= remainderSize_) {
    remainder_.reset();
    remainderSize_ = remainderOffset_ = 0;
  }
  return S_OK;
}

void CRtfToTextReader::AddToFingerprint(const BYTE* bytes, ULONG count) {
  if (sync_ == nullptr || outputCodePage_ == kCodePageUnicode || count == 0) return;
  AddToBodySyncInfo(*sync_, syncState_, outputCodePage_, std::span<const BYTE>(bytes, count));
}

void CRtfToTextReader::TakePlaceholder() {
  while (nextSlot_ < positionCount_ && positions_[nextSlot_] == -1) ++nextSlot_;
  if (nextSlot_ >= positionCount_) return;
  positions_[nextSlot_++] = static_cast<LONG>(charPosition_);
}

// The slots reached move as a block to the end of the array, those in
// front of them become -1; so the last placeholders pair with the last
// attachments.
void CRtfToTextReader::ArrangePositions() {
  if (positionCount_ == 0 || nextSlot_ >= positionCount_) return;
  const ULONG block = nextSlot_;
  const ULONG shift = positionCount_ - block;
  // With 5 slots of which 3 were reached, the values 4, 9 and 20 move up by 2 and the array
  // becomes -1, -1, 4, 9, 20. The ranges can overlap, hence memmove.
  std::memmove(positions_ + shift, positions_, block * sizeof(LONG));
  for (ULONG i = 0; i < shift; ++i) positions_[i] = -1;
  nextSlot_ = positionCount_;
}

HRESULT CRtfToTextReader::FinishDocument() {
  done_ = true;
  // The CRC covers the compressed data to its end, so whatever follows the last token has to be
  // drained before the comparison.
  HRESULT hr = decoder_.Drain();
  if (FAILED(hr)) return hr;
  if (!decoder_.CrcMatches()) return MAPI_E_CORRUPT_DATA;
  ArrangePositions();
  return S_OK;
}

// Checks the CRC as FinishDocument does, but leaves done_ and the positions alone.
HRESULT CRtfToTextReader::HrCheckEnd() {
  HRESULT hr = decoder_.Drain();
  if (FAILED(hr)) return hr;
  return decoder_.CrcMatches() ? S_OK : MAPI_E_CORRUPT_DATA;
}
