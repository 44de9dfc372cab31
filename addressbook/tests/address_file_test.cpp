// The address file ZEL.ADR and the code-page-850 normaliser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "addressbook/address_file.h"
#include "addressbook/normalize850.h"
#include "platform/dos/dirs.h"

namespace dos = zel::dos;
using zeladdr::AddressRecord;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Places a length-prefixed string at an offset of a hand-built record.
void Str(Bytes& b, std::size_t offset, std::string_view s) {
  // The length takes a single byte, so a text may have at most 255 characters. Nothing here
  // compares it with the room of its field, so callers must pass texts that fit.
  b[offset] = static_cast<std::uint8_t>(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) b[offset + 1 + i] = static_cast<std::uint8_t>(s[i]);
}

// Kind 5, NET1 / PO1 / R123, alias "Smith, John", data "a|b", reserved 01 02 03 04.
Bytes HandRecord(std::uint8_t fill) {
  // Bytes the strings do not cover keep `fill`: 0xEE shows up in a decoded text if the decoder
  // reads past a length, and 0x00 equals the padding the encoder writes.
  Bytes b(336, fill);
  b[0] = 0x05;
  // Each offset is the previous one plus a length byte and the field's room: 1+1+10 = 12, 12+1+10
  // = 23, 23+1+21 = 45, 45+1+30 = 76, 76+1+255 = 332.
  Str(b, 1, "NET1");
  Str(b, 12, "PO1");
  Str(b, 23, "R123");
  Str(b, 45, "Smith, John");
  Str(b, 76, "a|b");
  b[332] = 0x01, b[333] = 0x02, b[334] = 0x03, b[335] = 0x04;
  return b;
}

AddressRecord Decode(const Bytes& b) {
  // The fixed-extent span takes its size on trust from the type, so `b` must hold at least 336
  // bytes.
  return zeladdr::DecodeAddressRecord(std::span<const std::uint8_t, 336>(b.data(), 336));
}

TEST(AddressRecord, DecodesEveryFieldAndIgnoresBytesBehindLengths) {
  AddressRecord r = Decode(HandRecord(0xEE));
  EXPECT_EQ(r.kind, 5);
  EXPECT_EQ(r.network, "NET1");
  EXPECT_EQ(r.postOffice, "PO1");
  EXPECT_EQ(r.mailbox, "R123");
  EXPECT_EQ(r.alias, "Smith, John");
  EXPECT_EQ(r.addressData, "a|b");
  EXPECT_EQ(r.reserved, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_TRUE(r.IsReply());
}

TEST(AddressRecord, EncodesTheSameBytesWithZeroPadding) {
  AddressRecord r = Decode(HandRecord(0xEE));
  // The 0xEE bytes behind the lengths do not survive decoding, so the encoded record matches the
  // zero-filled one while the reserved bytes come through unchanged.
  auto bytes = zeladdr::EncodeAddressRecord(r);
  Bytes expected = HandRecord(0x00);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
}

TEST(AddressRecord, OverlongLengthStaysInsideItsField) {
  // 'x' is 120, so the length bytes left unset below also claim more than the post office (10) and
  // the alias (30) can hold.
  Bytes b(336, 'x');
  b[0] = 1;
  b[1] = 200;   // network: at most 10
  b[23] = 255;  // mailbox: at most 21
  b[76] = 255;  // address data: exactly its field
  AddressRecord r = Decode(b);
  EXPECT_EQ(r.network, std::string(10, 'x'));
  EXPECT_EQ(r.mailbox, std::string(21, 'x'));
  // 255 is a valid length here: the text fills bytes 77 to 331 and ends right before the reserved
  // bytes at 332.
  EXPECT_EQ(r.addressData.size(), 255u);
}

TEST(AddressRecord, LongStringsAreCutToTheirFields) {
  AddressRecord r;
  r.kind = 8;
  r.network = std::string(15, 'N');
  r.alias = std::string(40, 'A');
  auto b = zeladdr::EncodeAddressRecord(r);
  // The length byte must give the cut size, not 15, or it would claim bytes that belong to the
  // post office at 12.
  EXPECT_EQ(b[1], 10);
  EXPECT_EQ(b[12], 0);  // post office empty
  EXPECT_EQ(b[45], 30);
  EXPECT_EQ(b[76], 0);
}

TEST(AddressRecord, ReplyEntryNeedsUpperCaseR) {
  AddressRecord r;
  r.mailbox = "r123";
  EXPECT_FALSE(r.IsReply());
  r.mailbox = "R123";
  EXPECT_TRUE(r.IsReply());
  // An empty mailbox has no first character to compare, and still has to give a plain no.
  r.mailbox = "";
  EXPECT_FALSE(r.IsReply());
}

class AddressFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("zel_adr_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process numbers come round again, so a folder left by an earlier run is cleared before use.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ::setenv("ZEL_DRIVES", ("G=" + root_.string()).c_str(), 1);
  }
  void TearDown() override {
    // Each test has to close its own handles; one left open fails here, while the drive mapping
    // still stands.
    EXPECT_EQ(dos::OpenHandleCount(), 0u);
    ::unsetenv("ZEL_DRIVES");
    std::filesystem::remove_all(root_);
  }
  // Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
  // the bytes are in place for the next open.
  void Put(const Bytes& b) {
    std::ofstream(root_ / "ZEL.ADR", std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::filesystem::path root_;
};

TEST_F(AddressFileTest, MissingFileIsCreatedEmpty) {
  dos::Handle h = -1;
  ASSERT_EQ(zeladdr::OpenAddressFileShared("G:\\ZEL.ADR", &h), 0);
  std::vector<AddressRecord> records;
  EXPECT_EQ(zeladdr::ReadAddressRecords(h, &records), 0);
  EXPECT_TRUE(records.empty());
  dos::Close(h);
  EXPECT_TRUE(std::filesystem::exists(root_ / "ZEL.ADR"));
  EXPECT_EQ(std::filesystem::file_size(root_ / "ZEL.ADR"), 0u);
}

TEST_F(AddressFileTest, ReadsWholeRecordsInOrder) {
  Bytes two = HandRecord(0);
  Bytes second = HandRecord(0);
  second[0] = 0;  // a free slot keeps its place
  two.insert(two.end(), second.begin(), second.end());
  two.insert(two.end(), {1, 2, 3});  // a torn tail is not a record
  // The file is now 675 bytes: two records of 336 and 3 bytes over.
  Put(two);
  dos::Handle h = -1;
  ASSERT_EQ(zeladdr::OpenAddressFileShared("G:\\ZEL.ADR", &h), 0);
  std::vector<AddressRecord> records;
  ASSERT_EQ(zeladdr::ReadAddressRecords(h, &records), 0);
  dos::Close(h);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, 5);
  EXPECT_TRUE(records[1].IsFree());
}

TEST_F(AddressFileTest, ReaderWaitsWhileAWriterHoldsTheFile) {
  Put(HandRecord(0));
  dos::Handle writer = -1;
  ASSERT_EQ(dos::Open("G:\\ZEL.ADR", dos::Access::ReadWrite, dos::Share::DenyReadWrite, 0, &writer), 0);
  // The handle is closed from a second thread because the open below blocks this one until the
  // file is free.
  std::thread release([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dos::Close(writer);
  });
  auto start = std::chrono::steady_clock::now();
  dos::Handle h = -1;
  ASSERT_EQ(zeladdr::OpenAddressFileShared("G:\\ZEL.ADR", &h), 0);
  release.join();
  // 90 and not 100, since the clock starts after the thread, which may have slept a little
  // already.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  // While the reader holds it, a writer is kept out.
  dos::Handle w2 = -1;
  // 32 is the sharing violation. This writer denies nothing itself, so the refusal comes from the
  // share mode of the reader's handle.
  EXPECT_EQ(dos::Open("G:\\ZEL.ADR", dos::Access::Write, dos::Share::DenyNone, 0, &w2), 32);
  dos::Close(h);
}

TEST_F(AddressFileTest, ReaderGivesUpOnAFileHeldTooLong) {
  Put(HandRecord(0));
  dos::Handle writer = -1;
  ASSERT_EQ(dos::Open("G:\\ZEL.ADR", dos::Access::ReadWrite, dos::Share::DenyReadWrite, 0, &writer), 0);
  auto start = std::chrono::steady_clock::now();
  dos::Handle h = -1;
  EXPECT_EQ(zeladdr::OpenAddressFileShared("G:\\ZEL.ADR", &h, std::chrono::milliseconds(150)), 32);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(150));
  // The loose upper bound leaves room for a slow machine and still catches a wait that does not
  // end.
  EXPECT_LT(took, std::chrono::seconds(5));
  dos::Close(writer);
  // Only a sharing conflict is waited out.
  EXPECT_EQ(zeladdr::OpenAddressFileShared("G:\\NOWHERE\\ZEL.ADR", &h), ERROR_PATH_NOT_FOUND);
}

TEST_F(AddressFileTest, AppendAfterDeleteTakesTheNextNumber) {
  Bytes b = HandRecord(0);
  b.insert(b.end(), b.begin(), b.end());
  Put(b);
  dos::Handle h = -1;
  ASSERT_EQ(dos::Open("G:\\ZEL.ADR", dos::Access::ReadWrite, dos::Share::DenyReadWrite, 0, &h), 0);
  AddressRecord freed;  // kind 0, strings empty
  // Freeing overwrites record 1 in place, so the file stays at 672 bytes.
  ASSERT_EQ(zeladdr::WriteAddressRecordAt(h, 1, freed), 0);
  std::int64_t n = -1;
  AddressRecord added;
  added.kind = 7;
  added.alias = "New";
  ASSERT_EQ(zeladdr::AppendAddressRecord(h, added, &n), 0);
  // Record numbers follow position: 672 / 336 = 2. The free slot 1 is not used again.
  EXPECT_EQ(n, 2);
  dos::Close(h);
  EXPECT_EQ(std::filesystem::file_size(root_ / "ZEL.ADR"), 3u * 336);
}

TEST(NormalizeLine850, CodePage850CapitalsAndRemovedBlanks) {
  // 0x84 and 0x8E are the small and capital a-umlaut of code page 850, which an ASCII-only
  // conversion would leave alone. Blanks go both at the front and around the equals sign.
  std::string s = " ch\x84nel = x";
  zeladdr::NormalizeLine850(s);
  EXPECT_EQ(s,
            "CH\x8E"
            "NEL=X");
  // 0x98 has no capital in this code page and stays, as do 0x9A and 0xFF. The control byte and the
  // blank are dropped, 0x81 becomes 0x9A and 0xEC becomes 0xED.
  std::string keep = "\x98\x9A\xFF\x01\x20\x81\xEC";
  zeladdr::NormalizeLine850(keep);
  EXPECT_EQ(keep, "\x98\x9A\xFF\x9A\xED");
  std::string cut = "abcdef";
  zeladdr::NormalizeLine850(cut, 3);
  EXPECT_EQ(cut, "ABC");
}

}  // namespace
