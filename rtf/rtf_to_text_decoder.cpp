// Header check, decoding passes and input refills of the reader's decompressor.
#include "rtf/rtf_to_text_decoder.h"

#include <cstring>
#include <string_view>

#include "rtf/crc32.h"

namespace {

// The dictionary's initial contents, as the compressed-RTF format fixes them.
constexpr std::string_view kPreloadedPrefix =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
// Open starts writing at this size, and references name ring positions, so a prefix of another
// length would shift the text that every early reference copies.
static_assert(kPreloadedPrefix.size() == 207);

// Header fields.
constexpr ULONG kMagicOffset = 8;
constexpr ULONG kCrcOffset = 12;
constexpr BYTE kMagicCompressed[4] = {'L', 'Z', 'F', 'u'};
constexpr BYTE kMagicStored[4] = {'M', 'E', 'L', 'A'};

// Room a pass keeps free in the ring: the longest reference.
constexpr ULONG kLongestReference = 17;

ULONG ReadLittleEndian32(const BYTE* p) {
  return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16) |
         (static_cast<ULONG>(p[3]) << 24);
}

}  // namespace

HRESULT RtfTextDecoder::Open(IStream* source) {
  if (source == nullptr) return E_INVALIDARG;
  source_ = zel::mapi::ComPtr<IStream>::Borrow(source);
  std::memcpy(ring_.data(), kPreloadedPrefix.data(), kPreloadedPrefix.size());
  writePos_ = readPos_ = static_cast<ULONG>(kPreloadedPrefix.size());

  // A source may hand out its bytes in small reads; the header is needed whole.
  while (inputFill_ < kHeaderSize) {
    ULONG got = 0;
    HRESULT hr = source_->Read(input_.data() + inputFill_, kInputSize - inputFill_, &got);
    // A success code other than S_OK also ends the open, as corrupt data.
    if (hr != S_OK) return FAILED(hr) ? hr : MAPI_E_CORRUPT_DATA;
    if (got > kInputSize - inputFill_) return MAPI_E_CORRUPT_DATA;
    if (got == 0) break;
    inputFill_ += got;
  }
  if (inputFill_ == 0) return MAPI_E_NOT_FOUND;
  if (inputFill_ < kHeaderSize) return MAPI_E_CORRUPT_DATA;
  storedCrc_ = ReadLittleEndian32(input_.data() + kCrcOffset);
  if (std::memcmp(input_.data() + kMagicOffset, kMagicCompressed, 4) == 0) {
    raw_ = false;
    inputUsed_ = kHeaderSize;
    // The CRC starts after the header: if the first reads brought 100 bytes, 84 go in here and
    // RefillInput carries on from that value.
    runningCrc_ = RtfCrc32(0, input_.data() + kHeaderSize, inputFill_ - kHeaderSize);
    Pass();
    return S_OK;
  }
  if (std::memcmp(input_.data() + kMagicOffset, kMagicStored, 4) == 0) {
    // Stored data goes straight into the ring; no CRC is computed over it.
    raw_ = true;
    // Both arrays hold 4096 bytes, so the block fits whole; the header is copied too and stepped
    // over by readPos_.
    std::memcpy(ring_.data(), input_.data(), inputFill_);
    readPos_ = kHeaderSize;
    waiting_ = inputFill_ - kHeaderSize;
    inputFill_ = inputUsed_ = 0;
    return S_OK;
  }
  return MAPI_E_CORRUPT_DATA;
}

// Decodes until the ring is nearly full, the input runs out or the end reference is met. The
// control byte and its remaining count are members, so the next call resumes in the middle of a
// group of eight tokens.
void RtfTextDecoder::Pass() {
  constexpr ULONG mask = kRingSize - 1;
  // Decoding goes on only while at most 4078 bytes wait; a 17-byte reference then brings them to
  // 4095 at most, and unread bytes are not overwritten.
  while (!endFlag_ && waiting_ + kLongestReference <= kRingSize - 1) {
    if (bitsLeft_ == 0) {
      if (inputUsed_ >= inputFill_) return;
      control_ = input_[inputUsed_++];
      bitsLeft_ = 8;
    }
    if (control_ & 1) {
      // An incomplete reference waits for the next block.
      if (inputFill_ - inputUsed_ < 2) return;
      const ULONG reference = (static_cast<ULONG>(input_[inputUsed_]) << 8) | input_[inputUsed_ + 1];
      inputUsed_ += 2;
      ULONG position = reference >> 4;
      const ULONG length = (reference & 0x0F) + 2;
      // A reference 0x0CF0 gives position 207 and length 2; met while writePos_ is still 207, it
      // ends the data and copies nothing.
      if (position == writePos_) {
        endFlag_ = true;
      } else {
        // Copying byte by byte matters because the ranges may overlap: a reference to the byte
        // just before writePos_ with length 5 repeats that byte five times. Both positions wrap at
        // 4096.
        for (ULONG i = 0; i < length; ++i) {
          ring_[writePos_] = ring_[position];
          writePos_ = (writePos_ + 1) & mask;
          position = (position + 1) & mask;
        }
        waiting_ += length;
      }
    } else {
      if (inputUsed_ >= inputFill_) return;
      ring_[writePos_] = input_[inputUsed_++];
      writePos_ = (writePos_ + 1) & mask;
      ++waiting_;
    }
    control_ >>= 1;
    --bitsLeft_;
  }
}

// Pass has stopped for lack of input when Produce calls this, so the tail is at most one byte, the
// first half of a reference. The read therefore has room, and a count of 0 means that the source
// has ended.
HRESULT RtfTextDecoder::RefillInput() {
  const ULONG tail = inputFill_ - inputUsed_;
  if (tail > 0 && inputUsed_ > 0) std::memmove(input_.data(), input_.data() + inputUsed_, tail);
  inputFill_ = tail;
  inputUsed_ = 0;
  ULONG got = 0;
  HRESULT hr = source_->Read(input_.data() + inputFill_, kInputSize - inputFill_, &got);
  if (FAILED(hr)) return hr;
  if (got > kInputSize - inputFill_) return MAPI_E_CORRUPT_DATA;
  // The CRC runs over the compressed bytes as they arrive, including those of the block that Pass
  // does not decode after an end reference.
  runningCrc_ = RtfCrc32(runningCrc_, input_.data() + inputFill_, got);
  inputFill_ += got;
  if (got == 0) endFlag_ = true;
  return S_OK;
}

// Overwrites the ring from its start, so it may run only when no byte is waiting; NextByteSlow and
// Drain see to that.
HRESULT RtfTextDecoder::ReadRaw() {
  ULONG got = 0;
  HRESULT hr = source_->Read(ring_.data(), kRingSize, &got);
  if (FAILED(hr)) return hr;
  if (got > kRingSize) return MAPI_E_CORRUPT_DATA;
  readPos_ = 0;
  waiting_ = got;
  if (got == 0) endFlag_ = true;
  return S_OK;
}

HRESULT RtfTextDecoder::Produce(bool& endedNow) {
  const bool endedBefore = endFlag_;
  HRESULT hr = S_OK;
  if (raw_) {
    hr = ReadRaw();
  } else {
    // Input left from the last block is decoded first; the source is read only if that yields
    // nothing.
    Pass();
    if (waiting_ == 0 && !endFlag_) {
      hr = RefillInput();
      if (SUCCEEDED(hr)) Pass();
    }
  }
  endedNow = !endedBefore && endFlag_;
  return hr;
}

// Entered with nothing waiting. If an earlier pass has already set endFlag_, the request fails at
// once.
HRESULT RtfTextDecoder::NextByteSlow(BYTE& b) {
  if (endFlag_) return MAPI_E_CORRUPT_DATA;
  bool ended = false;
  // One step may give no byte, for instance when a refill brings only a control byte, so it
  // repeats until there is a byte or the end.
  while (waiting_ == 0 && !endFlag_) {
    HRESULT hr = Produce(ended);
    if (FAILED(hr)) return hr;
  }
  if (waiting_ > 0) return NextByte(b);
  // The data ended during this request: one CR closes a pending word.
  b = '\r';
  return S_OK;
}

HRESULT RtfTextDecoder::Skip(ULONGLONG count) {
  while (count > 0) {
    if (waiting_ > 0) {
      const ULONG n = count < waiting_ ? static_cast<ULONG>(count) : waiting_;
      readPos_ = (readPos_ + n) & (kRingSize - 1);
      waiting_ -= n;
      count -= n;
      continue;
    }
    // The slow call decodes more and takes one byte itself, hence the single decrement. With 3
    // bytes waiting and count 10, 3 are dropped, 1 is taken here and 6 are left for the next
    // round.
    BYTE ignored;
    HRESULT hr = NextByteSlow(ignored);
    if (FAILED(hr)) return hr;
    --count;
  }
  return S_OK;
}

HRESULT RtfTextDecoder::Drain() {
  bool ended = false;
  while (!endFlag_) {
    // Dropping the waiting bytes gives Pass room to go on, and moving readPos_ to writePos_ keeps
    // the next decoded bytes starting where reading does.
    waiting_ = 0;
    readPos_ = writePos_;
    HRESULT hr = Produce(ended);
    if (FAILED(hr)) return hr;
  }
  waiting_ = 0;
  return S_OK;
}
