// The decompressing Read of CRtfCompressedStream.
//
// Tokens are decoded into the dictionary window (see compressed_stream.h)
// and handed out from there; the part of a reference that does not fit
// into the caller's buffer stays in the window for the next Read. A token
// is only started while the caller still wants bytes, so errors, the end
// and its CRC test come at the Read they belong to. The CRC covers the
// compressed bytes up to and including the end reference, so bytes that
// follow the data in the wrapped stream do not spoil it.
#include <algorithm>
#include <cstring>

#include "rtf/compressed_stream.h"
#include "rtf/crc32.h"

using namespace zel::rtf;

namespace {

// Room kept behind the write position for one whole run (8 references of
// 17 bytes) and the 8-byte copies' overrun.
constexpr ULONG kWindowRoom = 8 * kRtfMaxMatch + 16;
constexpr ULONG kWindowLimit = CRtfCompressedStream::kWindowSize - kWindowRoom;

// Copies a reference of len bytes from distance back. Going forward in
// pieces no longer than the distance repeats bytes the way the format
// wants when the reference overlaps what it is producing. May write up to
// 17 bytes whatever len is; the bytes past len are written over later.
inline void CopyReference(BYTE* to, ULONG distance, ULONG len) {
  const BYTE* from = to - distance;
  if (distance >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + 8, from + 8, 8);
    to[16] = from[16];
  } else {
    for (ULONG k = 0; k < len; ++k) to[k] = from[k];
  }
}

}  // namespace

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

// Decodes tokens into the window while fewer than want bytes came out.
// Returns S_OK, or at the end the CRC test's result, or the error that
// stopped the input.
HRESULT CRtfCompressedStream::Decode(ULONG want) {
  BYTE* const win = window_;
  const BYTE* const buf = buffer_;
  ULONG cur = cursor_, fill = fill_, w = windowPos_;
  ULONG ctrl = control_, bits = controlBits_;
  const ULONG limit = w + want;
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

  while (w < limit) {
    // Fast path: a whole run whose bytes are all in the buffer and whose
    // tokens all start before the limit, without the per-token checks.
    if (bits == 0 && fill - cur >= 17 && limit - w >= 8 * kRtfMaxMatch) {
      ULONG c = buf[cur++];
      bool ended = false;
      for (int t = 0; t < 8; ++t, c >>= 1) {
        if ((c & 1) == 0) {
          win[w++] = buf[cur++];
          continue;
        }
        const ULONG v = ULONG(buf[cur]) << 8 | buf[cur + 1];
        const ULONG distance = (w - (v >> 4)) & kRtfDictionaryMask;
        if (distance == 0) {
          // The end: leave it to the careful path below.
          ctrl = c;
          bits = 8 - t;
          ended = true;
          break;
        }
        cur += 2;
        const ULONG len = (v & 0x0F) + kRtfMinMatch;
        CopyReference(win + w, distance, len);
        w += len;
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
      win[w++] = buf[cur++];
    } else {
      if (fill - cur < 2 && !fetch(2)) {
        hr = stickyError_;
        break;
      }
      const ULONG v = ULONG(buf[cur]) << 8 | buf[cur + 1];
      cur += 2;
      const ULONG distance = (w - (v >> 4)) & kRtfDictionaryMask;
      if (distance == 0) {
        finished_ = true;
        crc_ = RtfCrc32(crc_, buffer_ + crcMark_, cur - crcMark_);
        crcMark_ = cur;
        hr = crc_ == cbRawOrCrc_ ? S_OK : E_ABORT;
        ctrl >>= 1;
        --bits;
        break;
      }
      const ULONG len = (v & 0x0F) + kRtfMinMatch;
      CopyReference(win + w, distance, len);
      w += len;
    }
    ctrl >>= 1;
    --bits;
  }

  cursor_ = cur;
  fill_ = fill;
  windowPos_ = w;
  control_ = ctrl;
  controlBits_ = bits;
  return hr;
}

HRESULT CRtfCompressedStream::ReadCompressed(BYTE* out, ULONG count, ULONG* read) {
  BYTE* const win = window_;
  // What the last reference left over comes first.
  ULONG done = std::min(count, pending_);
  if (done) std::memcpy(out, win + windowPos_ - pending_, done);
  pending_ -= done;

  HRESULT hr = S_OK;
  while (done < count && !finished_) {
    if (windowPos_ >= kWindowLimit) {
      // Keep the dictionary in front of the write position, and the bytes
      // still to hand out, at the same places modulo 4096.
      const ULONG shift = (windowPos_ - kRtfDictionarySize - kRtfMaxMatch) & ~kRtfDictionaryMask;
      std::memmove(win, win + shift, windowPos_ - shift);
      windowPos_ -= shift;
    }
    const ULONG start = windowPos_;
    hr = Decode(std::min(count - done, kWindowLimit - start));
    const ULONG produced = windowPos_ - start;
    const ULONG n = std::min(produced, count - done);
    if (n) std::memcpy(out + done, win + start, n);
    done += n;
    pending_ = produced - n;
    if (hr != S_OK) break;
  }
  if (read) *read = done;
  return hr;
}
