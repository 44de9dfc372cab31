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
// The nodes live in a block the owner allocates (4097 nodes, node 4096 the
// root, every index -1 to start); the dictionary must hold 17 readable
// bytes from every position below 4096.
#pragma once

#include "platform/win32/types.h"

namespace zel::rtf {

struct RtfTreeNode {
  LONG parent;
  LONG left;
  LONG right;
};

class RtfMatchTree {
 public:
  static constexpr ULONG kNodeCount = 4097;
  static constexpr LONG kRoot = 4096;
  static constexpr LONG kNone = -1;

  // Uses nodes (kNodeCount entries) and dict; sets every index to -1.
  void Attach(RtfTreeNode* nodes, const BYTE* dict);
  bool Attached() const { return nodes_ != nullptr; }

  // Inserts position; returns the length of the longest match (0..17) and
  // its position in matchPos (unchanged when the length is 0).
  ULONG Insert(ULONG position, ULONG& matchPos);
  // Removes position; a position not in the tree is left alone.
  void Remove(ULONG position);

  const RtfTreeNode& Node(ULONG index) const { return nodes_[index]; }

 private:
  void Replace(LONG node, LONG by);

  RtfTreeNode* nodes_ = nullptr;
  const BYTE* dict_ = nullptr;
};

}  // namespace zel::rtf
