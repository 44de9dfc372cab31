// The compressor's match finder: a binary search tree over the 4096
// dictionary positions, keyed by the 17 bytes that start at each position.
//
// Insert walks from the root once per position and reports the longest
// match met on the way (on equal lengths the node met first wins); a node
// whose 17 bytes equal the new ones is replaced by the new position. Remove
// is the usual deletion (one child moves up; two children: the smallest
// node of the right subtree takes the place). The rules fix the tree's
// shape, and with it the compressed bytes, for a given input.
//
// The links live in a block the owner allocates (kBlockSize bytes, for
// 4097 nodes, node 4096 the root). They are kept as 16-bit indexes, the
// children apart from the parents, so that what the walk touches stays in
// the first-level cache. The dictionary must hold 17 readable bytes from
// every position below 4096.
#pragma once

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

  struct Links {
    WORD child[2];
  };
  static constexpr ULONG kBlockSize = kNodeCount * (sizeof(Links) + sizeof(WORD));

  // Uses block (kBlockSize bytes, suitably aligned for WORD) and dict; no
  // position is in the tree afterwards.
  void Attach(void* block, const BYTE* dict);
  bool Attached() const { return links_ != nullptr; }

  // Inserts position; returns the length of the longest match (0..17) and
  // its position in matchPos (unchanged when the length is 0).
  ULONG Insert(ULONG position, ULONG& matchPos);
  // Removes position; a position not in the tree is left alone.
  void Remove(ULONG position);

  RtfTreeNode Node(ULONG index) const;

 private:
  static constexpr WORD kFree = 0xFFFF;

  // The slot in node's parent that points at node.
  WORD& SlotOf(WORD node) {
    Links& up = links_[parents_[node]];
    return up.child[up.child[1] == node];
  }
  void Replace(WORD node, WORD by);

  Links* links_ = nullptr;
  WORD* parents_ = nullptr;
  const BYTE* dict_ = nullptr;
};

}  // namespace zel::rtf
