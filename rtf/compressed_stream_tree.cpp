// Match finder of the RTF compressor: set-up, the start for keys with no
// node nearby, the replacement of an equal key, the oldest node of a run,
// relabelling, and the tree view for the tests. The steps made once per
// byte are inline in the header.
#include "rtf/compressed_stream_tree.h"

#include <algorithm>
#include <bit>

namespace zel::rtf {

void RtfMatchTree::Attach(void* block, const BYTE* window, bool empty) {
  links_ = static_cast<Links*>(block);
  heads_ = reinterpret_cast<WORD*>(links_ + kNodeCount + 1);
  firsts_ = heads_ + (1u << kHashBits);
  window_ = window;
  At(kMask);
  if (!empty) return;
  for (ULONG i = 0; i <= kNodeCount; ++i) {
    links_[i] = Links{{kEnd, kEnd}, {0, 0}, 0};
  }
  std::fill(heads_, heads_ + kHeads, kDead);
  clock_ = 0;
  last_ = kDead;
  near_ = other_ = kEnd;
  nearLen_ = otherLen_ = 0;
  nearDir_ = 1;
}

void RtfMatchTree::CopyFrom(const RtfMatchTree& other) {
  std::memcpy(links_, other.links_, kBlockSize);
  clock_ = other.clock_;
  last_ = other.last_;
  near_ = other.near_;
  other_ = other.other_;
  nearLen_ = other.nearLen_;
  otherLen_ = other.otherLen_;
  nearDir_ = other.nearDir_;
}

ULONG RtfMatchTree::StartShort(const Key& key, WORD position, WORD& cur, ULONG curLen, ULONG& dir) const {
  const WORD c = firsts_[key.head >> 56];
  if (Live(c) && c != position) {
    ULONG greater;
    const ULONG l = Common(key, c, greater);
    if (l > curLen || !Live(cur)) cur = c, curLen = l, dir = greater;
  }
  if (Live(cur)) return curLen;
  // Nothing shares the first byte: the last position with the nearest
  // first byte; any node in the list will do, the nearer the better.
  const LONG first = LONG(key.head >> 56);
  cur = links_[kEnd].side[1];
  for (LONG d = 1; d < 256; ++d) {
    for (LONG b : {first - d, first + d}) {
      if (b < 0 || b > 255) continue;
      const WORD c = firsts_[b];
      if (Live(c) && c != position) {
        cur = c;
        d = 256;
        break;
      }
    }
  }
  return cur == kEnd ? 0 : Common(key, cur, dir);
}

ULONG RtfMatchTree::InsertEqual(WORD position, WORD node, ULONG& matchPos) {
  // Position takes node's place in the list and its label; node leaves.
  const Links n = links_[node];
  links_[position] = n;
  links_[n.side[0]].side[1] = position;
  links_[n.side[1]].side[0] = position;
  links_[node].label = 0;
  Remember(position, n.side[0], n.side[1], n.common[0], n.common[1], 1);
  SetHeads(LoadBig8(KeyPtr(position)), position);
  matchPos = node;
  return 17;
}

// The oldest node of the run around the new key whose nodes share len
// bytes with it: a node of the run shares with the next one at least len.
WORD RtfMatchTree::OldestSharing(WORD below, WORD above, ULONG lenBelow, ULONG lenAbove, ULONG len) const {
  WORD best = kDead;
  ULONG bestLabel = ~0u;
  for (ULONG s = 0; s < 2; ++s) {
    WORD x = s == 0 ? below : above;
    if ((s == 0 ? lenBelow : lenAbove) != len) continue;
    for (;;) {
      const ULONG label = links_[x].label;
      const bool older = label < bestLabel;
      best = older ? x : best;
      bestLabel = older ? label : bestLabel;
      if (links_[x].common[s] < len) break;
      x = links_[x].side[s];
    }
  }
  return best;
}

namespace {

// Without the instruction for it, std::popcount is a library call; this
// counts the same in a few steps.
ULONG CountBits(std::uint64_t v) {
#if defined(__POPCNT__)
  return ULONG(std::popcount(v));
#else
  v -= (v >> 1) & 0x5555555555555555u;
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return ULONG((v * 0x0101010101010101u) >> 56);
#endif
}

}  // namespace

void RtfMatchTree::Relabel() {
  // The labels in use are distinct: each one's new number is its rank,
  // counted from a bit per label.
  constexpr ULONG kWords = (kClockEnd + 1) / 64;
  std::uint64_t used[kWords] = {};
  WORD before[kWords];
  for (ULONG i = 0; i < kNodeCount - 1; ++i) {
    const ULONG label = links_[i].label;
    if (label != 0) used[label / 64] |= std::uint64_t(1) << (label % 64);
  }
  ULONG count = 0;
  for (ULONG w = 0; w < kWords; ++w) {
    before[w] = WORD(count);
    count += CountBits(used[w]);
  }
  for (ULONG i = 0; i < kNodeCount - 1; ++i) {
    const ULONG label = links_[i].label;
    if (label == 0) continue;
    const std::uint64_t lower = used[label / 64] & ((std::uint64_t(1) << (label % 64)) - 1);
    links_[i].label = WORD(before[label / 64] + CountBits(lower) + 1);
  }
  clock_ = count;
}

RtfTreeNode RtfMatchTree::Node(ULONG index) const {
  RtfTreeNode out{{kNone, kNone}, kNone};
  // The oldest node strictly between two nodes of the list (kNone if none).
  auto oldestBetween = [this](WORD from, WORD to) {
    LONG best = kNone;
    for (WORD x = links_[from].side[1]; x != to; x = links_[x].side[1])
      if (best == kNone || links_[x].label < links_[WORD(best)].label) best = x;
    return best;
  };
  if (index == ULONG(kRoot)) {
    out.child[1] = oldestBetween(kEnd, kEnd);
    return out;
  }
  const ULONG label = links_[index].label;
  if (label == 0) return out;
  // The nearest older nodes on each side (the ends count as oldest); the
  // newer of them is the parent, and each child is the oldest node between.
  WORD low = links_[index].side[0], high = links_[index].side[1];
  while (links_[low].label > label) low = links_[low].side[0];
  while (links_[high].label > label) high = links_[high].side[1];
  out.parent = links_[low].label > links_[high].label ? low : high;
  out.child[0] = oldestBetween(low, WORD(index));
  out.child[1] = oldestBetween(WORD(index), high);
  return out;
}

}  // namespace zel::rtf
