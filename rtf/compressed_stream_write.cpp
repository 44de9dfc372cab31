// The compressing Write of CRtfCompressedStream, and the finishing step
// that Commit runs.
//
// The lookahead is the 17 bytes from the write position. Every position
// the write position passes is inserted into the match tree once, and the
// node 17 ahead is removed as its ring position is taken by the next
// byte, so the tree holds exactly the dictionary's positions. The state
// survives between calls, which makes the output independent of how the
// input is split into Writes.
//
// The input is not stored a byte at a time into the 4096-byte ring: it is
// copied in blocks into a linear window, in which the 4096 bytes in front
// of the write position are what the ring holds (the ring position of an
// index is the index modulo 4096). When the window is full, its last part
// moves to the front by a whole number of dictionaries.
#include <algorithm>
#include <cstring>
#include <vector>

#include "rtf/compressed_stream.h"
#include "rtf/crc32.h"

using namespace zel::rtf;

namespace {

// Room kept behind the last byte for the finishing bytes and the match
// finder's 8-byte loads.
constexpr ULONG kWindowLimit = CRtfCompressedStream::kWindowSize - 64;
// Before this index a position of the ring still holds its first contents.
constexpr ULONG kSecondRound = 2 * kRtfDictionarySize;

}  // namespace

// The positions whose 17 bytes lie wholly in the preloaded prefix hold
// the same strings in every stream: their part of the tree is built once,
// the way every stream would build it, and copied.
class CRtfCompressedStream::FixedTree {
 public:
  static constexpr ULONG kPositions = kRtfPrefixSize - kRtfMaxMatch + 1;

  FixedTree() : block_(RtfMatchTree::kBlockSize), window_(kWindowSize) {
    std::memcpy(window_.data() + kRtfDictionarySize, kRtfPrefix.data(), kRtfPrefixSize);
    tree_.Attach(block_.data(), window_.data());
    tree_.At(kRtfDictionarySize + kRtfPrefixSize);
    ULONG match = 0;
    for (ULONG p = 0; p < kPositions; ++p) tree_.Insert(p, match, RtfMatchTree::Use::kNever);
  }
  const RtfMatchTree& Tree() const { return tree_; }

 private:
  std::vector<BYTE> block_, window_;  // new[] memory, aligned for the tree
  RtfMatchTree tree_;
};

void CRtfCompressedStream::BuildTree() {
  static const FixedTree fixed;
  tree_.CopyFrom(fixed.Tree());
  tree_.At(windowPos_);
  const ULONG first = windowPos_ & kRtfDictionaryMask;
  for (ULONG p = FixedTree::kPositions; p < first; ++p) tree_.Insert(p, matchPos_, RtfMatchTree::Use::kNever);
  matchLen_ = tree_.Insert(first, matchPos_, RtfMatchTree::Use::kReference);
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
  BYTE* const win = window_;
  ULONG used = 0;  // bytes copied from in
  HRESULT hr = S_OK;

  if (finishing) {
    // Past the input the lookahead reads what the ring held there before.
    for (ULONG i = windowPos_ + lookahead_; i < windowPos_ + 2 * kRtfMaxMatch; ++i)
      if (i >= kSecondRound) win[i] = win[i - kRtfDictionarySize];
  }
  if (treeNotBuilt_) {
    ULONG n = std::min(count, kRtfMaxMatch - lookahead_);
    if (n) std::memcpy(win + windowPos_ + lookahead_, in, n);
    lookahead_ += n;
    used = n;
    if (lookahead_ < kRtfMaxMatch && !finishing) {
      cbRawOrCrc_ += used;
      if (taken) *taken = used;
      return S_OK;
    }
    BuildTree();
  }

  ULONG w = windowPos_, la = lookahead_, adv = toAdvance_;
  ULONG fill = w + la;  // window index past the last input byte
  for (;;) {
    if (adv == 0) {
      if (la == 0) break;
      ULONG len = std::min(matchLen_, la);
      if (len >= kRtfMinMatch) {
        EmitToken(true, matchPos_, len, 0);
        adv = len;
      } else {
        EmitToken(false, 0, 0, win[w]);
        adv = 1;
      }
      if (runCount_ == 8) {
        hr = AppendRun(finishing);
        if (FAILED(hr)) break;
      }
      if (fill >= w + adv + kRtfMaxMatch) {
        // All the bytes the token passes over are in the window already:
        // only the position after it needs its match.
        for (; adv > 1; --adv) {
          tree_.Remove((w + kRtfMaxMatch) & kRtfDictionaryMask);
          tree_.At(++w);
          tree_.Insert<RtfMatchTree::Use::kNever>(w & kRtfDictionaryMask, matchPos_);
        }
        tree_.Remove((w + kRtfMaxMatch) & kRtfDictionaryMask);
        tree_.At(++w);
        matchLen_ = tree_.Insert<RtfMatchTree::Use::kReference>(w & kRtfDictionaryMask, matchPos_);
        adv = 0;
        continue;
      }
    }
    // Advance by one position: the ring position 17 ahead leaves the tree
    // and takes the next input byte.
    tree_.Remove((w + kRtfMaxMatch) & kRtfDictionaryMask);
    if (fill > w + kRtfMaxMatch) {
      // the byte is in the window already
    } else if (used < count) {
      if (fill >= kWindowLimit) {
        const ULONG shift = (w - kSecondRound) & ~kRtfDictionaryMask;
        std::memmove(win, win + shift, fill - shift);
        w -= shift;
        fill -= shift;
      }
      const ULONG n = std::min(count - used, kWindowLimit - fill);
      std::memcpy(win + fill, in + used, n);
      fill += n;
      used += n;
    } else if (finishing) {
      --la;
    } else {
      break;
    }
    ++w;
    // Only the match of the position where the next token starts is used.
    if (la > 0) {
      tree_.At(w);
      matchLen_ = tree_.Insert(w & kRtfDictionaryMask, matchPos_,
                               adv == 1 ? RtfMatchTree::Use::kReference : RtfMatchTree::Use::kNever);
    }
    --adv;
  }
  // Bytes copied ahead but not reached (only after a failed write) were
  // not taken.
  const ULONG accepted = used - (fill - (w + la));
  windowPos_ = w;
  lookahead_ = la;
  toAdvance_ = adv;
  cbRawOrCrc_ += accepted;
  if (taken) *taken = accepted;
  if (FAILED(hr)) {
    stickyError_ = hr;
    return hr;
  }
  if (!finishing) return S_OK;

  // The end reference names the write position itself.
  EmitToken(true, windowPos_ & kRtfDictionaryMask, kRtfMinMatch, 0);
  hr = AppendRun(true);  // also writes the buffer out
  if (SUCCEEDED(hr))
    hr = WriteHeader(RtfHeader{cbCompressed_ + kRtfHeaderSizeBias, cbRawOrCrc_, kRtfMagicCompressed, crc_});
  if (FAILED(hr)) stickyError_ = hr;
  return hr;
}
