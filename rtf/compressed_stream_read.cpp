// The decompressing Read of CRtfCompressedStream.
//
// Tokens are decoded straight into the caller's buffer; the part of a
// reference that does not fit waits in the overflow area for the next
// Read. The CRC covers the compressed bytes up to and including the end
// reference, so bytes that follow the data in the wrapped stream do not
// spoil it.
#include <algorithm>
#include <cstring>

#include "rtf/compressed_stream.h"
#include "rtf/crc32.h"

using namespace zel::rtf;

// Makes at least need (1 or 2) unread bytes available in the buffer,
// keeping a pending byte at the front. False with the sticky error set
// when the wrapped stream fails or ends first.
bool CRtfCompressedStream::FetchSlow(ULONG need) {
  while (fill_ - cursor_ < need) {
    if (stickyError_ != S_OK) return false;
    ULONG pending = fill_ - cursor_;
    crc_ = RtfCrc32(crc_, buffer_ + crcMark_, cursor_ - crcMark_);
    if (pending) std::memmove(buffer_, buffer_ + cursor_, pending);
    cursor_ = 0;
    crcMark_ = 0;
    fill_ = pending;
    ULONG room = kBufferSize - pending;
    ULONG got = 0;
    HRESULT hr = stream_->Read(buffer_ + pending, room, &got);
    if (FAILED(hr)) {
      stickyError_ = hr;
      return false;
    }
    if (got == 0) {
      stickyError_ = E_ABORT;  // the data ends before its end reference
      return false;
    }
    fill_ += std::min(got, room);
  }
  return true;
}

HRESULT CRtfCompressedStream::ReadCompressed(BYTE* out, ULONG count, ULONG* read) {
  ULONG done = 0;
  if (overflowCount_ > 0) {
    ULONG n = std::min(count, overflowCount_);
    std::memcpy(out, overflow_ + overflowCursor_, n);
    overflowCursor_ += n;
    overflowCount_ -= n;
    done = n;
    if (overflowCount_ == 0) overflowCursor_ = 0;
  }

  BYTE* const dict = dict_;
  const BYTE* const buf = buffer_;
  ULONG cur = cursor_, fill = fill_, wpos = writePos_;
  ULONG ctrl = control_, bits = controlBits_;
  HRESULT hr = S_OK;

  // Refills through the members, then picks the cursor up again.
  auto fetch = [&](ULONG need) {
    cursor_ = cur;
    fill_ = fill;
    bool ok = FetchSlow(need);
    cur = cursor_;
    fill = fill_;
    return ok;
  };

  while (done < count) {
    // Fast path: a whole run whose bytes are all in the buffer and whose
    // output surely fits, decoded without the per-token checks.
    if (bits == 0 && fill - cur >= 17 && count - done >= 8 * kRtfMaxMatch) {
      ULONG c = buf[cur++];
      bool ended = false;
      for (int t = 0; t < 8; ++t, c >>= 1) {
        if ((c & 1) == 0) {
          BYTE b = buf[cur++];
          dict[wpos] = b;
          wpos = (wpos + 1) & kRtfDictionaryMask;
          out[done++] = b;
          continue;
        }
        ULONG v = ULONG(buf[cur]) << 8 | buf[cur + 1];
        ULONG pos = v >> 4;
        if (pos == wpos) {
          // The end: leave it to the careful path below.
          ctrl = c;
          bits = 8 - t;
          ended = true;
          break;
        }
        cur += 2;
        ULONG len = (v & 0x0F) + kRtfMinMatch;
        BYTE* o = out + done;
        for (ULONG k = 0; k < len; ++k) {
          BYTE b = dict[(pos + k) & kRtfDictionaryMask];
          dict[(wpos + k) & kRtfDictionaryMask] = b;
          o[k] = b;
        }
        wpos = (wpos + len) & kRtfDictionaryMask;
        done += len;
      }
      if (!ended) continue;
    }
    if (bits == 0) {
      if (cur == fill && !fetch(1)) {
        hr = stickyError_;
        break;
      }
      ctrl = buf[cur++];
      bits = 8;
    }
    if ((ctrl & 1) == 0) {
      if (cur == fill && !fetch(1)) {
        hr = stickyError_;
        break;
      }
      BYTE b = buf[cur++];
      dict[wpos] = b;
      wpos = (wpos + 1) & kRtfDictionaryMask;
      out[done++] = b;
    } else {
      if (fill - cur < 2 && !fetch(2)) {
        hr = stickyError_;
        break;
      }
      ULONG v = ULONG(buf[cur]) << 8 | buf[cur + 1];
      cur += 2;
      ULONG pos = v >> 4;
      if (pos == wpos) {
        finished_ = true;
        crc_ = RtfCrc32(crc_, buffer_ + crcMark_, cur - crcMark_);
        crcMark_ = cur;
        hr = crc_ == cbRawOrCrc_ ? S_OK : E_ABORT;
        ctrl >>= 1;
        --bits;
        break;
      }
      ULONG len = (v & 0x0F) + kRtfMinMatch;
      ULONG room = count - done;
      ULONG direct = std::min(len, room);
      // Byte by byte through the dictionary: a reference may overlap the
      // bytes it is producing.
      for (ULONG k = 0; k < direct; ++k) {
        BYTE b = dict[(pos + k) & kRtfDictionaryMask];
        dict[wpos] = b;
        wpos = (wpos + 1) & kRtfDictionaryMask;
        out[done++] = b;
      }
      for (ULONG k = direct; k < len; ++k) {
        BYTE b = dict[(pos + k) & kRtfDictionaryMask];
        dict[wpos] = b;
        wpos = (wpos + 1) & kRtfDictionaryMask;
        overflow_[overflowCount_++] = b;
      }
    }
    ctrl >>= 1;
    --bits;
  }

  cursor_ = cur;
  fill_ = fill;
  writePos_ = wpos;
  control_ = ctrl;
  controlBits_ = bits;
  if (read) *read = done;
  return hr;
}
