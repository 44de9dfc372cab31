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

// The run in progress, [runStart, end), has its control byte. When it does
// not fit in the block, the runs before it are written out and it moves to
// the front; when finishing, it is written out too.
HRESULT CRtfCompressedStream::SpillRun(ULONG runStart, ULONG end, bool finishing) {
  if (end > kBufferSize) {
    fill_ = runStart;
    HRESULT hr = FlushBuffer();
    if (FAILED(hr)) return hr;
    std::memmove(buffer_, buffer_ + runStart, end - runStart);
    end -= runStart;
  }
  fill_ = end;
  return finishing ? FlushBuffer() : S_OK;
}

HRESULT CRtfCompressedStream::WriteCompressed(const BYTE* in, ULONG count, bool finishing, ULONG* taken) {
  // Room kept behind the last byte for the finishing bytes and the match
  // finder's 8-byte loads.
  constexpr ULONG kWindowLimit = kWindowSize - 64;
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

  // The hot state lives in locals; stores into the buffers could otherwise
  // change members as far as the compiler knows.
  ULONG w = windowPos_, la = lookahead_, adv = toAdvance_;
  ULONG fill = w + la;  // window index past the last input byte
  ULONG matchLen = matchLen_, matchPos = matchPos_;
  BYTE* const out = buffer_;
  ULONG o = fill_, runStart = runStart_, control = runControl_, tokens = runCount_;

  // Copies as much input as fits behind fill, first moving the window's
  // last part to the front when it is full.
  auto refill = [&] {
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
  };
  // Writes the token at w (a literal below 2 bytes) into the run; returns
  // the positions it passes over. Both bytes are stored either way.
  auto emit = [&](ULONG len) {
    const bool reference = len >= kRtfMinMatch;
    const WORD v = reference ? EncodeReference(matchPos, len) : WORD(win[w] << 8);
    out[o] = BYTE(v >> 8);
    out[o + 1] = BYTE(v);
    o += 1 + ULONG(reference);
    control |= ULONG(reference) << tokens;
    return reference ? len : 1;
  };
  // After the eighth token: the run is complete, the next one starts.
  auto closeRun = [&] {
    out[runStart] = BYTE(control);
    HRESULT result = S_OK;
    if (o > kBufferSize || finishing) [[unlikely]] {
      result = SpillRun(runStart, o, finishing);
      o = fill_;
    }
    runStart = o++;
    control = 0;
    tokens = 0;
    return result;
  };
  // Moves the write position over a token's n positions, whose bytes and
  // 17 more are all in the window: only the position after the token
  // needs its match.
  // (The position is counted in a copy of its own, which stays in a
  // register: w is shared with the other steps.)
  auto pass = [&](ULONG n) {
    ULONG ignored = 0;
    ULONG at = w;
    for (const ULONG last = at + n - 1; at != last;) {
      tree_.Remove((at + kRtfMaxMatch) & kRtfDictionaryMask);
      tree_.At(++at);
      tree_.Insert<RtfMatchTree::Use::kNever>(at & kRtfDictionaryMask, ignored);
    }
    tree_.Remove((at + kRtfMaxMatch) & kRtfDictionaryMask);
    tree_.At(++at);
    w = at;
    matchLen = tree_.Insert<RtfMatchTree::Use::kReference>(at & kRtfDictionaryMask, matchPos);
  };

  for (;;) {
    if (adv == 0) {
      if (la == 0) break;
      // The common case: the window holds the longest token and the 17
      // bytes after it, so nothing but the tree is checked per position.
      if (fill < w + 2 * kRtfMaxMatch && used < count) refill();
      if (fill >= w + 2 * kRtfMaxMatch) {
        do {
          const ULONG n = emit(matchLen);
          if (++tokens == 8) {
            hr = closeRun();
            if (FAILED(hr)) break;
          }
          pass(n);
        } while (fill >= w + 2 * kRtfMaxMatch);
        if (FAILED(hr)) break;
        continue;
      }
      adv = emit(std::min(matchLen, la));
      if (++tokens == 8) {
        hr = closeRun();
        if (FAILED(hr)) break;
      }
      if (fill >= w + adv + kRtfMaxMatch) {
        pass(adv);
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
      refill();
    } else if (finishing) {
      --la;
    } else {
      break;
    }
    ++w;
    // Only the match of the position where the next token starts is used.
    if (la > 0) {
      tree_.At(w);
      matchLen = tree_.Insert(w & kRtfDictionaryMask, matchPos,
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
  matchLen_ = matchLen;
  matchPos_ = matchPos;
  fill_ = o;
  runStart_ = runStart;
  runControl_ = control;
  runCount_ = tokens;
  cbRawOrCrc_ += accepted;
  if (taken) *taken = accepted;
  if (FAILED(hr)) {
    stickyError_ = hr;
    return hr;
  }
  if (!finishing) return S_OK;

  // The end reference names the write position itself; its run is the
  // last and is written out with the buffer.
  const WORD end = EncodeReference(w & kRtfDictionaryMask, kRtfMinMatch);
  out[o] = BYTE(end >> 8);
  out[o + 1] = BYTE(end);
  out[runStart] = BYTE(control | 1u << tokens);
  hr = SpillRun(runStart, o + 2, true);
  if (SUCCEEDED(hr))
    hr = WriteHeader(RtfHeader{cbCompressed_ + kRtfHeaderSizeBias, cbRawOrCrc_, kRtfMagicCompressed, crc_});
  if (FAILED(hr)) stickyError_ = hr;
  return hr;
}
