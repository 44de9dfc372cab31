// RTF/body synchronisation on in-memory messages: PR_BODY rebuilt from the
// RTF with its fingerprint, attachment rendering positions, the resync from
// the body, a corrupt RTF beside a good body, and the block I/O, value
// reader and table routines underneath.
#include "rtf/body_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mapi/table.h"
#include "rtf/body_sync_attach.h"
#include "rtf/prop_value_reader.h"
#include "rtf/tests/body_sync_test_util.h"

namespace {

using rtftest::Compress;
using synctest::AddAttachment;
using synctest::AttachmentPosition;
using synctest::Crc;
using synctest::GetBytes;
using synctest::GetLong;
using synctest::LargeThreshold;
using synctest::NewMessage;
using synctest::SetBytes;
using synctest::SetLong;
using synctest::Stored;
using zel::mapi::ComPtr;

// Optional members keep a missing property apart from one stored as zero.
struct Fingerprint {
  std::optional<LONG> inSync, crc, count, prefix, trailing;
  std::optional<std::string> tag;
};

Fingerprint ReadFingerprint(IMessage* m) {
  // The values are matched to the members by position, so this order has to follow the struct.
  return {
      GetLong(m, PR_RTF_IN_SYNC),           GetLong(m, PR_RTF_SYNC_BODY_CRC),       GetLong(m, PR_RTF_SYNC_BODY_COUNT),
      GetLong(m, PR_RTF_SYNC_PREFIX_COUNT), GetLong(m, PR_RTF_SYNC_TRAILING_COUNT), GetBytes(m, PR_RTF_SYNC_BODY_TAG)};
}

TEST(BodySync, RtfChangedRebuildsTheBodyAndStoresTheFingerprint) {
  auto m = NewMessage();
  SetBytes(m.get(), PR_RTF_COMPRESSED, Compress("{\\rtf1 Hello\\par}"));
  SetBytes(m.get(), PR_BODY, "old body");
  BOOL updated = FALSE;
  ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED, &updated), S_OK);
  EXPECT_TRUE(updated);
  // The paragraph end appears in the body as "\r\n", but the fingerprint ignores both bytes and
  // counts only the five letters.
  EXPECT_EQ(GetBytes(m.get(), PR_BODY), "Hello\r\n");
  const auto fp = ReadFingerprint(m.get());
  EXPECT_EQ(fp.inSync, 1);
  // The property is a signed long, so the unsigned CRC is converted before comparing.
  EXPECT_EQ(fp.crc, LONG(Crc("HELLO")));
  EXPECT_EQ(fp.count, 5);
  EXPECT_EQ(fp.prefix, 0);
  EXPECT_EQ(fp.trailing, 0);
  EXPECT_EQ(fp.tag, "HELLO");
}

TEST(BodySync, FingerprintCountsPunctuationAroundTheText) {
  auto m = NewMessage();
  // Three dots come before the text and two '!' after it; "HI,YOU" keeps its comma and loses the
  // blank, which leaves 6.
  SetBytes(m.get(), PR_RTF_COMPRESSED, Stored("{\\rtf1 ...Hi, you!!\\par}"));
  ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED, nullptr), S_OK);
  const auto fp = ReadFingerprint(m.get());
  EXPECT_EQ(fp.crc, LONG(Crc("HI,YOU")));
  EXPECT_EQ(fp.count, 6);
  EXPECT_EQ(fp.prefix, 3);
  EXPECT_EQ(fp.trailing, 2);
  EXPECT_EQ(fp.tag, "HI,YOU");
}

// A body is only replaced by the text of an RTF read to its end with a
// matching CRC.
TEST(BodySync, CorruptRtfLeavesTheGoodBody) {
  const std::string good = Compress("{\\rtf1 Replacement text\\par}");
  std::string badCrc = good;
  // Byte 12 begins the CRC field of the compressed RTF header, so here the data is intact and only
  // the checksum is wrong.
  badCrc[12] ^= 0x01;
  std::string badData = good;
  // The reverse case: the header stays as it was and one byte near the end of the data changes.
  badData[good.size() - 3] ^= 0x40;
  struct Case {
    const char* name;
    std::string rtf;
    HRESULT expected;
  } cases[] = {
      {"crc field", badCrc, MAPI_E_CORRUPT_DATA},
      {"data byte", badData, MAPI_E_CORRUPT_DATA},
      {"cut short", good.substr(0, good.size() - 6), MAPI_E_CORRUPT_DATA},
      {"unclosed group", Compress("{\\rtf1 Replacement text\\par"), MAPI_E_CORRUPT_DATA},
      {"stored with a crc", Stored("{\\rtf1 x}").replace(12, 1, "\x01"), MAPI_E_CORRUPT_DATA},
      {"unknown magic", "0123456789abcdefghij", MAPI_E_CORRUPT_DATA},
      {"header only", good.substr(0, 10), MAPI_E_CORRUPT_DATA},
      {"empty", "", MAPI_E_NOT_FOUND},
      {"broken star", Stored("{\\rtf1 a\\*b}"), MAPI_E_CORRUPT_DATA},
      {"close without open", Stored("}"), MAPI_E_CORRUPT_DATA},
  };
  for (const auto& c : cases) {
    auto m = NewMessage();
    SetBytes(m.get(), PR_BODY, "The good body");
    // An arbitrary old value that must survive, showing that a failed run does not write part of a
    // fingerprint.
    SetLong(m.get(), PR_RTF_SYNC_BODY_CRC, 77);
    SetBytes(m.get(), PR_RTF_COMPRESSED, c.rtf);
    // Starts as TRUE so that the check below proves the call resets it on failure.
    BOOL updated = TRUE;
    // Some errors, such as the unclosed group, show only at the end of the RTF, when its text has
    // already been converted. The body must not be replaced before that point.
    EXPECT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED, &updated), c.expected) << c.name;
    EXPECT_FALSE(updated) << c.name;
    EXPECT_EQ(GetBytes(m.get(), PR_BODY), "The good body") << c.name;
    EXPECT_EQ(GetLong(m.get(), PR_RTF_SYNC_BODY_CRC), 77) << c.name;
    EXPECT_EQ(GetLong(m.get(), PR_RTF_IN_SYNC), std::nullopt) << c.name;
  }
}

TEST(BodySync, RtfChangedWithoutRtfChangesNothing) {
  auto m = NewMessage();
  SetBytes(m.get(), PR_BODY, "body");
  BOOL updated = TRUE;
  EXPECT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED, &updated), MAPI_E_NOT_FOUND);
  EXPECT_FALSE(updated);
  EXPECT_EQ(GetBytes(m.get(), PR_BODY), "body");
  EXPECT_EQ(GetLong(m.get(), PR_RTF_IN_SYNC), std::nullopt);
}

TEST(BodySync, NoFlagsDoNothing) {
  auto m = NewMessage();
  // Without flags the RTF is not judged at all: this value would be corrupt, yet the result is
  // S_OK.
  SetBytes(m.get(), PR_RTF_COMPRESSED, "garbage");
  BOOL updated = TRUE;
  EXPECT_EQ(HrSyncBodyAndRtf(m.get(), 0, &updated), S_OK);
  EXPECT_FALSE(updated);
  EXPECT_EQ(HrSyncBodyAndRtf(nullptr, 1, &updated), E_INVALIDARG);
}

// "Hello " (6 characters), a placeholder, " world " and another.
const std::string kTwoPlaceholders = "{\\rtf1 Hello \\objattph  world \\objattph  end}";

TEST(BodySync, RenderingPositionsFollowThePlaceholders) {
  auto m = NewMessage();
  SetBytes(m.get(), PR_RTF_COMPRESSED, Compress(kTwoPlaceholders));
  SetLong(m.get(), PR_HASATTACH, TRUE);
  // A position of -1 takes no part in the pairing, so the two placeholders go to the other two
  // attachments in order of their old positions.
  const ULONG hidden = AddAttachment(m.get(), -1);
  const ULONG first = AddAttachment(m.get(), 0);
  const ULONG second = AddAttachment(m.get(), 100);
  ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED, nullptr), S_OK);
  EXPECT_EQ(GetBytes(m.get(), PR_BODY), "Hello  world  end");
  EXPECT_EQ(AttachmentPosition(m.get(), hidden), -1);
  // "Hello " is 6 characters long. The placeholder itself writes nothing, and the 7 characters of
  // " world " put the second at 13.
  EXPECT_EQ(AttachmentPosition(m.get(), first), 6);
  EXPECT_EQ(AttachmentPosition(m.get(), second), 13);
}

TEST(BodySync, FewerPlaceholdersThanAttachmentsPairWithTheLast) {
  auto m = NewMessage();
  // One placeholder for two attachments: the one with the highest old position gets it, and the
  // one left over is set to -1.
  SetBytes(m.get(), PR_RTF_COMPRESSED, Stored("{\\rtf1 Hello \\objattph  x}"));
  SetLong(m.get(), PR_HASATTACH, TRUE);
  const ULONG a = AddAttachment(m.get(), 1);
  const ULONG b = AddAttachment(m.get(), 2);
  ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED, nullptr), S_OK);
  EXPECT_EQ(AttachmentPosition(m.get(), a), -1);
  EXPECT_EQ(AttachmentPosition(m.get(), b), 6);
}

TEST(BodySync, AttachmentsAreLeftAloneWithoutHasAttach) {
  for (LONG hasAttach : {-1, 0}) {  // -1: the property is missing
    auto m = NewMessage();
    SetBytes(m.get(), PR_RTF_COMPRESSED, Compress(kTwoPlaceholders));
    // Covers both ways of having no attachments flagged, a missing property and one set to FALSE.
    // The body is rebuilt in both.
    if (hasAttach == 0) SetLong(m.get(), PR_HASATTACH, FALSE);
    const ULONG a = AddAttachment(m.get(), 0);
    ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED, nullptr), S_OK);
    EXPECT_EQ(AttachmentPosition(m.get(), a), 0);
    EXPECT_EQ(GetBytes(m.get(), PR_BODY), "Hello  world  end");
  }
}

TEST(BodySync, BothChangedWithAStoredFingerprintTakesItFromTheBody) {
  auto m = NewMessage();
  const std::string rtf = Compress("{\\rtf1 Old text\\par}");
  SetBytes(m.get(), PR_RTF_COMPRESSED, rtf);
  // This first run stores the fingerprint that the second run finds beside the changed body.
  ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED, nullptr), S_OK);
  SetBytes(m.get(), PR_BODY, "  'New body, other words.  ");
  BOOL updated = FALSE;
  ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED | SYNC_BODY_CHANGED, &updated), S_OK);
  EXPECT_TRUE(updated);
  const auto fp = ReadFingerprint(m.get());
  EXPECT_EQ(fp.inSync, 1);
  EXPECT_EQ(fp.crc, LONG(Crc("NEWBODY,OTHERWORDS")));
  // "NEWBODY," gives 8 and "OTHERWORDS" 10. The quote in front and the full stop at the end are
  // counted separately as prefix and trailing.
  EXPECT_EQ(fp.count, 18);
  EXPECT_EQ(fp.prefix, 1);
  EXPECT_EQ(fp.trailing, 1);
  EXPECT_EQ(fp.tag, "NEWBODY,OTHERWORDS");
  // With both flags only the fingerprint is renewed; neither the RTF nor the body is rewritten.
  EXPECT_EQ(GetBytes(m.get(), PR_RTF_COMPRESSED), rtf);
  EXPECT_EQ(GetBytes(m.get(), PR_BODY), "  'New body, other words.  ");
}

TEST(BodySync, BothChangedWithoutAnyStateResyncs) {
  // Neither PR_RTF_IN_SYNC nor a fingerprint: taken from the body.
  auto m = NewMessage();
  SetBytes(m.get(), PR_RTF_COMPRESSED, Compress("{\\rtf1 x}"));
  SetBytes(m.get(), PR_BODY, "abc");
  ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED | SYNC_BODY_CHANGED, nullptr), S_OK);
  EXPECT_EQ(ReadFingerprint(m.get()).tag, "ABC");

  // Without RTF the fingerprint is dropped and the body stands alone.
  auto bare = NewMessage();
  SetBytes(bare.get(), PR_BODY, "abc");
  SetLong(bare.get(), PR_RTF_SYNC_BODY_COUNT, 3);
  BOOL updated = FALSE;
  ASSERT_EQ(HrSyncBodyAndRtf(bare.get(), SYNC_RTF_CHANGED | SYNC_BODY_CHANGED, &updated), S_OK);
  EXPECT_TRUE(updated);
  // The in-sync flag is written as 0, while the old count is deleted, not set to zero.
  EXPECT_EQ(GetLong(bare.get(), PR_RTF_IN_SYNC), 0);
  EXPECT_EQ(GetLong(bare.get(), PR_RTF_SYNC_BODY_COUNT), std::nullopt);

  // A missing body is answered with the warning and nothing is written.
  auto nobody = NewMessage();
  SetBytes(nobody.get(), PR_RTF_COMPRESSED, Compress("{\\rtf1 x}"));
  // This code is a warning and passes SUCCEEDED, so a caller has to compare for it to notice the
  // missing body.
  EXPECT_EQ(HrSyncBodyAndRtf(nobody.get(), SYNC_RTF_CHANGED | SYNC_BODY_CHANGED, nullptr), MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(GetLong(nobody.get(), PR_RTF_IN_SYNC), std::nullopt);
}

TEST(BodySync, LargeValuesGoThroughStreams) {
  // Lowers the size limit for the rest of this test, so that the RTF and the rebuilt body both
  // count as large.
  LargeThreshold small(1000);
  std::string rtf = "{\\rtf1 ";
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    // The raw line break after the paragraph word is not text; only the word itself produces the
    // "\r\n" expected below.
    rtf += "line " + std::to_string(i) + "\\par\r\n";
    text += "line " + std::to_string(i) + "\r\n";
  }
  rtf += "}";
  auto m = NewMessage();
  SetBytes(m.get(), PR_RTF_COMPRESSED, Compress(rtf));
  SetBytes(m.get(), PR_BODY, "short");
  ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED, nullptr), S_OK);
  // Compares inside EXPECT_TRUE so that a failure does not print two texts of about 32,000
  // characters.
  EXPECT_TRUE(GetBytes(m.get(), PR_BODY) == text);

  // The body side over 8192-byte blocks gives the same fingerprint.
  const auto fromRtf = ReadFingerprint(m.get());
  // A fingerprint is stored by now, so this run computes it from the body. The body is 31,890
  // bytes long and takes four blocks, so the counts and the CRC must carry over from block to
  // block.
  ASSERT_EQ(HrSyncBodyAndRtf(m.get(), SYNC_RTF_CHANGED | SYNC_BODY_CHANGED, nullptr), S_OK);
  const auto fromBody = ReadFingerprint(m.get());
  EXPECT_EQ(fromBody.crc, fromRtf.crc);
  EXPECT_EQ(fromBody.count, fromRtf.count);
  EXPECT_EQ(fromBody.trailing, fromRtf.trailing);
}

TEST(BodySync, SetSyncPropsWritesWhatItIsAskedFor) {
  auto m = NewMessage();
  // A count of -1 means leave that property out, which is why trailing is missing afterwards while
  // prefix is written.
  ASSERT_EQ(HrSetSyncProps(m.get(), TRUE, 0xDEADBEEF, 9, "TAG", 2, -1, FALSE), S_OK);
  auto fp = ReadFingerprint(m.get());
  EXPECT_EQ(fp.inSync, 1);
  EXPECT_EQ(fp.crc, LONG(0xDEADBEEF));
  EXPECT_EQ(fp.count, 9);
  EXPECT_EQ(fp.tag, "TAG");
  EXPECT_EQ(fp.prefix, 2);
  EXPECT_EQ(fp.trailing, std::nullopt);

  // With TRUE as the last argument the CRC and the tag passed here are ignored and the old ones
  // stay. The in-sync flag and the trailing count are still written.
  ASSERT_EQ(HrSetSyncProps(m.get(), FALSE, 1, 1, "X", -1, 4, TRUE), S_OK);
  fp = ReadFingerprint(m.get());
  EXPECT_EQ(fp.inSync, 0);
  EXPECT_EQ(fp.crc, LONG(0xDEADBEEF));
  EXPECT_EQ(fp.tag, "TAG");
  EXPECT_EQ(fp.trailing, 4);
}

TEST(BodySync, OpenRtfForReadInMemoryOrThroughACopy) {
  const std::string rtf = Compress(rtftest::SampleRtf(30000));
  for (bool large : {false, true}) {
    // Chooses between a value that is returned directly and one that has to be opened as a stream;
    // each is then read with and without the copy.
    LargeThreshold threshold(large ? 1000 : zel::mapi::kNoLargePropertyLimit);
    auto m = NewMessage();
    SetBytes(m.get(), PR_RTF_COMPRESSED, rtf);
    for (BOOL copy : {FALSE, TRUE}) {
      ComPtr<IStream> stream;
      ASSERT_EQ(HrOpenRtfForRead(m.get(), copy, stream.put()), S_OK);
      // Ten bytes more than the value, so a stream that delivers too much shows up in the
      // comparison.
      std::string got(rtf.size() + 10, '\0');
      ULONG n = 0, total = 0;
      while (SUCCEEDED(stream->Read(got.data() + total, ULONG(got.size() - total), &n)) && n > 0) total += n;
      got.resize(total);
      EXPECT_TRUE(got == rtf) << large << copy;
    }
  }
  auto none = NewMessage();
  ComPtr<IStream> stream;
  EXPECT_EQ(HrOpenRtfForRead(none.get(), FALSE, stream.put()), MAPI_E_NOT_FOUND);
}

TEST(BodySync, BodyReaderBlocks) {
  auto m = NewMessage();
  PropBuffer reader;
  // A missing property gives the warning here as well, not an error.
  EXPECT_EQ(HrOpenBodyReader(m.get(), PR_BODY, &reader), MAPI_W_ERRORS_RETURNED);

  SetBytes(m.get(), PR_BODY, "small");
  ASSERT_EQ(HrOpenBodyReader(m.get(), PR_BODY, &reader), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.Cursor()), reader.left), "small");
  // A small value arrives whole with the open, so the first refill finds nothing more. A left of 0
  // is the end mark for callers.
  ASSERT_EQ(HrRefillBodyReader(&reader), S_OK);
  EXPECT_EQ(reader.left, 0u);

  LargeThreshold small(100);
  const std::string big(20000, 'b');
  SetBytes(m.get(), PR_BODY, big);
  // The same reader is opened again, now on a value above the limit, and delivers it in blocks.
  ASSERT_EQ(HrOpenBodyReader(m.get(), PR_BODY, &reader), S_OK);
  std::vector<ULONG> blocks;
  while (reader.left > 0) {
    blocks.push_back(reader.left);
    ASSERT_EQ(HrRefillBodyReader(&reader), S_OK);
  }
  // 20000 bytes are two full blocks of 8192 and a rest of 3616.
  EXPECT_EQ(blocks, (std::vector<ULONG>{8192, 8192, 3616}));
}

TEST(PropValueReader, ReadsTheValueItOwns) {
  LPVOID block = nullptr;
  // The value and its ten data bytes share one allocation, so freeing the block releases both.
  ASSERT_EQ(MAPIAllocateBuffer(sizeof(SPropValue) + 10, &block), S_OK);
  auto* v = static_cast<LPSPropValue>(block);
  v->ulPropTag = PR_RTF_COMPRESSED;
  v->Value.bin.cb = 10;
  v->Value.bin.lpb = reinterpret_cast<LPBYTE>(v + 1);
  std::memcpy(v->Value.bin.lpb, "0123456789", 10);
  // Taken after the allocation, so the count must fall by one once the reader has freed the value.
  const long live = zel::mapi::LiveBufferCount();
  ComPtr<IStream> reader;
  ASSERT_EQ(CPropValueReader::Create(v, reader.put()), S_OK);
  char buffer[8];
  ULONG n = 0;
  EXPECT_EQ(reader->Read(buffer, 8, &n), S_OK);
  EXPECT_EQ(std::string(buffer, n), "01234567");
  // Only two bytes are left for a request of eight. Both this short read and the empty one after
  // it return S_OK, so the end is recognised by n alone.
  EXPECT_EQ(reader->Read(buffer, 8, &n), S_OK);
  EXPECT_EQ(std::string(buffer, n), "89");
  EXPECT_EQ(reader->Read(buffer, 8, &n), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(reader->Write("x", 1, &n), STG_E_ACCESSDENIED);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(reader->QueryInterface(IID_IUnknown, unknown.put_void()), E_NOINTERFACE);
  ComPtr<IStream> again;
  EXPECT_EQ(reader->QueryInterface(IID_IStream, again.put_void()), S_OK);
  // Two references are held at this point; the value may go only after both are released.
  again.reset();
  reader.reset();
  EXPECT_EQ(zel::mapi::LiveBufferCount(), live - 1);  // the value went with the reader

  ComPtr<IStream> none;
  EXPECT_EQ(CPropValueReader::Create(nullptr, none.put()), E_INVALIDARG);
}

// Builds a table whose rows hold their own index, so the tests can check order by value. It uses
// EXPECT because the ASSERT macros need a function that returns void.
ComPtr<IMAPITable> NumberTable(int rows) {
  std::vector<zel::mapi::TableRow> table;
  for (int i = 0; i < rows; ++i) {
    SPropValue v{};
    v.ulPropTag = PR_ATTACH_NUM;
    v.Value.l = i;
    zel::mapi::TableRow row;
    EXPECT_EQ(zel::mapi::MakeTableRow(&v, 1, row), S_OK);
    table.push_back(std::move(row));
  }
  ComPtr<IMAPITable> t;
  EXPECT_EQ(zel::mapi::CreateMemoryTable(std::move(table), t.put()), S_OK);
  return t;
}

TEST(SyncTables, QueryAllRowsAndItsLimit) {
  auto table = NumberTable(5);
  LPSRowSet rows = nullptr;
  // A limit of 0 means no limit: all five rows come back.
  ASSERT_EQ(HrQueryAllRowsEx(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
  ASSERT_EQ(rows->cRows, 5u);
  for (ULONG i = 0; i < 5; ++i) EXPECT_EQ(rows->aRow[i].lpProps[0].Value.l, LONG(i));
  FreeRowSet(rows);

  // Five rows exceed the limit of 4. The call gives no partial set and resets the pointer, which
  // still held the freed one.
  ASSERT_EQ(HrQueryAllRowsEx(table.get(), nullptr, nullptr, nullptr, 4, &rows), MAPI_E_TABLE_TOO_BIG);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(HrQueryAllRowsEx(nullptr, nullptr, nullptr, nullptr, 0, &rows), E_INVALIDARG);
  FreeRowSet(nullptr);
}

TEST(SyncTables, AppendRowSetJoinsTheRows) {
  auto table = NumberTable(3);
  LPSRowSet a = nullptr, b = nullptr;
  ASSERT_EQ(table->QueryRows(2, 0, &a), S_OK);
  // The cursor stands after the first two rows, so asking for five yields the one that is left.
  ASSERT_EQ(table->QueryRows(5, 0, &b), S_OK);
  // The rows of b pass to a, so b must not be used or freed afterwards.
  ASSERT_EQ(HrAppendRowSet(&a, b), S_OK);
  ASSERT_EQ(a->cRows, 3u);
  for (ULONG i = 0; i < 3; ++i) EXPECT_EQ(a->aRow[i].lpProps[0].Value.l, LONG(i));
  LPSRowSet empty = nullptr;
  // Appending to an empty pointer hands over the same row set, which is why a single FreeRowSet
  // below is enough.
  ASSERT_EQ(HrAppendRowSet(&empty, a), S_OK);
  EXPECT_EQ(empty, a);
  FreeRowSet(empty);
}

TEST(SyncTables, AttachPositionsSortedAndStored) {
  auto m = NewMessage();
  const ULONG a = AddAttachment(m.get(), 40);
  const ULONG b = AddAttachment(m.get(), -1);
  const ULONG c = AddAttachment(m.get(), 7);
  LPSRowSet rows = nullptr;
  ULONG count = 0;
  LONG* positions = nullptr;
  ASSERT_EQ(HrGetAttachPositions(m.get(), &rows, &count, &positions), S_OK);
  ASSERT_EQ(count, 3u);
  // Sorted ascending, with the -1 first. The rows are in the same order as the positions, so index
  // 0 is attachment b.
  EXPECT_EQ(std::vector<LONG>(positions, positions + 3), (std::vector<LONG>{-1, 7, 40}));
  EXPECT_EQ(ULONG(rows->aRow[0].lpProps[0].Value.l), b);
  // Index 1 is attachment c, which moves from 7 to 8; the others must keep their positions.
  positions[1] = 8;
  BOOL updated = FALSE;
  ASSERT_EQ(HrSetAttachPositions(m.get(), rows, count, positions, &updated), S_OK);
  EXPECT_TRUE(updated);
  EXPECT_EQ(AttachmentPosition(m.get(), c), 8);
  EXPECT_EQ(AttachmentPosition(m.get(), a), 40);
  // The row set and the position array are separate results, and the caller frees both.
  FreeRowSet(rows);
  MAPIFreeBuffer(positions);

  // An attachment without a position: no positions at all.
  auto n = NewMessage();
  AddAttachment(n.get(), 3);
  ULONG number = 0;
  ComPtr<IAttach> bare;
  ASSERT_EQ(n->CreateAttach(nullptr, 0, &number, bare.put()), S_OK);
  // One attachment without a position is enough to get an empty result with S_OK. Both pointers
  // still held freed memory, so the checks for null show that the call resets them.
  ASSERT_EQ(HrGetAttachPositions(n.get(), &rows, &count, &positions), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(positions, nullptr);
}

}  // namespace
