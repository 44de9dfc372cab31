// The former compressor, whole: the match tree as links walked from the
// root, and the write loop over the ring dictionary. See the header.
#include "rtf/tests/reference_compressor.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rtf/compressed_stream_format.h"
#include "rtf/crc32.h"

using namespace zel::rtf;

namespace rtftest {
namespace {

// Loads the bytes so that the first one in memory is the most significant. Comparing two results
// as integers then orders them as strings, and the leading zero bits of their XOR, divided by 8,
// count the equal leading bytes: "ab..." against "ac..." gives 8 to 15 zeros, so 1.
inline std::uint64_t LoadBig8(const BYTE* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The tree of 4097 nodes (4096 the root, whose right child is the tree),
// 16-bit links, 0xFFFF for none.
class Tree {
 public:
  explicit Tree(const BYTE* dict) : links_(4097, Links{{kFree, kFree}}), parents_(4097, kFree), dict_(dict) {}

  // Links position into the tree and returns its longest match among the nodes passed on the way
  // down. The position must not be in the tree already. matchPos is left untouched when the result
  // is 0.
  ULONG Insert(ULONG position, ULONG& matchPos) {
    const BYTE* key = dict_ + position;
    const std::uint64_t k0 = LoadBig8(key);
    const WORD p = WORD(position);
    WORD parent = kRoot;
    // With an empty tree the walk ends at once, and these starting values hang the node as the
    // root's right child.
    ULONG right = 1;
    WORD node = links_[kRoot].child[1];
    ULONG best = 0, bestNode = 0;
    while (node != kFree) {
      const BYTE* s = dict_ + node;
      const std::uint64_t s0 = LoadBig8(s);
      ULONG len;
      if (k0 != s0) {
        len = ULONG(std::countl_zero(k0 ^ s0)) >> 3;
        right = k0 > s0;
      } else {
        const std::uint64_t k1 = LoadBig8(key + 8), s1 = LoadBig8(s + 8);
        if (k1 != s1) {
          len = 8 + (ULONG(std::countl_zero(k1 ^ s1)) >> 3);
          right = k1 > s1;
        } else if (key[16] != s[16]) {
          len = 16;
          right = key[16] > s[16];
        } else {
          // All 17 equal: the new position takes the old one's place.
          links_[p] = links_[node];
          // SlotOf below still needs the old node's parent, so that is cleared last. Once cleared,
          // a later Remove of the old position does nothing.
          parents_[p] = parents_[node];
          if (links_[p].child[0] != kFree) parents_[links_[p].child[0]] = p;
          if (links_[p].child[1] != kFree) parents_[links_[p].child[1]] = p;
          SlotOf(node) = p;
          links_[node] = Links{{kFree, kFree}};
          parents_[node] = kFree;
          matchPos = node;
          return 17;
        }
      }
      // Strictly longer only: on equal lengths the node met first stays.
      if (len > best) best = len, bestNode = node;
      parent = node;
      node = links_[node].child[right];
    }
    links_[p] = Links{{kFree, kFree}};
    parents_[p] = parent;
    links_[parent].child[right] = p;
    if (best > 0) matchPos = bestNode;
    return best;
  }

  void Remove(ULONG position) {
    const WORD d = WORD(position);
    if (parents_[d] == kFree) return;
    Links& dn = links_[d];
    if (dn.child[0] == kFree) {
      Replace(d, dn.child[1]);
    } else if (dn.child[1] == kFree) {
      Replace(d, dn.child[0]);
    } else {
      // The leftmost node of the right subtree is the next larger string, so it can take the
      // removed node's place without breaking the order.
      WORD m = dn.child[1];
      while (links_[m].child[0] != kFree) m = links_[m].child[0];
      // dn is a reference, so if m is the direct right child this also updates dn.child[1],
      // possibly to kFree. The copy into m must come after it, or m would become its own child.
      Replace(m, links_[m].child[1]);
      links_[m] = dn;
      parents_[dn.child[0]] = m;
      if (dn.child[1] != kFree) parents_[dn.child[1]] = m;
      Replace(d, m);
    }
    dn = Links{{kFree, kFree}};
    parents_[d] = kFree;
  }

 private:
  static constexpr WORD kFree = 0xFFFF;
  static constexpr WORD kRoot = 4096;
  struct Links {
    WORD child[2];
  };
  // The node must be linked, since its parent is used as an index.
  WORD& SlotOf(WORD node) {
    Links& up = links_[parents_[node]];
    return up.child[up.child[1] == node];
  }
  void Replace(WORD node, WORD by) {
    SlotOf(node) = by;
    if (by != kFree) parents_[by] = parents_[node];
  }

  std::vector<Links> links_;
  // kFree here marks a position that is not in the tree.
  std::vector<WORD> parents_;
  const BYTE* dict_;
};

// Tokens gathered into runs of a control byte and up to eight tokens.
class Runs {
 public:
  void Token(bool reference, ULONG position, ULONG length, BYTE literal) {
    // Each token enters at bit 7 and moves down, so the first of eight ends in bit 0. A literal, a
    // reference and six literals give 0x02.
    control_ = BYTE(control_ >> 1);
    if (reference) {
      control_ |= 0x80;
      const WORD v = EncodeReference(position, length);
      tokens_.push_back(char(v >> 8));
      tokens_.push_back(char(v));
    } else {
      tokens_.push_back(char(literal));
    }
    if (++count_ == 8) Flush();
  }
  std::string Finish() {
    if (count_ > 0) Flush();
    return std::move(data_);
  }

 private:
  void Flush() {
    // A short run still needs its remaining shifts: a lone reference goes from 0x80 to 0x01.
    if (count_ < 8) control_ = BYTE(control_ >> (8 - count_));
    data_.push_back(char(control_));
    data_ += tokens_;
    tokens_.clear();
    control_ = 0;
    count_ = 0;
  }
  std::string data_, tokens_;
  BYTE control_ = 0;
  int count_ = 0;
};

}  // namespace

std::string ReferenceCompress(std::string_view input) {
  std::vector<BYTE> dict(kRtfDictionarySize + kRtfMaxMatch, 0);
  std::memcpy(dict.data(), kRtfPrefix.data(), kRtfPrefixSize);
  const auto* in = reinterpret_cast<const BYTE*>(input.data());
  const ULONG count = ULONG(input.size());
  ULONG wpos = kRtfPrefixSize, la = 0, used = 0;
  while (la < kRtfMaxMatch && used < count) dict[wpos + la++] = in[used++];
  std::memcpy(dict.data() + kRtfDictionarySize, dict.data(), kRtfMaxMatch);

  Tree tree(dict.data());
  ULONG matchPos = 0;
  // The lookahead is loaded first because the strings at the last prefix positions run on into it.
  for (ULONG p = 0; p < wpos; ++p) tree.Insert(p, matchPos);
  ULONG matchLen = tree.Insert(wpos, matchPos);

  Runs runs;
  // Bytes of the current token still to step over; the loop moves one byte at a time so that
  // positions inside a match are inserted too.
  ULONG adv = 0;
  for (;;) {
    if (adv == 0) {
      if (la == 0) break;
      // A match may run past the end of the input into leftover ring bytes, so it is cut to the
      // lookahead.
      const ULONG len = std::min(matchLen, la);
      if (len >= kRtfMinMatch) {
        runs.Token(true, matchPos, len, 0);
        adv = len;
      } else {
        runs.Token(false, 0, 0, dict[wpos]);
        adv = 1;
      }
    }
    // The byte 17 ahead (in the mirror past the end of the ring) is the
    // next input byte.
    const ULONG ahead = wpos + kRtfMaxMatch;
    // Positions whose strings contain the byte about to change must leave before the next Insert.
    // The 16 before this one went in earlier steps. At wpos 4090, ahead is 4107 and position 11 is
    // removed.
    tree.Remove(ahead & kRtfDictionaryMask);
    if (used < count)
      dict[ahead] = in[used++];
    else
      --la;
    // Bytes written beyond the ring's end reached only the mirror, so they are copied to the front
    // on wrapping.
    if (++wpos == kRtfDictionarySize) {
      wpos = 0;
      std::memcpy(dict.data(), dict.data() + kRtfDictionarySize, kRtfMaxMatch);
    }
    if (la > 0) matchLen = tree.Insert(wpos, matchPos);
    --adv;
  }
  // A reference to the write position itself marks the end; empty input yields just this token.
  runs.Token(true, wpos, kRtfMinMatch, 0);  // the end reference
  const std::string data = runs.Finish();
  // The CRC covers the compressed data, end reference included, not the input.
  const auto header =
      FormatRtfHeader(RtfHeader{ULONG(data.size()) + kRtfHeaderSizeBias, count, kRtfMagicCompressed,
                                RtfCrc32(0, reinterpret_cast<const BYTE*>(data.data()), ULONG(data.size()))});
  return std::string(reinterpret_cast<const char*>(header.data()), header.size()) + data;
}

}  // namespace rtftest
