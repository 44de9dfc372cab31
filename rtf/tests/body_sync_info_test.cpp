// BodySyncInfo: the folding table and the fingerprint rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rtf/body_sync_info.h"
#include "rtf/crc32.h"

namespace {

// Feeds the pieces through one info and one state, as a caller reading in blocks would. The memset
// clears padding too, which the memcmp of two results relies on.
BodySyncInfo Fingerprint(const std::vector<std::string>& pieces, UINT codePage = 1252) {
  BodySyncInfo info;
  std::memset(&info, 0, sizeof info);
  BodySyncState state;
  for (const auto& p : pieces)
    AddToBodySyncInfo(info, state, codePage, std::span(reinterpret_cast<const BYTE*>(p.data()), p.size()));
  return info;
}

ULONG Crc(const std::string& s) {
  return RtfCrc32(0, reinterpret_cast<const BYTE*>(s.data()), static_cast<ULONG>(s.size()));
}

}  // namespace

// Results 0 and 1 are classes, not characters: 0 marks bytes that are ignored, 1 punctuation that
// is counted only around the text. Anything else is the folded byte itself.
TEST(BodySyncInfo, FoldingTable) {
  for (int b = 0; b <= 0x20; ++b) EXPECT_EQ(FoldSyncByte(static_cast<BYTE>(b)), 0) << b;
  EXPECT_EQ(FoldSyncByte(0x7F), 0);
  for (char b : std::string("!'.>[\\]^_`{|}~")) EXPECT_EQ(FoldSyncByte(static_cast<BYTE>(b)), 1) << b;
  EXPECT_EQ(FoldSyncByte(0xFF), 1);
  EXPECT_EQ(FoldSyncByte('a'), 'A');
  EXPECT_EQ(FoldSyncByte('z'), 'Z');
  for (int b : {int{'A'}, int{'0'}, int{','}, int{'"'}, int{'?'}, int{'<'}, int{'@'}, 0x80, 0xE9})
    EXPECT_EQ(FoldSyncByte(static_cast<BYTE>(b)), b) << b;
}

TEST(BodySyncInfo, CountsAndPrefix) {
  // The blanks vanish, ten letters and the comma make 11, and the '!' is trailing punctuation. The
  // comma folds to itself and so belongs to the text.
  const BodySyncInfo a = Fingerprint({"  Hello, world! "});
  EXPECT_EQ(a.ulCount, 11u);
  EXPECT_EQ(a.ulPrefixCount, 0u);
  EXPECT_EQ(a.ulTrailingCount, 1u);
  EXPECT_STREQ(a.szPrefix, "HELLO,WORLD");
  EXPECT_EQ(a.ulCrc, Crc("HELLO,WORLD"));

  // Split into pieces, the fingerprint is the same.
  const BodySyncInfo b = Fingerprint({"  Hel", "", "lo, wor", "ld! "});
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);

  // Before the x stand '>', three dots and a quote, which makes 5; after it a quote and two '!',
  // which makes 3.
  const BodySyncInfo c = Fingerprint({"> ... 'x' !!"});
  EXPECT_EQ(c.ulPrefixCount, 5u);
  EXPECT_EQ(c.ulTrailingCount, 3u);
  EXPECT_EQ(c.ulCount, 1u);
  EXPECT_STREQ(c.szPrefix, "X");
}

// Only the stored prefix is limited; the count and the CRC still cover all 150 bytes.
TEST(BodySyncInfo, PrefixStopsAt99Bytes) {
  const BodySyncInfo info = Fingerprint({std::string(150, 'b')});
  EXPECT_EQ(info.ulCount, 150u);
  EXPECT_EQ(std::string(info.szPrefix), std::string(99, 'B'));
  EXPECT_EQ(info.ulCrc, Crc(std::string(150, 'B')));
}

TEST(BodySyncInfo, DoubleBytePairs) {
  // 日 (93 FA) a 本 (96 7B): the trail byte 0x7B stays unfolded and counts.
  const BodySyncInfo info = Fingerprint({"\x93",
                                         "\xFA"
                                         "a\x96",
                                         "\x7B"},
                                        932);
  EXPECT_EQ(info.ulCount, 5u);
  EXPECT_EQ(info.ulTrailingCount, 0u);
  EXPECT_STREQ(info.szPrefix,
               "\x93\xFA"
               "A\x96\x7B");
  EXPECT_EQ(info.ulCrc, Crc("\x93\xFA"
                            "A\x96\x7B"));
  // In a single-byte page the same 0x7B is punctuation.
  const BodySyncInfo single = Fingerprint({"\x93\xFA"
                                           "a\x96\x7B"},
                                          1252);
  EXPECT_EQ(single.ulCount, 4u);
  EXPECT_EQ(single.ulTrailingCount, 1u);

  // A pair that does not fit into the prefix ends its collection.
  const BodySyncInfo full = Fingerprint({std::string(98, 'x') + "\x93\xFA"
                                                                "y"},
                                        932);
  EXPECT_EQ(std::string(full.szPrefix), std::string(98, 'X'));
  EXPECT_EQ(full.ulCount, 101u);
}
