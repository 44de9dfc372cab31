// Match finder of the RTF compressor. The 17-byte comparison reads eight
// bytes at a time; the first differing byte decides both the match length
// and the branch.
#include "rtf/compressed_stream_tree.h"

#include <bit>
#include <cstring>

namespace zel::rtf {
namespace {

inline unsigned long long Load8(const BYTE* p) {
  unsigned long long v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Length of the common start of a and b, at most 17.
inline ULONG CommonLength(const BYTE* a, const BYTE* b) {
  unsigned long long x = Load8(a) ^ Load8(b);
  if (x != 0) return ULONG(std::countr_zero(x)) >> 3;
  x = Load8(a + 8) ^ Load8(b + 8);
  if (x != 0) return 8 + (ULONG(std::countr_zero(x)) >> 3);
  return a[16] == b[16] ? 17 : 16;
}

}  // namespace

void RtfMatchTree::Attach(RtfTreeNode* nodes, const BYTE* dict) {
  nodes_ = nodes;
  dict_ = dict;
  for (ULONG i = 0; i < kNodeCount; ++i) nodes_[i] = RtfTreeNode{kNone, kNone, kNone};
}

ULONG RtfMatchTree::Insert(ULONG position, ULONG& matchPos) {
  const BYTE* key = dict_ + position;
  const LONG p = LONG(position);
  LONG parent = kRoot;
  bool right = true;  // the root keeps the whole tree on its right
  LONG node = nodes_[kRoot].right;
  ULONG best = 0;
  while (node != kNone) {
    const BYTE* s = dict_ + node;
    ULONG len = CommonLength(key, s);
    if (len > best) {
      best = len;
      matchPos = ULONG(node);
    }
    if (len == 17) {
      // The new position takes the old one's place: it is nearer, and the
      // old one is gone from the window sooner.
      RtfTreeNode& old = nodes_[node];
      nodes_[p] = old;
      if (old.left != kNone) nodes_[old.left].parent = p;
      if (old.right != kNone) nodes_[old.right].parent = p;
      RtfTreeNode& up = nodes_[old.parent];
      if (up.right == node) up.right = p;
      else up.left = p;
      old = RtfTreeNode{kNone, kNone, kNone};
      return best;
    }
    parent = node;
    right = key[len] > s[len];
    node = right ? nodes_[node].right : nodes_[node].left;
  }
  nodes_[p] = RtfTreeNode{parent, kNone, kNone};
  if (right) nodes_[parent].right = p;
  else nodes_[parent].left = p;
  return best;
}

// Puts by (or none) in node's place under node's parent.
void RtfMatchTree::Replace(LONG node, LONG by) {
  LONG parent = nodes_[node].parent;
  RtfTreeNode& up = nodes_[parent];
  if (up.right == node) up.right = by;
  else up.left = by;
  if (by != kNone) nodes_[by].parent = parent;
}

void RtfMatchTree::Remove(ULONG position) {
  const LONG d = LONG(position);
  RtfTreeNode& dn = nodes_[d];
  if (dn.parent == kNone) return;
  if (dn.left == kNone) {
    Replace(d, dn.right);
  } else if (dn.right == kNone) {
    Replace(d, dn.left);
  } else {
    LONG m = dn.right;
    while (nodes_[m].left != kNone) m = nodes_[m].left;
    // Unlink the smallest node of the right subtree (it has no left child),
    // then let it take over the deleted node's parent and both children.
    Replace(m, nodes_[m].right);
    RtfTreeNode& mn = nodes_[m];
    mn.left = dn.left;
    mn.right = dn.right;
    if (mn.left != kNone) nodes_[mn.left].parent = m;
    if (mn.right != kNone) nodes_[mn.right].parent = m;
    Replace(d, m);
  }
  dn = RtfTreeNode{kNone, kNone, kNone};
}

}  // namespace zel::rtf
