// The compressing Write of CRtfCompressedStream, and the finishing step
// that Commit runs.
//
// The lookahead is the 17 dictionary bytes from the write position. Every
// position the write position passes is inserted into the match tree once,
// and the node 17 ahead is removed before its byte is replaced, so the
// tree holds exactly the window. The state survives between calls, which
// makes the output independent of how the input is split into Writes.
#include <algorithm>
#include <cstring>

#include "rtf/compressed_stream.h"
#include "rtf/crc32.h"

using namespace zel::rtf;

void CRtfCompressedStream::BuildTree() {
  std::memcpy(dict_ + kRtfDictionarySize, dict_, kRtfMaxMatch);
  for (ULONG p = 0; p < writePos_; ++p) tree_.Insert(p, matchPos_);
  matchLen_ = tree_.Insert(writePos_, matchPos_);
  treeNotBuilt_ = false;
}

void CRtfCompressedStream::EmitToken(bool reference, ULONG position, ULONG length, BYTE literal) {
  runControl_ = BYTE(runControl_ >> 1);
  if (reference) {
    runControl_ |= 0x80;
    WORD v = EncodeReference(position, length);
    runTokens_[runBytes_++] = BYTE(v >> 8);
    runTokens_[runBytes_++] = BYTE(v);
  } else {
    runTokens_[runBytes_++] = literal;
  }
  ++runCount_;
}

HRESULT CRtfCompressedStream::FlushBuffer() {
  if (fill_ == 0) return S_OK;
  ULONG written = 0;
  HRESULT hr = stream_->Write(buffer_, fill_, &written);
  if (FAILED(hr)) return hr;
  if (written != fill_) return E_FAIL;
  crc_ = RtfCrc32(crc_, buffer_, fill_);
  cbCompressed_ += fill_;
  fill_ = 0;
  return S_OK;
}

// Moves the run (control byte and tokens) into the output buffer.
HRESULT CRtfCompressedStream::AppendRun(bool finishing) {
  if (runCount_ < 8) runControl_ = BYTE(runControl_ >> (8 - runCount_));  // first token in bit 0
  if (fill_ + 1 + runBytes_ > kBufferSize) {
    HRESULT hr = FlushBuffer();
    if (FAILED(hr)) return hr;
  }
  buffer_[fill_++] = runControl_;
  std::memcpy(buffer_ + fill_, runTokens_, runBytes_);
  fill_ += runBytes_;
  runControl_ = 0;
  runBytes_ = 0;
  runCount_ = 0;
  return finishing ? FlushBuffer() : S_OK;
}

HRESULT CRtfCompressedStream::WriteCompressed(const BYTE* in, ULONG count, bool finishing, ULONG* taken) {
  ULONG used = 0;
  HRESULT hr = S_OK;

  if (treeNotBuilt_) {
    ULONG n = std::min(count, kRtfMaxMatch - lookahead_);
    if (n) std::memcpy(dict_ + writePos_ + lookahead_, in, n);
    lookahead_ += n;
    used = n;
    if (lookahead_ < kRtfMaxMatch && !finishing) {
      cbRawOrCrc_ += used;
      if (taken) *taken = used;
      return S_OK;
    }
    BuildTree();
  }

  BYTE* const dict = dict_;
  ULONG wpos = writePos_, la = lookahead_, adv = toAdvance_;
  for (;;) {
    if (adv == 0) {
      if (la == 0) break;
      ULONG len = std::min(matchLen_, la);
      if (len >= kRtfMinMatch) {
        EmitToken(true, matchPos_, len, 0);
        adv = len;
      } else {
        EmitToken(false, 0, 0, dict[wpos]);
        adv = 1;
      }
      if (runCount_ == 8) {
        hr = AppendRun(finishing);
        if (FAILED(hr)) break;
      }
    }
    // Advance by one position. The byte 17 ahead (in the mirror past the
    // end of the ring) is the next input byte.
    ULONG ahead = wpos + kRtfMaxMatch;
    tree_.Remove(ahead & kRtfDictionaryMask);
    if (used < count) {
      dict[ahead] = in[used++];
    } else if (finishing) {
      --la;
    } else {
      break;
    }
    if (++wpos == kRtfDictionarySize) {
      wpos = 0;
      std::memcpy(dict, dict + kRtfDictionarySize, kRtfMaxMatch);
    }
    if (la > 0) matchLen_ = tree_.Insert(wpos, matchPos_);
    --adv;
  }
  writePos_ = wpos;
  lookahead_ = la;
  toAdvance_ = adv;
  cbRawOrCrc_ += used;
  if (taken) *taken = used;
  if (FAILED(hr)) {
    stickyError_ = hr;
    return hr;
  }
  if (!finishing) return S_OK;

  // The end reference names the write position itself.
  EmitToken(true, writePos_, kRtfMinMatch, 0);
  hr = AppendRun(true);  // also writes the buffer out
  if (SUCCEEDED(hr))
    hr = WriteHeader(RtfHeader{cbCompressed_ + kRtfHeaderSizeBias, cbRawOrCrc_, kRtfMagicCompressed, crc_});
  if (FAILED(hr)) stickyError_ = hr;
  return hr;
}
