// The compressor's match finder: the binary search tree over the 4096
// dictionary positions, keyed by the 17 bytes that start at each position.
//
// Insert reports what a walk from the root would find: the longest match
// met on the way, and on equal lengths the node met first. A node whose 17
// bytes equal the new ones is replaced by the new position. Remove is the
// usual deletion (one child moves up; two children: the smallest node of
// the right subtree takes the place). The rules fix the tree's shape, and
// with it the compressed bytes, for a given input.
//
// The tree is not kept as links. Leaves go in at the bottom and the two
// deletion rules only move nodes up, so the tree is always the one search
// tree in which every node is older than the nodes below it, ages being
// labels from a counter: each new leaf gets the newest, and a node that
// takes another's place takes its label. So all that is kept is the list
// of nodes in key order, with the length of the common start of each pair
// of neighbours, and a label per node:
// - A node has both children exactly when both its neighbours are newer;
//   then the next node in key order is the one that takes its place, and
//   its label.
// - The longest match is with one of the new key's neighbours, and the
//   node met first among equally long matches is the oldest of the run of
//   nodes around the key that share that many bytes.
// - The neighbours are found by stepping along the list from a nearby node.
//   The common lengths tell on which side of the key each next node lies;
//   the key is read only when a node shares exactly as much as the key.
//   Nearby nodes: one past each of the previous key's neighbours (the key
//   one position on shares all but the first byte of what the previous key
//   shared with them, and lies on the same side, so that is known without
//   reading); only when those share little, the last position whose first
//   3 bytes hashed alike, or the last one with the same first byte.
//
// Node() rebuilds the tree view from the labels, for the tests.
//
// The state lives in a block the owner allocates (kBlockSize bytes). The
// strings are read from a window the owner fills: by default the
// dictionary itself (17 readable bytes from every position below 4096);
// after At(index), a linear buffer in which index holds the current write
// position and the 4095 bytes before it the positions behind it, so that
// position q starts at index - ((index - q) mod 4096). The compressor
// keeps its input that way, written ahead in blocks rather than a byte at
// a time into the ring, which the next loads would have to wait for.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/win32/types.h"

namespace zel::rtf {

// One node as the tests see it: indexes, -1 for none. child[0] is the left
// (smaller) child, child[1] the right (greater) one.
struct RtfTreeNode {
  LONG child[2];
  LONG parent;
};

class RtfMatchTree {
 public:
  static constexpr ULONG kNodeCount = 4097;
  static constexpr LONG kRoot = 4096;
  static constexpr LONG kNone = -1;

  // A node's neighbours in key order (side 0 smaller, 1 greater), the
  // length of the common start with each, and its label (0: not in the
  // tree). One 8-byte record, so that a step to a node and the look at
  // its age touch one place. The lengths are not BYTEs: a store through a
  // char type may alias anything, and the compiler would load the tree's
  // fields afresh after each.
  struct Links {
    WORD side[2];
    char8_t common[2];
    WORD label;
  };
  static constexpr ULONG kHashBits = 12;
  // The nodes (4096 is both ends of the list) and one never in it; the
  // hash heads and the heads per first byte.
  static constexpr ULONG kHeads = (1u << kHashBits) + 256;
  static constexpr ULONG kBlockSize = (kNodeCount + 1) * sizeof(Links) + kHeads * sizeof(WORD);

  // How much of the match the caller uses: its position always, only when
  // it makes a reference (2 bytes or more), or never. The length is always
  // exact; a position not asked for may name another node of that length.
  enum class Use { kAlways, kReference, kNever };

  // Uses block (kBlockSize bytes, suitably aligned for ULONG) and the
  // window; no position is in the tree afterwards. With empty false the
  // block is left as it is, for an owner that fills it by CopyFrom before
  // any other use.
  void Attach(void* block, const BYTE* window, bool empty = true);
  // Takes over what another attached tree holds, keeping its own block
  // and window (whose strings must be the same at the positions held).
  void CopyFrom(const RtfMatchTree& other);
  bool Attached() const { return links_ != nullptr; }
  // The window index of the current write position (see above).
  void At(ULONG index) {
    write_ = index;
    end_ = window_ + index;
  }

  // Inserts position; returns the length of the longest match (0..17) and
  // its position in matchPos (unchanged when the length is 0).
  ULONG Insert(ULONG position, ULONG& matchPos, Use use = Use::kAlways) {
    switch (use) {
      case Use::kAlways:
        return Insert<Use::kAlways>(position, matchPos);
      case Use::kReference:
        return Insert<Use::kReference>(position, matchPos);
      case Use::kNever:
        break;
    }
    return Insert<Use::kNever>(position, matchPos);
  }
  // The same with the use fixed; with kNever nothing is reported.
  template <Use kUse>
  [[gnu::always_inline]] ULONG Insert(ULONG position, ULONG& matchPos);
  // Removes position; a position not in the tree is left alone.
  void Remove(ULONG position);

  // The tree as links, derived from the list and the labels (slow).
  RtfTreeNode Node(ULONG index) const;
  // Numbers the labels afresh from 1, keeping their order; done by itself
  // before the counter runs out.
  void Relabel();

 private:
  static constexpr WORD kEnd = WORD(kRoot);
  static constexpr WORD kDead = WORD(kNodeCount);
  static constexpr ULONG kMask = 4095;
  // Labels are 16 bits; they are numbered afresh before the counter
  // passes this.
  static constexpr ULONG kClockEnd = 0xFFFF;
  // The hash heads are looked at only when the nodes one past the last
  // key's neighbours share fewer bytes than this: they nearly always lie
  // a step or two from the new key, and the look costs more than it saves.
  static constexpr ULONG kHashedBelow = 3;

  // The 17 bytes of a key: the first 8 as a big-endian number (for the
  // hashes, and the order), the first 16 as a vector where there are
  // vectors, and the last one.
  struct Key {
    std::uint64_t head;
#if defined(__SSE2__)
    __m128i start;
#else
    std::uint64_t middle;
#endif
    BYTE last;
  };
  static std::uint64_t LoadBig8(const BYTE* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  // Where the string of position q starts; any q gives a readable place.
  const BYTE* KeyPtr(ULONG q) const { return end_ - ((write_ - q) & kMask); }
  Key KeyAt(ULONG position) const {
    const BYTE* p = KeyPtr(position);
#if defined(__SSE2__)
    return Key{LoadBig8(p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), p[16]};
#else
    return Key{LoadBig8(p), LoadBig8(p + 8), p[16]};
#endif
  }
  // Length of the common start of key and the string at node (0..17); in
  // greater, 1 when key sorts after it.
  ULONG Common(const Key& key, WORD node, ULONG& greater) const;
  // Hash head of the first 3 bytes, from the key's first word.
  static ULONG Hash3(std::uint64_t head) { return (ULONG(head >> 40) * 2654435761u) >> (32 - kHashBits); }
  void SetHeads(std::uint64_t head, WORD position) {
    heads_[Hash3(head)] = position;
    firsts_[head >> 56] = position;
  }
  bool Live(WORD node) const { return links_[node].label != 0; }

  // When the nodes nearby share less than 3 bytes: the last position with
  // the same first byte, else any node (cur becomes kEnd for an empty
  // list). Returns the common length of the best one.
  ULONG StartShort(const Key& key, WORD position, WORD& cur, ULONG curLen, ULONG& dir) const;
  ULONG InsertEqual(WORD position, WORD node, ULONG& matchPos);
  WORD OldestSharing(WORD below, WORD above, ULONG lenBelow, ULONG lenAbove, ULONG len) const;
  // The places to start from for the next position, from the new key's
  // neighbours: near, which shares dir's side and nearLen with it, and far
  // on the other side. Which of the two is tried first (the one sharing
  // more) is settled here, not where the choice would wait for the check
  // that it is still in the tree.
  void Remember(WORD position, WORD near, WORD far, ULONG nearLen, ULONG farLen, ULONG dir) {
    last_ = position;
    const bool fromFar = farLen > nearLen;
    near_ = fromFar ? far : near;
    nearLen_ = fromFar ? farLen : nearLen;
    nearDir_ = dir ^ ULONG(fromFar);
    other_ = fromFar ? near : far;
    otherLen_ = fromFar ? nearLen : farLen;
  }

  Links* links_ = nullptr;
  WORD* heads_ = nullptr;   // last position inserted per hash of the first 3 bytes
  WORD* firsts_ = nullptr;  // last position inserted per first byte
  ULONG clock_ = 0;         // the newest label given (below kClockEnd)
  const BYTE* window_ = nullptr;
  const BYTE* end_ = nullptr;  // window_ + write_
  ULONG write_ = 0;
  // The last position inserted; its neighbours and the length they share
  // with it: the one sharing more, with the side the next key lies on (1:
  // above it), and the other. One past each shares one byte less with the
  // next position.
  WORD last_ = kDead;
  WORD near_ = kEnd;
  WORD other_ = kEnd;
  ULONG nearLen_ = 0;
  ULONG otherLen_ = 0;
  ULONG nearDir_ = 1;
};

inline ULONG RtfMatchTree::Common(const Key& key, WORD node, ULONG& greater) const {
  const BYTE* s = KeyPtr(node);
#if defined(__SSE2__)
  // One compare of the first 16 bytes gives the length; where the first
  // difference lies, the key's byte is the greater one exactly when it is
  // the maximum of the two.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const ULONG equal = ULONG(_mm_movemask_epi8(_mm_cmpeq_epi8(key.start, v)));
  if (equal == 0xFFFF) [[unlikely]] {
    greater = key.last > s[16];
    return 16 + ULONG(key.last == s[16]);
  }
  const ULONG atLeast = ULONG(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(key.start, v), key.start)));
  const ULONG len = ULONG(__builtin_ctz(~equal));
  greater = (atLeast >> len) & 1;
  return len;
#else
  const std::uint64_t s0 = LoadBig8(s), s1 = LoadBig8(s + 8);
  const std::uint64_t x0 = key.head ^ s0, x1 = key.middle ^ s1;
  if ((x0 | x1) == 0) [[unlikely]] {
    greater = key.last > s[16];
    return 16 + ULONG(key.last == s[16]);
  }
  // The first word that differs decides both the length and the order;
  // chosen by masks, as which one it is cannot be foreseen.
  const bool z0 = x0 == 0;
  const std::uint64_t m = std::uint64_t(0) - std::uint64_t(z0);
  const std::uint64_t x = (x0 & ~m) | (x1 & m);
  greater = ((key.head & ~m) | (key.middle & m)) > ((s0 & ~m) | (s1 & m));
  return (ULONG(z0) << 3) + (ULONG(__builtin_clzll(x)) >> 3);
#endif
}

template <RtfMatchTree::Use kUse>
[[gnu::always_inline]] inline ULONG RtfMatchTree::Insert(ULONG position, ULONG& matchPos) {
  // Stores through these never touch the tree's own fields.
  Links* __restrict const links = links_;
  const WORD p = WORD(position);
  const Key key = KeyAt(position);

  // Start from the node one past the last key's neighbour that shares
  // more (when this is the position after it), whose common length is
  // known, or past the other one; when those share little, from the last
  // position whose first 3 bytes hashed alike, or the one per first byte.
  // (Where the walk starts changes its length, never its end.)
  const bool follows = p == ((last_ + 1) & kMask);
  // curLen is one less than what the neighbour shared: ~0 when nothing.
  WORD cur = WORD((near_ + 1) & kMask);
  ULONG curLen = nearLen_ - 1;
  ULONG dir = nearDir_;  // 1: cur sorts below the key, so go up
  if (!follows || links[cur].label == 0) [[unlikely]] {
    const WORD other = WORD((other_ + 1) & kMask);
    const bool live = follows && links[other].label != 0;
    cur = live ? other : kDead;
    curLen = live ? otherLen_ - 1 : 0;
    dir ^= 1;
  }
  if (curLen + 1 <= kHashedBelow) [[unlikely]] {
    // Sharing nothing tells nothing of the order one position on.
    cur = curLen + 1 == 0 ? kDead : cur;
    curLen = curLen + 1 == 0 ? 0 : curLen;
    const WORD hashed = heads_[Hash3(key.head)];
    ULONG hashedGreater = 0;
    const ULONG lh = links[hashed].label != 0 ? Common(key, hashed, hashedGreater) : 0;
    const bool fromHashed = lh > curLen;
    cur = fromHashed ? hashed : cur;
    curLen = fromHashed ? lh : curLen;
    dir = fromHashed ? hashedGreater : dir;
  }
  if (curLen < 3) [[unlikely]]
    curLen = StartShort(key, p, cur, curLen, dir);
  if (curLen == 17) [[unlikely]]
    return InsertEqual(p, cur, matchPos);

  // Step along the list towards the key. cur shares curLen bytes with it;
  // a next node sharing less with cur lies on the key's other side, and
  // only a node that shares at least as much is read.
  WORD far = kEnd;
  ULONG farLen = 0;
  if (cur != kEnd) {
    for (;;) {
      const WORD next = links[cur].side[dir];
      const ULONG nextCommon = links[cur].common[dir];
      if (nextCommon < curLen) [[likely]] {
        far = next, farLen = nextCommon;
        break;
      }
      if (next == kEnd) break;  // only when nothing is shared
      ULONG greater;
      const ULONG l = Common(key, next, greater);
      if (l == 17) [[unlikely]]
        return InsertEqual(p, next, matchPos);
      if (greater != dir) {
        far = next, farLen = l;
        break;
      }
      curLen = l;
      cur = next;
    }
  }
  // cur lies on dir's side of the new node, far on the other.
  Links& node = links[p];
  node.side[dir ^ 1] = cur;
  node.common[dir ^ 1] = char8_t(curLen);
  node.side[dir] = far;
  node.common[dir] = char8_t(farLen);
  links[cur].side[dir] = p;
  links[cur].common[dir] = char8_t(curLen);
  links[far].side[dir ^ 1] = p;
  links[far].common[dir ^ 1] = char8_t(farLen);
  if (clock_ == kClockEnd) [[unlikely]]
    Relabel();
  node.label = WORD(++clock_);
  Remember(p, cur, far, curLen, farLen, dir);
  SetHeads(key.head, p);

  if constexpr (kUse == Use::kNever) return 0;
  // The new node's record holds its neighbours in order: read back, they
  // need no choice on the side the walk came from.
  const WORD below = node.side[0], above = node.side[1];
  const ULONG lenBelow = node.common[0], lenAbove = node.common[1];
  // The side of the longer match (below on equal lengths), as an index.
  const ULONG wins = ULONG(lenBelow < lenAbove);
  const ULONG len = std::max(lenBelow, lenAbove);
  if (len == 0) return 0;
  matchPos = node.side[wins];
  if (kUse == Use::kReference && len < 2) return len;
  // The node met first among those sharing len bytes: when only the
  // nearer neighbour does and the node behind it does not, that one.
  if (lenBelow != lenAbove && links[matchPos].common[wins] < len) return len;
  matchPos = OldestSharing(below, above, lenBelow, lenAbove, len);
  return len;
}

inline void RtfMatchTree::Remove(ULONG position) {
  // Stores through these never touch the tree's own fields.
  Links* __restrict const links = links_;
  const WORD d = WORD(position);
  const ULONG label = links[d].label;
  if (label == 0) [[unlikely]]
    return;
  const WORD lo = links[d].side[0], hi = links[d].side[1];
  // Both children: both neighbours are newer (the ends count as oldest).
  // Then the next node takes the place, and the label.
  const bool two = (links[lo].label > label) & (links[hi].label > label);
  links[hi].label = WORD(two ? label : links[hi].label);
  links[d].label = 0;
  // The neighbours share what each shared with d, whichever is less.
  const char8_t joined = std::min(links[d].common[0], links[d].common[1]);
  links[lo].side[1] = hi;
  links[lo].common[1] = joined;
  links[hi].side[0] = lo;
  links[hi].common[0] = joined;
}

}  // namespace zel::rtf
