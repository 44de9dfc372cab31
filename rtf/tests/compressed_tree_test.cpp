// The compressor's match tree: the walk's match and tie rules, the
// replacement of an equal string, and deletion, on a dictionary set up by
// hand.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "rtf/compressed_stream_tree.h"
#include "rtf/tests/compressed_test_util.h"
#include "rtf/tests/reference_compressor.h"

using zel::rtf::RtfMatchTree;
using zel::rtf::RtfTreeNode;

namespace {

constexpr LONG kNone = RtfMatchTree::kNone;
constexpr LONG kRoot = RtfMatchTree::kRoot;

class MatchTree : public testing::Test {
 protected:
  MatchTree() : block_(RtfMatchTree::kBlockSize / 2), dict_(4096 + 17, '\0') {
    tree_.Attach(block_.data(), dict_.data());
  }

  // Puts a 17-byte string (padded with '.') at a position.
  void Put(ULONG position, const char* text) {
    std::memset(dict_.data() + position, '.', 17);
    std::memcpy(dict_.data() + position, text, std::strlen(text));
  }
  ULONG Insert(ULONG position, ULONG& match) { return tree_.Insert(position, match); }
  RtfTreeNode N(ULONG i) const { return tree_.Node(i); }

  std::vector<WORD> block_;
  std::vector<BYTE> dict_;
  RtfMatchTree tree_;
};

TEST_F(MatchTree, LongestMatchAndTheFirstOfEqualLengthsWin) {
  Put(100, "mango");
  Put(200, "mangle");
  Put(300, "manic");
  ULONG match = 999;
  EXPECT_EQ(Insert(100, match), 0u);
  EXPECT_EQ(match, 999u);  // no match: left alone
  EXPECT_EQ(Insert(200, match), 4u);
  EXPECT_EQ(match, 100u);
  // "manic" shares 3 with "mango" (met first, at the top) and with
  // "mangle" (below it): the first one keeps the match.
  EXPECT_EQ(Insert(300, match), 3u);
  EXPECT_EQ(match, 100u);
  // Shape: "mangle" < "mango" goes left; "manic" > "mango" goes right.
  EXPECT_EQ(N(kRoot).child[1], 100);
  EXPECT_EQ(N(100).child[0], 200);
  EXPECT_EQ(N(100).child[1], 300);
  EXPECT_EQ(N(200).parent, 100);
  // A longer match further down replaces a shorter one met first.
  Put(400, "mangled");
  EXPECT_EQ(Insert(400, match), 6u);
  EXPECT_EQ(match, 200u);
  EXPECT_EQ(N(200).child[1], 400);
}

TEST_F(MatchTree, BytesCompareUnsigned) {
  Put(10, "a\x7F");
  Put(20, "a\x80");
  Put(30, "a\x90");
  ULONG match = 0;
  Insert(10, match);
  Insert(20, match);
  Insert(30, match);
  EXPECT_EQ(N(10).child[1], 20);
  EXPECT_EQ(N(20).child[1], 30);
}

TEST_F(MatchTree, EqualStringTakesTheOldNodesPlace) {
  Put(100, "mango");
  Put(200, "mangle");
  Put(300, "manic");
  Put(500, "mango");
  ULONG match = 0;
  Insert(100, match);
  Insert(200, match);
  Insert(300, match);
  EXPECT_EQ(Insert(500, match), 17u);
  EXPECT_EQ(match, 100u);
  EXPECT_EQ(N(kRoot).child[1], 500);
  EXPECT_EQ(N(500).child[0], 200);
  EXPECT_EQ(N(500).child[1], 300);
  EXPECT_EQ(N(500).parent, kRoot);
  EXPECT_EQ(N(200).parent, 500);
  EXPECT_EQ(N(300).parent, 500);
  EXPECT_EQ(N(100).parent, kNone);
}

TEST_F(MatchTree, DeletionOfANodeWithTwoChildrenPromotesTheSmallestGreater) {
  // m has f on the left and t on the right; t has p and w; p has r on
  // its right.
  const char* keys[] = {"m", "f", "t", "p", "w", "r"};
  ULONG match = 0;
  for (ULONG i = 0; i < 6; ++i) {
    Put(10 * (i + 1), keys[i]);
    Insert(10 * (i + 1), match);
  }
  const LONG m = 10, f = 20, t = 30, p = 40, w = 50, r = 60;
  ASSERT_EQ(N(t).child[0], p);
  ASSERT_EQ(N(p).child[1], r);
  tree_.Remove(m);
  // "p" leaves its place to its right child "r" and takes the root's.
  EXPECT_EQ(N(kRoot).child[1], p);
  EXPECT_EQ(N(p).parent, kRoot);
  EXPECT_EQ(N(p).child[0], f);
  EXPECT_EQ(N(p).child[1], t);
  EXPECT_EQ(N(t).child[0], r);
  EXPECT_EQ(N(r).parent, t);
  EXPECT_EQ(N(f).parent, p);
  EXPECT_EQ(N(t).parent, p);
  EXPECT_EQ(N(m).parent, kNone);
  // The right child itself as the smallest greater node.
  tree_.Remove(t);  // t has r (left) and w (right); smallest greater is w
  EXPECT_EQ(N(p).child[1], w);
  EXPECT_EQ(N(w).child[0], r);
  EXPECT_EQ(N(w).parent, p);
  EXPECT_EQ(N(r).parent, w);
}

TEST_F(MatchTree, DeletionOfANodeWithOneOrNoChild) {
  const char* keys[] = {"m", "f", "c", "t"};
  ULONG match = 0;
  for (ULONG i = 0; i < 4; ++i) {
    Put(10 * (i + 1), keys[i]);
    Insert(10 * (i + 1), match);
  }
  tree_.Remove(20);  // "f" has only "c"
  EXPECT_EQ(N(10).child[0], 30);
  EXPECT_EQ(N(30).parent, 10);
  tree_.Remove(40);  // a leaf
  EXPECT_EQ(N(10).child[1], kNone);
  tree_.Remove(40);  // not in the tree any more: nothing happens
  tree_.Remove(10);
  EXPECT_EQ(N(kRoot).child[1], 30);
  EXPECT_EQ(N(30).parent, kRoot);
}

TEST(MatchTreeLabels, RenumberingChangesNothing) {
  // Two trees over the same bytes; one renumbers its labels now and then.
  std::vector<BYTE> dict(4096 + 17);
  std::mt19937 gen(5);
  for (BYTE& b : dict) b = BYTE('a' + gen() % 3);
  std::vector<WORD> a(RtfMatchTree::kBlockSize / 2), b(RtfMatchTree::kBlockSize / 2);
  RtfMatchTree plain, renumbered;
  plain.Attach(a.data(), dict.data());
  renumbered.Attach(b.data(), dict.data());
  for (ULONG i = 0; i < 3000; ++i) {
    const ULONG position = (i * 37) % 4096;
    if (i >= 500) {
      plain.Remove((position + 2048) % 4096);
      renumbered.Remove((position + 2048) % 4096);
    }
    ULONG m1 = 0, m2 = 0;
    ASSERT_EQ(plain.Insert(position, m1), renumbered.Insert(position, m2)) << i;
    ASSERT_EQ(m1, m2) << i;
    if (i % 97 == 0) renumbered.Relabel();
  }
  for (ULONG i = 0; i < RtfMatchTree::kNodeCount; ++i) {
    const RtfTreeNode x = plain.Node(i), y = renumbered.Node(i);
    EXPECT_EQ(x.parent, y.parent) << i;
    EXPECT_EQ(x.child[0], y.child[0]) << i;
    EXPECT_EQ(x.child[1], y.child[1]) << i;
  }
}

TEST(MatchTreeLabels, LongInputsGiveTheFormerBytes) {
  // Long enough for the labels to be numbered afresh several times, each
  // time in another state: few symbols (many equal strings and ties),
  // copies of earlier stretches, RTF.
  std::mt19937 gen(11);
  for (const unsigned alphabet : {2u, 5u, 40u}) {
    std::string raw;
    while (raw.size() < 300000) {
      if (gen() % 4 != 0 || raw.size() < 100) {
        raw.push_back(char('a' + gen() % alphabet));
      } else {
        const size_t from = raw.size() - 1 - gen() % std::min<size_t>(raw.size() - 1, 4000);
        raw += raw.substr(from, 1 + gen() % 30);
      }
    }
    EXPECT_TRUE(rtftest::Compress(raw) == rtftest::ReferenceCompress(raw)) << alphabet << " symbols";
  }
  const std::string rtf = rtftest::SampleRtf(400000, 9);
  EXPECT_TRUE(rtftest::Compress(rtf) == rtftest::ReferenceCompress(rtf));
}

}  // namespace
