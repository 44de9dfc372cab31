// Body change detection and the RTF merge: the old text found in a changed
// body, the RTF kept, extended with leading and trailing text, or dropped.
#include "rtf/rtf_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtf/tests/body_sync_test_util.h"

namespace {

using rtftest::Compress;
using rtftest::Decompress;
using synctest::AddAttachment;
using synctest::Crc;
using synctest::GetBytes;
using synctest::GetLong;
using synctest::LargeThreshold;
using synctest::NewMessage;
using synctest::RtfToText;
using synctest::SetBytes;
using synctest::SetLong;
using synctest::Stored;
using zel::mapi::ComPtr;

const std::string kOld =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\pard\\plain\\f0\\fs20 Hello\\par}";

// A message whose RTF is rtf (stored, so that its bytes can be read back
// as they are) and whose body and fingerprint come from it; then the body
// is replaced by body and the body-changed synchronisation runs.
struct Merged {
  ComPtr<IMessage> message;
  HRESULT hr = S_OK;
  BOOL updated = FALSE;
  std::optional<std::string> rtf;  // the RTF afterwards, decompressed
};

Merged SyncChangedBody(const std::string& rtf, const std::string& body, UINT codePage = 1252,
                       std::vector<LONG> attachments = {}) {
  Merged r;
  r.message = NewMessage();
  IMessage* m = r.message.get();
  SetBytes(m, PR_RTF_COMPRESSED, Compress(rtf));
  if (!attachments.empty()) {
    SetLong(m, PR_HASATTACH, TRUE);
    for (LONG p : attachments) AddAttachment(m, p);
  }
  EXPECT_EQ(HrSyncBodyAndRtfCodePage(m, SYNC_RTF_CHANGED, nullptr, codePage), S_OK);
  SetBytes(m, PR_BODY, body);
  r.hr = HrSyncBodyAndRtfCodePage(m, SYNC_BODY_CHANGED, &r.updated, codePage);
  if (auto bytes = GetBytes(m, PR_RTF_COMPRESSED)) r.rtf = Decompress(*bytes).bytes;
  return r;
}

TEST(RtfMerge, IgnorableChangesOnlyMarkInSync) {
  const auto r = SyncChangedBody(kOld, "  Hello\r\n\r\n  ");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_FALSE(r.updated);
  EXPECT_EQ(r.rtf, kOld);
  EXPECT_EQ(GetLong(r.message.get(), PR_RTF_IN_SYNC), 1);
  EXPECT_EQ(GetBytes(r.message.get(), PR_RTF_SYNC_BODY_TAG), "HELLO");
}

TEST(RtfMerge, LeadingTextBecomesAParagraphGroupInTheBodyFont) {
  const auto r = SyncChangedBody(kOld, "New line\r\nHello\r\n");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_TRUE(r.updated);
  // The old table's f0 is the body font already: no entry is added.
  EXPECT_EQ(r.rtf,
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\pard\\plain\\f0\\fs20\r\n"
            "{\\pard\\plain\\f0\\fs20 New line\\par}\r\nHello\\par}");
  IMessage* m = r.message.get();
  EXPECT_EQ(GetLong(m, PR_RTF_IN_SYNC), 1);
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_BODY_CRC), LONG(Crc("NEWLINEHELLO")));
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_BODY_COUNT), 12);
  EXPECT_EQ(GetBytes(m, PR_RTF_SYNC_BODY_TAG), "NEWLINEHELLO");
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_PREFIX_COUNT), 0);
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_TRAILING_COUNT), 0);
  EXPECT_EQ(GetBytes(m, PR_RTF_SYNC_COPY), std::nullopt);
}

TEST(RtfMerge, TrailingTextBecomesTheLastParagraph) {
  const auto r = SyncChangedBody(kOld, "Hello\r\nBye now.\r\n");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.rtf,
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\pard\\plain\\f0\\fs20 Hello\\par\r\n"
            "\\pard\\plain\\f0\\fs20 Bye now.\\par \r\n\\par\r\n}");
  IMessage* m = r.message.get();
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_BODY_CRC), LONG(Crc("HELLOBYENOW")));
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_BODY_COUNT), 11);
  EXPECT_EQ(GetBytes(m, PR_RTF_SYNC_BODY_TAG), "HELLO");
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_TRAILING_COUNT), 1);  // the new ending's "."

  // The stored fingerprint is the one the new RTF's text gives.
  const LONG crc = *GetLong(m, PR_RTF_SYNC_BODY_CRC);
  ASSERT_EQ(HrSyncBodyAndRtf(m, SYNC_RTF_CHANGED, nullptr), S_OK);
  EXPECT_EQ(GetBytes(m, PR_BODY), "Hello\r\nBye now.\r\n\r\n");
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_BODY_CRC), crc);
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_TRAILING_COUNT), 1);
}

TEST(RtfMerge, ChangedOldTextDropsTheRtf) {
  for (const char* body : {"Hallo\r\n", "Hell", "", "Help Hell"}) {
    const auto r = SyncChangedBody(kOld, body);
    EXPECT_EQ(r.hr, S_OK) << body;
    EXPECT_TRUE(r.updated) << body;
    EXPECT_EQ(r.rtf, std::nullopt) << body;
    IMessage* m = r.message.get();
    EXPECT_EQ(GetLong(m, PR_RTF_IN_SYNC), 0) << body;
    EXPECT_EQ(GetLong(m, PR_RTF_SYNC_BODY_CRC), std::nullopt) << body;
    EXPECT_EQ(GetBytes(m, PR_RTF_SYNC_BODY_TAG), std::nullopt) << body;
    EXPECT_EQ(GetBytes(m, PR_BODY), body) << body;
  }
}

TEST(RtfMerge, OldTextBeyondTheFirstBlockIsNotFound) {
  LargeThreshold small(1000);
  const auto r = SyncChangedBody(kOld, std::string(8300, 'x') + " Hello");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.rtf, std::nullopt);
  EXPECT_EQ(GetLong(r.message.get(), PR_RTF_IN_SYNC), 0);
}

TEST(RtfMerge, MissingFingerprintDropsTheRtf) {
  auto m = NewMessage();
  SetBytes(m.get(), PR_RTF_COMPRESSED, Compress(kOld));
  SetBytes(m.get(), PR_BODY, "Hello");
  BOOL updated = FALSE;
  ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_BODY_CHANGED, &updated), S_OK);
  EXPECT_TRUE(updated);
  EXPECT_EQ(GetBytes(m.get(), PR_RTF_COMPRESSED), std::nullopt);
  EXPECT_EQ(GetLong(m.get(), PR_RTF_IN_SYNC), 0);

  // A tag without its CRC and count cannot be recognised either.
  auto n = NewMessage();
  SetBytes(n.get(), PR_RTF_COMPRESSED, Compress(kOld));
  SetBytes(n.get(), PR_BODY, "Hello");
  ASSERT_EQ(HrSetSyncProps(n.get(), TRUE, 0, 0, "HELLO", -1, -1, FALSE), S_OK);
  SizedSPropTagArray(1, crcOnly) = {1, {PR_RTF_SYNC_BODY_CRC}};
  ASSERT_EQ(n->DeleteProps(LPSPropTagArrayOf(crcOnly), nullptr), S_OK);
  ASSERT_EQ(HrSyncBodyAndRtf(n.get(), SYNC_BODY_CHANGED, nullptr), S_OK);
  EXPECT_EQ(GetBytes(n.get(), PR_RTF_COMPRESSED), std::nullopt);
}

TEST(RtfMerge, BodyFontEntryIsAddedWhenTheTableLacksIt) {
  const auto r = SyncChangedBody("{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times;}{\\f3\\fswiss Helv;}}\\f0 Hello\\par}",
                                 "Hi\r\nHello");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.rtf,
            "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times;}{\\f3\\fswiss Helv;}{\\f4\\fswiss\\fcharset0 Arial;}}\\f0\r\n"
            "{\\pard\\plain\\f4\\fs20 Hi\\par}\r\nHello\\par}");
}

TEST(RtfMerge, BodyFontOfTheTextToRtfHeaderIsReused) {
  // RTF made from text in each code page names the body font f2; merging
  // text in the same page finds that entry, whatever its delimiters.
  for (UINT codePage : {1252u, 1251u, 932u, 949u}) {
    const auto r = SyncChangedBody(synctest::TextToRtf("Old text", codePage), "New\r\nOld text", codePage);
    EXPECT_EQ(r.hr, S_OK) << codePage;
    ASSERT_TRUE(r.rtf) << codePage;
    EXPECT_NE(r.rtf->find("{\\pard\\plain\\f2\\fs20 New\\par}"), std::string::npos) << codePage << *r.rtf;
    EXPECT_EQ(r.rtf->find("{\\f3"), std::string::npos) << codePage;
  }
}

TEST(RtfMerge, OldTokensAreWrittenBack) {
  // A backslash before a line end is a paragraph mark; \bin data is copied
  // as it stands; an escaped brace stays escaped; a page without a font
  // table gets no font number.
  const auto r = SyncChangedBody("{\\rtf1 A\\\nB{\\pict\\bin3 x}z}\\{C}", "New\r\nA\r\nB{C");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.rtf, "{\\rtf1\r\n{\\pard\\plain\\fs20 New\\par}\r\nA\\par B{\\pict\\bin3 x}z}\\{C}");
  EXPECT_EQ(RtfToText(Compress(*r.rtf)).text, "New\r\nA\r\nB{C");
}

TEST(RtfMerge, PlaceholdersFollowTheAttachments) {
  const std::string rtf = "{\\rtf1 Hello \\objattph  x}";
  auto count = [](const std::string& s) {
    size_t n = 0;
    for (size_t at = s.find("\\objattph"); at != std::string::npos; at = s.find("\\objattph", at + 1)) ++n;
    return n;
  };
  // One attachment: the old placeholder keeps its slot.
  auto one = SyncChangedBody(rtf, "Hi\r\nHello  x", 1252, {0});
  EXPECT_EQ(one.hr, S_OK);
  ASSERT_TRUE(one.rtf);
  EXPECT_EQ(count(*one.rtf), 1u);
  // Two visible attachments and one placeholder: the second gets one at the end.
  auto two = NewMessage();
  SetBytes(two.get(), PR_RTF_COMPRESSED, Compress(rtf));
  ASSERT_EQ(HrSyncBodyAndRtf(two.get(), SYNC_RTF_CHANGED, nullptr), S_OK);
  SetLong(two.get(), PR_HASATTACH, TRUE);
  AddAttachment(two.get(), 3);
  AddAttachment(two.get(), 20);
  SetBytes(two.get(), PR_BODY, "Hi\r\nHello  x");
  ASSERT_EQ(HrSyncBodyAndRtf(two.get(), SYNC_BODY_CHANGED, nullptr), S_OK);
  const std::string twoRtf = Decompress(*GetBytes(two.get(), PR_RTF_COMPRESSED)).bytes;
  EXPECT_EQ(count(twoRtf), 2u);
  EXPECT_NE(twoRtf.find("\\objattph   }"), std::string::npos) << twoRtf;
  // None: the old placeholder is dropped.
  auto none = SyncChangedBody(rtf, "Hi\r\nHello  x");
  ASSERT_TRUE(none.rtf);
  EXPECT_EQ(count(*none.rtf), 0u);
  // Rendering positions are not changed by a merge.
  EXPECT_EQ(synctest::AttachmentPosition(one.message.get(), 0), 6);
}

TEST(RtfMerge, FailedMergeKeepsTheOldRtf) {
  // The fingerprint matches, but the RTF fails its CRC check at the end.
  auto m = NewMessage();
  std::string bad = Compress(kOld);
  bad[12] ^= 0x01;
  SetBytes(m.get(), PR_RTF_COMPRESSED, bad);
  ASSERT_EQ(HrSetSyncProps(m.get(), TRUE, Crc("HELLO"), 5, "HELLO", 0, 0, FALSE), S_OK);
  SetBytes(m.get(), PR_BODY, "New\r\nHello");
  EXPECT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_BODY_CHANGED, nullptr), MAPI_E_CORRUPT_DATA);
  EXPECT_EQ(GetBytes(m.get(), PR_RTF_COMPRESSED), bad);
  EXPECT_EQ(GetBytes(m.get(), PR_RTF_SYNC_BODY_TAG), "HELLO");
  EXPECT_EQ(GetBytes(m.get(), PR_RTF_SYNC_COPY), std::nullopt);
}

TEST(RtfMerge, LargeBodyAndRtfMergeThroughTheScratchCopy) {
  LargeThreshold small(1000);
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "Line " + std::to_string(i) + " of the old body.\r\n";
  const auto r = SyncChangedBody(synctest::TextToRtf(text, 1252), "Top line\r\n" + text + "-- \r\nSignature\r\n");
  EXPECT_EQ(r.hr, S_OK);
  ASSERT_TRUE(r.rtf);
  IMessage* m = r.message.get();
  EXPECT_EQ(GetBytes(m, PR_RTF_SYNC_COPY), std::nullopt);
  const auto shown = RtfToText(Compress(*r.rtf));
  EXPECT_EQ(shown.hr, S_OK);
  EXPECT_TRUE(shown.text == "Top line\r\n" + text + "-- \r\nSignature\r\n\r\n");
  // The fingerprint stored by the merge is the one its RTF gives.
  const auto crc = GetLong(m, PR_RTF_SYNC_BODY_CRC);
  const auto count = GetLong(m, PR_RTF_SYNC_BODY_COUNT);
  ASSERT_EQ(HrSyncBodyAndRtf(m, SYNC_RTF_CHANGED, nullptr), S_OK);
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_BODY_CRC), crc);
  EXPECT_EQ(GetLong(m, PR_RTF_SYNC_BODY_COUNT), count);
}

struct FindCase {
  const char* name;
  std::string block;
  std::string tag;
  ULONG prefix;
  bool found;
  ULONG leading;
  std::string leadingSignificant;  // folded bytes before the old text
};

TEST(RtfMerge, FindSyncTagCases) {
  const std::vector<FindCase> cases = {
      {"at the start", "Hello", "HELLO", 0, true, 0, ""},
      {"after a word", "New Hello", "HELLO", 0, true, 3, "NEW"},
      {"punctuation goes with the new text", "Hi. Hello", "HELLO", 0, true, 3, "HI"},
      {"the old prefix stays with the old text", "Hi. 'Hello", "HELLO", 1, true, 3, "HI"},
      {"fewer punctuation bytes than the prefix", "Hi 'Hello", "HELLO", 1, true, 2, "HI"},
      {"a false start", "Help Hello", "HELLO", 0, true, 4, "HELP"},
      {"spread out", "H e-l l o", "HE-LLO", 0, true, 0, ""},
      {"ends inside", "Hel", "HELLO", 0, false, 0, ""},
      {"absent", "xyz", "HELLO", 0, false, 0, ""},
      {"empty tag, same punctuation", " ... ", "", 3, true, 0, ""},
      {"empty tag, other punctuation", "..", "", 3, false, 0, ""},
      {"empty tag, a letter", "a", "", 0, false, 0, ""},
  };
  for (const auto& c : cases) {
    ULONG crc = 9, count = 9, leading = 9;
    const BOOL found = FindSyncTag(reinterpret_cast<const BYTE*>(c.block.data()), ULONG(c.block.size()),
                                   reinterpret_cast<const BYTE*>(c.tag.data()), ULONG(c.tag.size()), c.prefix, &crc,
                                   &count, &leading, 1252);
    EXPECT_EQ(bool(found), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(leading, c.leading) << c.name;
    EXPECT_EQ(crc, Crc(c.leadingSignificant)) << c.name;
    EXPECT_EQ(count, c.leadingSignificant.size()) << c.name;
  }
}

TEST(RtfMerge, FindSyncTagComparesTrailBytesAsTheyStand) {
  // 932: 0x82 0x61 is one character; its trail byte is not folded.
  ULONG crc, count, leading;
  const std::string block = "x\x82\x61y";
  EXPECT_TRUE(FindSyncTag(reinterpret_cast<const BYTE*>(block.data()), 4, reinterpret_cast<const BYTE*>("\x82\x61Y"), 3,
                          0, &crc, &count, &leading, 932));
  EXPECT_EQ(leading, 1u);
  EXPECT_FALSE(FindSyncTag(reinterpret_cast<const BYTE*>(block.data()), 4, reinterpret_cast<const BYTE*>("\x82\x41Y"),
                           3, 0, &crc, &count, &leading, 932));
}

TEST(RtfMerge, HashAndSkipOverABody) {
  auto m = NewMessage();
  SetBytes(m.get(), PR_BODY, "  He,llo!  .x");
  PropBuffer body;
  ASSERT_EQ(HrOpenBodyReader(m.get(), PR_BODY, &body), S_OK);
  ULONG crc = 0, running = 0, count = 0, position = 0;
  ASSERT_EQ(HashSignificantBytes(&body, 6, &crc, &running, &count, &position, 1252), S_OK);
  EXPECT_EQ(crc, Crc("HE,LLO"));
  EXPECT_EQ(running, crc);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(position, 8u);
  ULONG trailing = 1;
  ASSERT_EQ(SkipTrailingPunctuation(&body, &trailing, &position, 1252), S_OK);
  EXPECT_EQ(trailing, 1u);
  EXPECT_EQ(position, 11u);  // "!  " taken, "." left
  trailing = 5;
  ASSERT_EQ(SkipTrailingPunctuation(&body, &trailing, &position, 1252), S_OK);
  EXPECT_EQ(trailing, 1u);
  EXPECT_EQ(*body.Cursor(), 'x');
  EXPECT_EQ(HashSignificantBytes(&body, 2, &crc, &running, &count, &position, 1252), S_FALSE);

  // Across the blocks of a streamed body.
  LargeThreshold small(100);
  SetBytes(m.get(), PR_BODY, std::string(8190, ' ') + "abcdef");
  ASSERT_EQ(HrOpenBodyReader(m.get(), PR_BODY, &body), S_OK);
  crc = running = count = position = 0;
  ASSERT_EQ(HashSignificantBytes(&body, 6, &crc, &running, &count, &position, 1252), S_OK);
  EXPECT_EQ(crc, Crc("ABCDEF"));
  EXPECT_EQ(position, 8196u);
}

}  // namespace
