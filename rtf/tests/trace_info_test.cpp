// Trace-info blocks: exact bytes against fixtures written from the layout
// (count, then 108- or 180-byte entries, little-endian, zero-padded texts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mapi/buffer.h"
#include "rtf/trace_info.h"

namespace {

using Bytes = std::vector<BYTE>;

// Blanks are dropped before pairing, so fixtures can group digits freely. An odd digit at the end
// is ignored: "41 4" gives the single byte 0x41.
Bytes Hex(const char* text) {
  Bytes out;
  std::string digits;
  for (const char* p = text; *p; ++p)
    if (*p != ' ') digits.push_back(*p);
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}
Bytes Zeros(size_t n) { return Bytes(n, 0); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Copies the raw buffer so that gtest compares by content, not by address. The size must not
// exceed what the block really holds.
Bytes Of(const BYTE* block, ULONG size) { return Bytes(block, block + size); }

class TraceInfoTest : public ::testing::Test {
 protected:
  // The count is taken before each test rather than assumed to be zero, so buffers held elsewhere
  // in the process don't upset the leak check.
  void SetUp() override { live_ = zel::mapi::LiveBufferCount(); }
  void TearDown() override {
    zel::mapi::FailAllocationAfter(0);
    EXPECT_EQ(zel::mapi::LiveBufferCount(), live_) << "MAPI buffers leaked";
  }
  long live_ = 0;
};

// Entry 1: action 1 (Rerouted), arrival 0x01D5A6B7:11223344, no deferred time,
// ADMD "ADMD", country "US", PRMD "PRMD1", attempted PRMD "ZZ".
const Bytes kEntry1 = Hex("01000000"
                          "44332211 B7A6D501"
                          "00000000 00000000") +
                      Hex("41444D44") + Zeros(16) +    // ADMD
                      Hex("55530000") +                // country
                      Hex("50524D4431") + Zeros(15) +  // PRMD
                      Zeros(20) +                      // attempted ADMD
                      Zeros(4) +                       // attempted country
                      Hex("5A5A") + Zeros(18);         // attempted PRMD

// Entry 2: action -2 (Expanded), deferred 0x00000002:00000001, texts longer
// than their fields: cut to 16 and 3 characters.
const Bytes kEntry2 = Hex("FEFFFFFF"
                          "00000000 00000000"
                          "01000000 02000000") +
                      Hex("4142434445464748494A4B4C4D4E4F50") + Zeros(4) +  // "ABCDEFGHIJKLMNOP"
                      Hex("44455500") +                                     // "DEU"
                      Hex("30313233343536373839414243444546") + Zeros(4) +  // exactly 16
                      Zeros(20) + Zeros(4) + Zeros(20);

// Yields kEntry1 behind the count. Each time is passed low half first, so 0x11223344 comes out as
// 44 33 22 11. One unused text is "" and one is null, because both must give a field of zeros.
HRESULT Create1(LPBYTE* block) {
  return HrCreateTraceInfo(1, 0x11223344, 0x01D5A6B7, 0, 0, "ADMD", "US", "PRMD1", "", nullptr, "ZZ", block);
}
// Yields kEntry2: "DEUX" loses its X and the 20 letters lose QRST, while the 16-character PRMD
// just fits and must survive whole.
HRESULT Append2(LPBYTE* block) {
  return HrAppendTraceInfo(-2, 0, 0, 1, 2, "ABCDEFGHIJKLMNOPQRST", "DEUX", "0123456789ABCDEF", nullptr, "", nullptr,
                           block);
}

TEST_F(TraceInfoTest, CreateMakesOneEntryBlockOf112Bytes) {
  LPBYTE block = nullptr;
  ASSERT_EQ(Create1(&block), S_OK);
  // 4 bytes of count and one entry of 108.
  ASSERT_EQ(CbTraceInfo(block), 112u);
  EXPECT_EQ(Of(block, 112), Hex("01000000") + kEntry1);
  MAPIFreeBuffer(block);
}

TEST_F(TraceInfoTest, AppendCutsLongTextsAndKeepsEarlierEntriesByteForByte) {
  LPBYTE block = nullptr;
  ASSERT_EQ(Create1(&block), S_OK);
  ASSERT_EQ(Append2(&block), S_OK);
  ASSERT_EQ(HrAppendTraceInfo(0, 0, 0, 0, 0, "", "", "", "", "", "", &block), S_OK);
  // 4 + 324 = 328 bytes, the length compared below.
  ASSERT_EQ(CbTraceInfo(block), 4u + 3 * 108);
  // The third entry, all texts empty: the action, the two times, then 88 zero bytes.
  EXPECT_EQ(Of(block, 328), Hex("03000000") + kEntry1 + kEntry2 + Zeros(108));
  // One free is enough: each successful append released the block it replaced and stored the new
  // address here.
  MAPIFreeBuffer(block);
}

TEST_F(TraceInfoTest, FillTraceEntryWritesInPlace) {
  // Filled with a non-zero pattern, so a byte that the filler forgot to write or to clear shows up
  // in the comparison.
  Bytes entry(108, 0xEE);
  ASSERT_EQ(FillTraceEntry(-2, 0, 0, 1, 2, "ABCDEFGHIJKLMNOPQRST", "DEUX", "0123456789ABCDEF", nullptr, "", nullptr,
                           entry.data()),
            S_OK);
  EXPECT_EQ(entry, kEntry2);
  EXPECT_EQ(FillTraceEntry(0, 0, 0, 0, 0, "", "", "", "", "", "", nullptr), E_INVALIDARG);
}

TEST_F(TraceInfoTest, InternalEntriesCarryTheTwoMtaNames) {
  LPBYTE block = nullptr;
  ASSERT_EQ(HrCreateInternalTraceInfo(1, 0x11223344, 0x01D5A6B7, 0, 0, "ADMD", "US", "PRMD1", "MTA-ONE", "", nullptr,
                                      "ZZ", "0123456789012345678901234567890123456789", &block),
            S_OK);
  // 4 bytes of count and one entry of 180, which is 108 plus two names of 36 bytes.
  ASSERT_EQ(CbInternalTraceInfo(block), 184u);
  // Each name fills 36 bytes: 7 characters and 29 zeros, then 32 characters and 4 zeros. The
  // second text has 40 characters and loses its last 8.
  Bytes mtas = Hex("4D54412D4F4E45") + Zeros(29) +                                        // "MTA-ONE"
               Hex("3031323334353637383930313233343536373839303132333435363738393031") +  // 32 of 40
               Zeros(4);
  // kEntry1 serves here too, since the first 108 bytes of both kinds of entry have the same
  // layout.
  EXPECT_EQ(Of(block, 184), Hex("01000000") + kEntry1 + mtas);

  ASSERT_EQ(HrAppendInternalTraceInfo(0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, &block),
            S_OK);
  // 4 + 2 * 180 = 364. All-null texts leave the second entry entirely zero.
  EXPECT_EQ(Of(block, 364), Hex("02000000") + kEntry1 + mtas + Zeros(180));
  MAPIFreeBuffer(block);
}

TEST_F(TraceInfoTest, AFailedAppendLeavesTheBlockAsItWas) {
  LPBYTE block = nullptr;
  ASSERT_EQ(Create1(&block), S_OK);
  // Kept to prove that a failed append neither swaps the caller's pointer nor frees the block
  // behind it.
  LPBYTE before = block;
  zel::mapi::FailAllocationAfter(1);
  EXPECT_EQ(Append2(&block), E_OUTOFMEMORY);
  EXPECT_EQ(block, before);
  EXPECT_EQ(Of(block, 112), Hex("01000000") + kEntry1);
  // Set again because the failing append above has already met its one failure.
  zel::mapi::FailAllocationAfter(1);
  // A non-null start value shows that creation clears the result before it tries to allocate. It
  // is never dereferenced.
  LPBYTE created = reinterpret_cast<LPBYTE>(1);
  EXPECT_EQ(Create1(&created), E_OUTOFMEMORY);
  EXPECT_EQ(created, nullptr);
  // After the failed append the first block still belongs to the caller.
  MAPIFreeBuffer(block);
}

TEST_F(TraceInfoTest, ReaderTakesTheFieldsBackAndRefusesCountsBeyondTheLength) {
  // 218 bytes follow the count; divided by 108 they make two whole entries, which covers the
  // stated count, and two bytes are left over.
  Bytes block = Hex("02000000") + kEntry1 + kEntry2 + Hex("FFFF");  // trailing bytes are ignored
  std::vector<TraceEntry> entries;
  ASSERT_EQ(HrReadTraceInfo(block, entries), S_OK);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].action, 1);
  EXPECT_EQ(entries[0].arrival.dwLowDateTime, 0x11223344u);
  EXPECT_EQ(entries[0].arrival.dwHighDateTime, 0x01D5A6B7u);
  EXPECT_EQ(entries[0].admd, "ADMD");
  EXPECT_EQ(entries[0].country, "US");
  EXPECT_EQ(entries[0].prmd, "PRMD1");
  EXPECT_EQ(entries[0].attemptedPrmd, "ZZ");
  EXPECT_EQ(entries[1].action, -2);
  EXPECT_EQ(entries[1].deferred.dwHighDateTime, 2u);
  EXPECT_EQ(entries[1].admd, "ABCDEFGHIJKLMNOP");

  // A field from outside with no zero in it is read up to its limit.
  Bytes unterminated = Hex("01000000") + Zeros(20) + Bytes(20, 'A') + Hex("55535341") + Zeros(64);
  // The block is exactly 112 bytes long. The A's fill all 20 bytes of the ADMD field and "USSA"
  // all 4 of the country, so only the limits of 16 and 3 stop the reader.
  ASSERT_EQ(HrReadTraceInfo(unterminated, entries), S_OK);
  EXPECT_EQ(entries[0].admd, std::string(16, 'A'));
  EXPECT_EQ(entries[0].country, "USS");

  // The vector still holds an entry from the read above, so an expected size of 0 also proves that
  // a failing read clears it.
  struct Case {
    Bytes block;
    HRESULT result;
    size_t entries;
  } cases[] = {
      {Hex("000000"), MAPI_E_CORRUPT_DATA, 0},
      {Hex("00000000"), S_OK, 0},
      {Hex("02000000") + kEntry1, MAPI_E_CORRUPT_DATA, 0},
      {Hex("FFFFFFFF") + kEntry1, MAPI_E_CORRUPT_DATA, 0},
  };
  // In order: too short for a count; a valid empty block; a count of 2 with one entry behind it;
  // and a count so large that multiplying it by the entry size in 32 bits would wrap.
  for (const Case& c : cases) {
    EXPECT_EQ(HrReadTraceInfo(c.block, entries), c.result);
    EXPECT_EQ(entries.size(), c.entries);
  }
  // The same bytes make a valid external block, but 108 bytes hold no whole internal entry of 180.
  EXPECT_EQ(HrReadInternalTraceInfo(Hex("01000000") + kEntry1, entries), MAPI_E_CORRUPT_DATA);
}

}  // namespace
