// Match finder of the RTF compressor. Strings are compared eight bytes at
// a time as big-endian numbers: one comparison gives both the length of
// the common start (from the first differing bit) and the branch. The walk
// is the compressor's hot spot, one per input byte, so it fetches both
// children ahead of the comparison and keeps its choices free of branches.
#include "rtf/compressed_stream_tree.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace zel::rtf {
namespace {

// Eight bytes as a big-endian number, so that numeric order is byte order.
inline std::uint64_t LoadBig8(const BYTE* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

constexpr WORD kRootIndex = WORD(RtfMatchTree::kRoot);

}  // namespace

void RtfMatchTree::Attach(void* block, const BYTE* dict) {
  links_ = static_cast<Links*>(block);
  parents_ = reinterpret_cast<WORD*>(links_ + kNodeCount);
  dict_ = dict;
  for (ULONG i = 0; i < kNodeCount; ++i) {
    links_[i] = Links{{kFree, kFree}};
    parents_[i] = kFree;
  }
}

RtfTreeNode RtfMatchTree::Node(ULONG index) const {
  auto out = [](WORD v) { return v == kFree ? kNone : LONG(v); };
  return RtfTreeNode{{out(links_[index].child[0]), out(links_[index].child[1])}, out(parents_[index])};
}

ULONG RtfMatchTree::Insert(ULONG position, ULONG& matchPos) {
  const BYTE* const dict = dict_;
  Links* const links = links_;
  const BYTE* key = dict + position;
  const std::uint64_t k0 = LoadBig8(key);
  const WORD p = WORD(position);

  WORD parent = kRootIndex;
  ULONG right = 1;  // the root keeps the whole tree on its right
  WORD node = links[kRootIndex].child[1];
  ULONG best = 0;
  ULONG bestNode = 0;
  if (node != kFree) {
    std::uint64_t s0 = LoadBig8(dict + node);
    for (;;) {
      // Both children and their strings are fetched before the comparison
      // picks one, so the loads overlap the compare. A missing child reads
      // a dictionary position that is never used.
      const WORD c0 = links[node].child[0], c1 = links[node].child[1];
      const std::uint64_t d0 = LoadBig8(dict + (c0 & 0xFFF));
      const std::uint64_t d1 = LoadBig8(dict + (c1 & 0xFFF));
      ULONG len;
      if (k0 != s0) [[likely]] {
        len = ULONG(std::countl_zero(k0 ^ s0)) >> 3;
        right = k0 > s0;
      } else {
        const BYTE* s = dict + node;
        const std::uint64_t k1 = LoadBig8(key + 8), s1 = LoadBig8(s + 8);
        if (k1 != s1) {
          len = 8 + (ULONG(std::countl_zero(k1 ^ s1)) >> 3);
          right = k1 > s1;
        } else if (key[16] != s[16]) {
          len = 16;
          right = key[16] > s[16];
        } else {
          // All 17 equal: the new position takes the old one's place. It is
          // nearer, and the old one would leave the window sooner.
          links[p] = links[node];
          parents_[p] = parents_[node];
          if (links[p].child[0] != kFree) parents_[links[p].child[0]] = p;
          if (links[p].child[1] != kFree) parents_[links[p].child[1]] = p;
          SlotOf(node) = p;
          links[node] = Links{{kFree, kFree}};
          parents_[node] = kFree;
          matchPos = node;
          return 17;
        }
      }
      // Strictly longer only: on equal lengths the node met first stays.
      // This choice and the branch taken are coin tosses to a predictor,
      // so both are made with masks.
      const ULONG take = 0u - ULONG(len > best);
      best ^= (best ^ len) & take;
      bestNode ^= (bestNode ^ node) & take;
      const std::uint64_t pick = 0ull - std::uint64_t(right);
      parent = node;
      node = WORD(c0 ^ ((c0 ^ c1) & WORD(pick)));
      s0 = d0 ^ ((d0 ^ d1) & pick);
      if (node == kFree) break;
    }
  }
  links[p] = Links{{kFree, kFree}};
  parents_[p] = parent;
  links[parent].child[right] = p;
  if (best > 0) matchPos = bestNode;
  return best;
}

// Puts by (or none) in node's place under node's parent.
void RtfMatchTree::Replace(WORD node, WORD by) {
  SlotOf(node) = by;
  if (by != kFree) parents_[by] = parents_[node];
}

void RtfMatchTree::Remove(ULONG position) {
  const WORD d = WORD(position);
  if (parents_[d] == kFree) return;
  Links& dn = links_[d];
  if (dn.child[0] == kFree) {
    Replace(d, dn.child[1]);
  } else if (dn.child[1] == kFree) {
    Replace(d, dn.child[0]);
  } else {
    WORD m = dn.child[1];
    while (links_[m].child[0] != kFree) m = links_[m].child[0];
    // Unlink the smallest node of the right subtree (it has no left child),
    // then let it take over the deleted node's parent and both children.
    Replace(m, links_[m].child[1]);
    links_[m] = dn;
    parents_[dn.child[0]] = m;
    if (dn.child[1] != kFree) parents_[dn.child[1]] = m;
    Replace(d, m);
  }
  dn = Links{{kFree, kFree}};
  parents_[d] = kFree;
}

}  // namespace zel::rtf
