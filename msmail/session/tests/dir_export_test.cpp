// Directory export of MLSESS and the user-list record.
#include <gtest/gtest.h>

#include "msmail/session/dir_export.h"
#include "msmail/session/tests/session_fixture.h"
#include "platform/dos/runtime.h"

namespace {

using mlsess::NameSelectors;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// "M1" and "Smith, John A." as MLCFG writes them, built byte by byte.
const std::string kSmith(
    "M1\0\0\0\0\0\0\0\0"
    "\0"
    "Smith, John A.\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "\0",
    42);
// The record is 42 bytes: 10 for the mailbox, a NUL, 30 for the full name, a NUL. "ANNA" is
// therefore padded with 6 NULs and "Anna Berg" with 21. The length is passed because a plain C
// string would stop at the first NUL.
const std::string kBerg(
    "ANNA\0\0\0\0\0\0"
    "\0"
    "Anna Berg\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
    "\0",
    42);

TEST(UserListRecord, ExactBytes) {
  ASSERT_EQ(kSmith.size(), 42u);
  auto rec = mlsess::DecodeUserListRecord(
      std::span<const std::uint8_t, 42>(reinterpret_cast<const std::uint8_t*>(kSmith.data()), 42));
  EXPECT_EQ(rec.mailbox, "M1");
  EXPECT_EQ(rec.fullName, "Smith, John A.");
  auto bytes = mlsess::EncodeUserListRecord(rec);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kSmith);
  // Full fields run to their ends; the separating NULs stay NUL.
  auto full = mlsess::EncodeUserListRecord({std::string(12, 'B'), std::string(35, 'N')});
  // Too long values are cut, not refused: 12 B's fill bytes 0 to 9 and 35 N's fill bytes 11 to 40,
  // so bytes 10 and 41 remain as separators.
  EXPECT_EQ(full[9], 'B');
  EXPECT_EQ(full[10], 0);
  EXPECT_EQ(full[40], 'N');
  EXPECT_EQ(full[41], 0);
}

// With the default selectors a comma decides: the part before it is the last name. Without a comma
// word 1 is the last name and word 2 the first, so "Anna Berg" gives last name Anna. Other
// selectors switch the comma rule off, as the last row shows. "0" or an empty selector gives an
// empty value, and text that names no word, such as "X", "9" or "SALES", is taken literally.
TEST(NameValues, SelectorTable) {
  struct Case {
    const char* name;
    // The selectors are given as last, first, organization, but the expected values below as
    // first, last, organization.
    NameSelectors sel;
    const char* first;
    const char* last;
    const char* org;
  } cases[] = {
      {"Smith, John A.", {}, "John A.", "Smith", ""},
      {"Anna Berg", {}, "Berg", "Anna", ""},
      {"John A Smith", {"2", "1", "0"}, "John A", "Smith", ""},
      {"Smith Anna B.", {"1", "5", "0"}, "Anna B", "Smith", ""},
      {"Anna Berg Sales", {"1", "2", "SALES"}, "Berg", "Anna", "SALES"},
      {"Anna Berg Sales", {"1", "2", "3"}, "Berg", "Anna", "Sales"},
      {"Anna Berg", {"", "", ""}, "", "", ""},
      {"Anna Berg", {"X", "9", "0"}, "9", "X", ""},
      {"O'Neil Mary-Ann", {}, "Mary-Ann", "O'Neil", ""},
      {"A B C D E F G", {"5", "1", "1"}, "A B", "EFG", "A"},
      {"Smith,   Jo", {}, "Jo", "Smith", ""},
      {"Smith, John", {"2", "1", "0"}, "Smith", "John", ""},
  };
  for (const auto& c : cases) {
    auto v = mlsess::ComputeNameValues(c.name, c.sel);
    EXPECT_EQ(v.firstName, c.first) << c.name;
    EXPECT_EQ(v.lastName, c.last) << c.name;
    EXPECT_EQ(v.organization, c.org) << c.name;
  }
}

// There are five word slots. Words past the fifth are appended to it without a blank, so e, f and
// g become "efg".
TEST(NameValues, SevenWordsRunTogetherInTheFifth) {
  auto w = mlsess::SplitName("a b c d e f g", NameSelectors{});
  EXPECT_EQ(w[0], "a");
  EXPECT_EQ(w[4], "efg");
}

// The header matches in spite of its blanks and small letters, while [NET-PO2] is no match for
// NET-PO. The blank line ends the section, so LASTNAME=4 is not applied.
TEST(GatewaySection, RawValuesAndKeysFoundAfterNormalising) {
  std::vector<std::string> lines = {
      "[NET-PO2]", "LASTNAME=9", "", " [ net-po ]", "LASTNAME=2", " FIRSTNAME=x", "organization=Sales Dept",
      "",          "LASTNAME=4"};
  NameSelectors sel;
  mlsess::ApplyGatewaySection(lines, "NET-PO", &sel);
  EXPECT_EQ(sel.lastName, "2");
  EXPECT_EQ(sel.firstName, "=x");  // a blank before the key moves the value by one
  EXPECT_EQ(sel.organization, "Sales Dept");
}

class DirExportTest : public KitTest {};

// NODASH has no dash to split into network and post office, so it is passed over without a line or
// a program call. NET3-PO3 has no user file: MLCFG is started for it, but no count is printed.
TEST_F(DirExportTest, ExportsEveryGatewayAndKeepsSelectorsForTheNext) {
  Link("MLCFG.EXE");
  Put("po/USERS/NET/PO.USR", kSmith + kBerg);
  Put("po/USERS/NET2/PO2.USR", kBerg);
  Put("gw/ZAVID.INI", "[NET-PO]\r\nLASTNAME=2\r\n\r\n");
  ctx_.settings.gateNames = {"NET-PO", "NODASH", "NET2-PO2", "NET3-PO3"};
  CaptureStdout();
  ASSERT_TRUE(mlsess::CreateDirSync(ctx_));
  std::string out = GetCapturedStdout();
  EXPECT_EQ(out,
            "Exporting names from NET-PO\r\n2 addresses found\r\n"
            "Exporting names from NET2-PO2\r\n1 addresses found\r\n"
            "Exporting names from NET3-PO3\r\n");
  // LASTNAME=2 switches the comma rule off and holds for the later gateways.
  EXPECT_EQ(Get("gw/DIR_SYNC.NEW"),
            "ZEL: M1 @ NET-PO\r\nFirstName: John A.\r\nLastName: John A.\r\n\r\n"
            "ZEL: ANNA @ NET-PO\r\nFirstName: Berg\r\nLastName: Berg\r\n\r\n"
            "ZEL: ANNA @ NET2-PO2\r\nFirstName: Berg\r\nLastName: Berg\r\n\r\n");
  EXPECT_FALSE(Has("gw/DIR_SYNC.TMP"));
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "MLCFG|M:\\|-aADM:PW -dM -leNET/PO/G:\\DIR_SYNC.TMP");
  // MLCFG ran in M:\, so the export has to return to the start directory afterwards.
  EXPECT_EQ(CurrentDir(), "K:\\");
}

TEST_F(DirExportTest, OrganisationLineAndEmptyExport) {
  Link("MLCFG.EXE");
  Put("po/USERS/NET/PO.USR", kBerg);
  ctx_.settings.gateNames = {"NET-PO"};
  ctx_.settings.organization = "SALES";
  CaptureStdout();
  ASSERT_TRUE(mlsess::CreateDirSync(ctx_));
  GetCapturedStdout();
  EXPECT_EQ(Get("gw/DIR_SYNC.NEW"),
            "ZEL: ANNA @ NET-PO\r\nFirstName: Berg\r\nLastName: Anna\r\nOrganization: SALES\r\n\r\n");
  // A run without a usable gateway still succeeds, and replaces the earlier export with an empty
  // file.
  ctx_.settings.gateNames = {"NODASH"};
  CaptureStdout();
  ASSERT_TRUE(mlsess::CreateDirSync(ctx_));
  GetCapturedStdout();
  EXPECT_EQ(Get("gw/DIR_SYNC.NEW"), "");
}

TEST_F(DirExportTest, AFailedExportLeavesThePreviousOneWhole) {
  Link("MLCFG.EXE");
  Put("po/USERS/NET/PO.USR", kBerg + kSmith);
  Put("gw/DIR_SYNC.NEW", "previous export\r\n");
  ctx_.settings.gateNames = {"NET-PO"};
  // The second read of the list fails, after DIR_SYNC.NEW's replacement has been started. The
  // fault strikes once, so the run further down succeeds without clearing it.
  zel::dos::InjectFault(zel::dos::FaultOp::Read, "G:\\DIR_SYNC.TMP", 2);
  CaptureStdout();
  EXPECT_THROW(mlsess::CreateDirSync(ctx_), zel::dos::RuntimeError);
  // The capture must be ended even after the exception, since gtest allows only one at a time.
  GetCapturedStdout();
  EXPECT_EQ(Get("gw/DIR_SYNC.NEW"), "previous export\r\n");
  CaptureStdout();
  ASSERT_TRUE(mlsess::CreateDirSync(ctx_));
  GetCapturedStdout();
  EXPECT_EQ(Get("gw/DIR_SYNC.NEW"),
            "ZEL: ANNA @ NET-PO\r\nFirstName: Berg\r\nLastName: Anna\r\n\r\n"
            "ZEL: M1 @ NET-PO\r\nFirstName: John A.\r\nLastName: Smith\r\n\r\n");
  EXPECT_FALSE(Has("gw/DIR_SYNC.$$$"));
}

// A DIR_SYNC.NEW held by another handle gives false and a message, not an exception, and no
// gateway is announced before it.
TEST_F(DirExportTest, NewFileThatCannotBeCreatedFails) {
  Put("gw/DIR_SYNC.NEW", "taken");
  zel::dos::Handle h = -1;
  ASSERT_EQ(zel::dos::Open("G:\\DIR_SYNC.NEW", zel::dos::Access::Read, zel::dos::Share::DenyReadWrite, 0, &h), 0);
  ctx_.settings.gateNames = {"NET-PO"};
  CaptureStdout();
  EXPECT_FALSE(mlsess::CreateDirSync(ctx_));
  EXPECT_EQ(GetCapturedStdout(), "Error creating DIR_SYNC.NEW\r\n");
  // Closed here because TearDown expects no open handles.
  zel::dos::Close(h);
  EXPECT_EQ(Get("gw/DIR_SYNC.NEW"), "taken");
}

}  // namespace
