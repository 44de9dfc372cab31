// MLDSYNC: selection, sorting, MAIL.FIL, EXPORT.ADR and the list file.
#include <gtest/gtest.h>

#include "msmail/session/tests/session_fixture.h"
#include "msmail/tools/user_list_builder.h"
#include "platform/dos/exec.h"

#include <chrono>

namespace {

using zeladdr::AddressRecord;

// Checks the user-list tool at two levels. The plain tests make address records with Rec, pass
// them through SelectEntries and compare the builders' output with bytes spelled out by hand. The
// MldsyncRunTest tests work on files: PutAddresses writes ZEL.ADR, Run starts the linked program
// from M:\, and the results are read back from the post office directory. The test of a held
// address file calls MldsyncMain directly instead, so that it can pass a short wait.
AddressRecord Rec(std::uint8_t kind, const char* net, const char* po, const char* mailbox, const char* alias) {
  AddressRecord r;
  r.kind = kind;
  r.network = net;
  r.postOffice = po;
  r.mailbox = mailbox;
  r.alias = alias;
  return r;
}

// Built from the iterators, so the NUL padding stays in the string and is compared too.
std::string EntryText(const mltools::UserEntry& e) {
  std::string s(e.begin(), e.end());
  return s;
}

TEST(Mldsync, IcvDirectoryFromTheAddressPath) {
  EXPECT_EQ(mltools::IcvDirectory("F:\\GATES\\MSMAIL\\ZEL.ADR"), "F:\\");
  EXPECT_EQ(mltools::IcvDirectory("f:\\gates\\msmail\\zel.adr"), "");
  EXPECT_EQ(mltools::IcvDirectory("F:\\X\\GATES\\ZEL.ADR"), "F:\\X\\");
  EXPECT_EQ(mltools::IcvDirectory(std::string(36, 'A') + "\\GATES\\ZEL.ADR"), "");  // beyond 40 characters
}

TEST(Mldsync, SelectsOnePostOfficeAndSortsByNameThenMailbox) {
  std::vector<AddressRecord> records = {
      Rec(1, "NET", "PO", "M2", "Berg"),          Rec(1, "Net", "Po", "M1", "Berg"),
      Rec(1, "net", "po", "ABCDEFGHIJKL", "Ber"), Rec(1, "NET", "PO", "R1", "Reply"),
      Rec(0, "NET", "PO", "F1", "Free"),          Rec(1, "NET", "PO", "E1", ""),
      Rec(1, "NET", "PO2", "X1", "Other"),        Rec(1, "NET", "PO", "r1", "Lower r"),
  };
  auto entries = mltools::SelectEntries(records, mltools::SelectorOf("net/po"));
  // Four of the eight records drop out: mailbox R1, the one of kind 0, the one without an alias
  // and the one in PO2. Mailbox r1 in lower case stays.
  ASSERT_EQ(entries.size(), 4u);
  // Ber comes before Berg because its NUL padding sorts below the letter g. The 12-character
  // mailbox is cut to 10.
  EXPECT_EQ(EntryText(entries[0]), std::string("Ber") + std::string(27, '\0') + "ABCDEFGHIJ");
  EXPECT_EQ(EntryText(entries[1]), std::string("Berg") + std::string(26, '\0') + "M1" + std::string(8, '\0'));
  EXPECT_EQ(EntryText(entries[2]).substr(30, 2), "M2");
  EXPECT_EQ(EntryText(entries[3]).substr(0, 7), "Lower r");
}

TEST(Mldsync, TakesAtMost13000Entries) {
  std::vector<AddressRecord> records(13001, Rec(1, "N", "P", "M", "A"));
  // This record would sort first, since 0 is below A, but it is number 13001. That A still leads
  // shows that the limit is applied in file order, before sorting.
  records.back().alias = "0 sorts first";
  auto entries = mltools::SelectEntries(records, "N/P");
  EXPECT_EQ(entries.size(), 13000u);
  EXPECT_EQ(entries[0][0], 'A');
}

// MAIL.FIL by hand: the name goes through the table ('a' -> 'b', 'x' ->
// FE), and the run mark FE in a mailbox or a name is a run of one.
TEST(Mldsync, MailFilBytes) {
  mlsess::TranslationTable t = mlsess::IdentityTable();
  t['a'] = 'b';
  t['x'] = 0xFE;
  const std::string head("\xFE\x00\x00", 3);
  const std::string tail("\xFE\x04\x7F\xFE\x05\x00", 6);
  struct Case {
    const char* mailbox;
    const char* alias;
    // The lengths 14 and 16 are given because the bytes contain NULs. The literals are split
    // before the name because an A directly after \x00 would be read as another hex digit.
    std::string entry;
  } cases[] = {
      {"M1", "Anna",
       std::string("\x01\x00M1\xFE\x09\x00"
                   "Annb\xFE\x1B\x00",
                   14)},
      {"M\xFE", "Ax",
       std::string("\x01\x00M\xFE\x01\xFE\xFE\x09\x00"
                   "A\xFE\x01\xFE\xFE\x1D\x00",
                   16)},
  };
  // For M1 and Anna the runs are 11 - 2 = 9 and 31 - 4 = 27 (0x1B); for Ax the second is 31 - 2 =
  // 29 (0x1D). An escaped FE takes three bytes in the file but counts as one character.
  for (const auto& c : cases) {
    auto entries = mltools::SelectEntries({Rec(1, "N", "P", c.mailbox, c.alias)}, "N/P");
    EXPECT_EQ(mltools::BuildMailFil(entries, t), head + c.entry + tail) << c.alias;
  }
  EXPECT_EQ(mltools::BuildMailFil({}, t), head);
}

TEST(Mldsync, ListFileBytesTranslateThePaddingToo) {
  mlsess::TranslationTable t = mlsess::IdentityTable();
  // Only the name field goes through the table: its 26 padding bytes become blanks, while the
  // mailbox padding and both closing NULs stay zero.
  t[0] = ' ';
  auto entries = mltools::SelectEntries({Rec(1, "N", "P", "M1", "Anna")}, "N/P");
  std::string expected = std::string("M1\0\0\0\0\0\0\0\0\0", 11) + "Anna" + std::string(26, ' ') + std::string(1, '\0');
  EXPECT_EQ(mltools::BuildUserList(entries, t), expected);
}

std::vector<std::string> Lines(const std::string& text) { return mlsess::SplitTextLines(text); }

// Bytes of the lines [from, to] (1-based), CR LF included.
std::size_t Span(const std::vector<std::string>& lines, int from, int to) {
  std::size_t n = 0;
  // Two bytes are added for each line because the split lines no longer carry their CR LF.
  for (int i = from; i <= to; ++i) n += lines[i - 1].size() + 2;
  return n;
}

TEST(Mldsync, ExportAdrCountsMatchTheLinesTheyHead) {
  // The two names differ in length, 8 and 9 characters, so a count taken from the wrong one shows:
  // 8 + 131 = 139, 8 + 117 = 125 and 9 + 117 = 126. The four digits of 1234 give 4 + 140 = 144.
  auto head = mltools::BuildExportAdrHead("NETB/POB", "NETAA/POA", 1234);
  auto l = Lines(head);
  ASSERT_EQ(l.size(), 66u);
  EXPECT_EQ(l[0], "VERSION:3.00");
  EXPECT_EQ(l[1], "FROM:ZIV:NETAA/POA/*SPECIAL");
  EXPECT_EQ(l[2], "TO:ZIV:NETB/POB/*SPECIAL");
  EXPECT_EQ(l[5], "EXT:G:139:P1RECIP:ADDR");
  EXPECT_EQ(Span(l, 7, 20), 139u);
  EXPECT_EQ(l[20], "EXT:G:125:P2TO:ADDR");
  EXPECT_EQ(Span(l, 22, 33), 125u);
  EXPECT_EQ(l[33], "EXT:G:126:P1FROM:ADDR");
  EXPECT_EQ(Span(l, 35, 46), 126u);
  EXPECT_EQ(l[46], "EXT:G:144:P2ATT:FILE");
  EXPECT_EQ(Span(l, 48, 64), 144u);
  EXPECT_EQ(l[49], "I:6:SIZE");
  EXPECT_EQ(l[50], "1234");
  EXPECT_EQ(l[64], "ATTACHMENT:TRANSFER.USR 1234");
  EXPECT_EQ(l[65], "TEXT:0");
  EXPECT_TRUE(head.ends_with("TEXT:0\r\n"));
}

// MLDSYNC as a program, started as MLSESS starts it.
class MldsyncRunTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    Link("MLDSYNC.EXE", ZEL_BINDIR "/MLDSYNC");
    std::string table;
    for (int i = 0; i < 256; ++i) table += static_cast<char>(i);
    Put("po/UNIX.ICV", table);
  }
  std::string Run(const std::string& tail) {
    ::testing::internal::CaptureStdout();
    zel::dos::SetCurrentDrive('M');
    zel::dos::ChangeDir("M:\\");
    int code = -1;
    // Exec's own result only tells whether the program could be started; the program's exit code
    // arrives in code and is kept in code_ for the test.
    EXPECT_EQ(zel::dos::Exec("K:\\MLDSYNC.EXE", tail, &code), 0);
    zel::dos::SetCurrentDrive('K');
    code_ = code;
    return ::testing::internal::GetCapturedStdout();
  }
  void PutAddresses(const std::vector<AddressRecord>& records) {
    std::string bytes;
    for (const auto& r : records) {
      auto b = zeladdr::EncodeAddressRecord(r);
      bytes.append(b.begin(), b.end());
    }
    Put("gw/ZEL.ADR", bytes);
  }
  int code_ = -1;
};

TEST_F(MldsyncRunTest, ListModeWritesUserListRecords) {
  PutAddresses({Rec(1, "NET1", "PO1", "M2", "Zed"), Rec(1, "NET1", "PO1", "M1", "Anna"), Rec(1, "X", "Y", "M3", "No")});
  std::string out = Run("NET1/PO1 G:\\ZEL.ADR ZEL_SYNC.IN");
  EXPECT_EQ(code_, 0);
  EXPECT_EQ(out, "UNIX.ICV\r\nFree memory allows: 13000 users\r\n");
  // Each record is 42 bytes: 11 for the mailbox and 31 for the name, here 4 + 27 and 3 + 28.
  std::string expected = std::string("M1\0\0\0\0\0\0\0\0\0", 11) + "Anna" + std::string(27, '\0') +
                         std::string("M2\0\0\0\0\0\0\0\0\0", 11) + "Zed" + std::string(28, '\0');
  EXPECT_EQ(Get("po/ZEL_SYNC.IN"), expected);
  EXPECT_FALSE(Has("po/MLDSYNC.$$$"));  // written under that name, then renamed
}

TEST_F(MldsyncRunTest, MessageModeEmptySelection) {
  // The slash in the third parameter selects message mode. No address file exists yet, so the
  // selection is empty and MAIL.FIL holds just its three opening bytes.
  std::string out = Run("NET1/PO1 G:\\ZEL.ADR NETG/POG NET1/PO1");
  EXPECT_EQ(code_, 0);
  EXPECT_TRUE(Has("gw/ZEL.ADR"));  // created empty
  EXPECT_EQ(Get("po/MAIL.FIL"), std::string("\xFE\x00\x00", 3));
  std::string adr = Get("po/EXPORT.ADR");
  EXPECT_EQ(adr, mltools::BuildExportAdrHead("NETG/POG", "NET1/PO1", 3) + std::string("\xFE\x00\x00", 3));
  EXPECT_NE(adr.find("I:3:SIZE\r\n3\r\n"), std::string::npos);
  EXPECT_NE(adr.find("ATTACHMENT:TRANSFER.USR 3\r\n"), std::string::npos);
}

TEST_F(MldsyncRunTest, AnAddressFileHeldTooLongMakesNoList) {
  PutAddresses({Rec(1, "NET1", "PO1", "M1", "Anna")});
  Put("po/ZEL_SYNC.IN", "");
  zel::dos::Handle editor = -1;
  // Holds the file with all sharing denied, so the tool's own open keeps failing until its wait
  // runs out.
  ASSERT_EQ(zel::dos::Open("G:\\ZEL.ADR", zel::dos::Access::ReadWrite, zel::dos::Share::DenyReadWrite, 0, &editor), 0);
  // The table and NEW.IN are named without a directory, so the current drive must be M: for this
  // direct call.
  zel::dos::SetCurrentDrive('M');
  ::testing::internal::CaptureStdout();
  auto start = std::chrono::steady_clock::now();
  int code = mltools::MldsyncMain({"NET1/PO1", "G:\\ZEL.ADR", "NEW.IN"}, std::chrono::milliseconds(200));
  auto took = std::chrono::steady_clock::now() - start;
  std::string out = ::testing::internal::GetCapturedStdout();
  zel::dos::SetCurrentDrive('K');
  zel::dos::Close(editor);
  EXPECT_EQ(code, mltools::kHeldExitCode);
  EXPECT_TRUE(out.ends_with("G:\\ZEL.ADR is held by another program; no user list made\r\n")) << out;
  // The lower bound shows that the tool waited before giving up; the upper one that it used the
  // 200 ms passed in and did not hang.
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_FALSE(Has("po/NEW.IN"));
}

TEST_F(MldsyncRunTest, MissingTableIsARunTimeError) {
  std::filesystem::remove(root_ / "po/UNIX.ICV");
  std::string out = Run("NET1/PO1 G:\\ZEL.ADR ZEL_SYNC.IN");
  EXPECT_NE(code_, 0);
  EXPECT_NE(out.find("Runtime error 2"), std::string::npos) << out;
  // The table is read before any output is started, so a missing one leaves no list file.
  EXPECT_FALSE(Has("po/ZEL_SYNC.IN"));
}

}  // namespace
