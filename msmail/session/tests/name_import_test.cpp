// Name import of MLSESS: modes, the programs started and their files.
#include <gtest/gtest.h>

#include "addressbook/address_file.h"
#include "msmail/session/name_import.h"
#include "msmail/session/session.h"
#include "msmail/session/tests/session_fixture.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Each condition is broken alone: the second gateway, IHK set, and an address server set each turn
// local mode off. The index is the gateway's place in gateNames.
TEST(NameImportModes, LocalOnlyForTheFirstGatewayWithoutIhkOrAddressServer) {
  mlsess::MsMailSettings s;
  s.gateNames = {"NET-PO", "NET-PO2"};
  EXPECT_TRUE(mlsess::IsLocalImport(s, 0));
  EXPECT_FALSE(mlsess::IsLocalImport(s, 1));
  s.ihk = true;
  EXPECT_FALSE(mlsess::IsLocalImport(s, 0));
  s.ihk = false;
  s.addressServer = "NET-PO2";
  EXPECT_FALSE(mlsess::IsLocalImport(s, 0));
  // The first gateway's name is a substring of the second's: both take part.
  EXPECT_TRUE(mlsess::TakesPart(s, "NET-PO"));
  // TakesPart looks for the gateway's name inside ADDRESSSERVER. With NET-PO2 there, both names
  // are found; with NET-PO9 the name NET-PO2 is not.
  EXPECT_TRUE(mlsess::TakesPart(s, "NET-PO2"));
  s.addressServer = "NET-PO9";
  EXPECT_FALSE(mlsess::TakesPart(s, "NET-PO2"));
}

class NameImportTest : public KitTest {
 protected:
  // One gateway and three channels, of which only two name a post office. Each of these has one
  // address record, so a list that holds the wrong name shows that the channels were mixed up.
  void SetUp() override {
    KitTest::SetUp();
    ctx_.settings.gateNames = {"GNET-GPO"};
    ctx_.settings.channels = {"MHS", "NET1-PO1", "NET2-PO2"};
    std::string table;
    // A table of 256 bytes, each holding its own index. It lies in the post office because MLDSYNC
    // is started there.
    for (int i = 0; i < 256; ++i) table += static_cast<char>(i);
    Put("po/UNIX.ICV", table);
    std::string adr;
    for (auto [net, po, mbx, alias] :
         {std::tuple{"NET1", "PO1", "M1", "Anna"}, std::tuple{"NET2", "PO2", "M2", "Bert"}}) {
      zeladdr::AddressRecord r;
      r.kind = 8;
      r.network = net;
      r.postOffice = po;
      r.mailbox = mbx;
      r.alias = alias;
      auto b = zeladdr::EncodeAddressRecord(r);
      adr.append(b.begin(), b.end());
    }
    Put("gw/ZEL.ADR", adr);
  }
};

// Local mode: for each post office channel MLDSYNC makes ZEL_SYNC.IN and MLCFG loads it. MHS has
// no dash and is left out.
TEST_F(NameImportTest, LocalModeLoadsEachPostOfficeChannelsList) {
  LinkAllOutside();
  Link("MLDSYNC.EXE", ZEL_BINDIR "/MLDSYNC");
  CaptureStdout();
  mlsess::ImportNames(ctx_);
  std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Updating GNET-GPO with information of NET1-PO1\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Updating GNET-GPO with information of NET2-PO2\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("of MHS"), std::string::npos);
  // The 42 byte user record again: M1 with its padding and the separator make 11 bytes, "Anna"
  // brings it to 15, and 27 NULs fill the rest.
  EXPECT_EQ(Get("po/LOADED/NET1/PO1.USR"), std::string("M1\0\0\0\0\0\0\0\0\0Anna", 15) + std::string(27, '\0'));
  EXPECT_EQ(Get("po/LOADED/NET2/PO2.USR"), std::string("M2\0\0\0\0\0\0\0\0\0Bert", 15) + std::string(27, '\0'));
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "MLCFG|M:\\|-aADM:PW -dM -liNET1/PO1/ZEL_SYNC.IN");
  EXPECT_EQ(CurrentDir(), "K:\\");
}

// IHK forces send mode, in which each channel takes two programs: MLDSYNC writes EXPORT.ADR and
// MLPUSH sends it. Two channels give four calls, in pairs.
TEST_F(NameImportTest, SendModeCommandLines) {
  LinkAllOutside();
  Link("MLDSYNC.EXE");  // the stand-in records its command line
  ctx_.settings.ihk = true;
  CaptureStdout();
  mlsess::ImportNames(ctx_);
  std::string out = GetCapturedStdout();
  EXPECT_EQ(out,
            "Updating GNET-GPO with information of NET1-PO1\r\n\r\n"
            "Updating GNET-GPO with information of NET2-PO2\r\n\r\n");
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], "MLDSYNC|M:\\|NET1/PO1 G:\\ZEL.ADR GNET/GPO NET1/PO1");
  EXPECT_EQ(calls[1], "MLPUSH|M:\\|-aADM:PW -dM EXPORT.ADR  -f2");
  EXPECT_EQ(calls[2], "MLDSYNC|M:\\|NET2/PO2 G:\\ZEL.ADR GNET/GPO NET2/PO2");
}

// An address server turns on send mode even for the first gateway. The message goes from the
// channel's post office to the gateway's, and each channel's message holds only its own names.
TEST_F(NameImportTest, SendModeCarriesTheListToTheGatewayPostOffice) {
  LinkAllOutside();
  Link("MLDSYNC.EXE", ZEL_BINDIR "/MLDSYNC");
  ctx_.settings.addressServer = "GNET-GPO";
  CaptureStdout();
  mlsess::ImportNames(ctx_);
  GetCapturedStdout();
  std::string first = Get("po/SENT/EXPORT1.ADR");
  EXPECT_TRUE(first.starts_with("VERSION:3.00\r\nFROM:ZIV:NET1/PO1/*SPECIAL\r\nTO:ZIV:GNET/GPO/*SPECIAL\r\n")) << first;
  EXPECT_NE(first.find("Anna"), std::string::npos);
  EXPECT_NE(Get("po/SENT/EXPORT2.ADR").find("Bert"), std::string::npos);
}

// A missing MLDSYNC is reported, but a missing ZEL.ADR ends the import without a word. Neither
// case starts a program.
TEST_F(NameImportTest, NothingWithoutMldsyncOrAddressFile) {
  LinkAllOutside();
  CaptureStdout();
  mlsess::ImportNames(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "K:\\MLDSYNC.EXE not found, import of names disabled.\r\n");
  Link("MLDSYNC.EXE");
  std::filesystem::remove(root_ / "gw/ZEL.ADR");
  CaptureStdout();
  mlsess::ImportNames(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(NameImportTest, AListMldsyncDidNotMakeIsNeitherLoadedNorSent) {
  LinkAllOutside();
  Script("MLDSYNC.EXE", "exit 1\n");  // fails before it writes anything
  // These leftovers have the names that MLDSYNC should write. They must be removed before it is
  // started; otherwise its failure would go unnoticed and old names would be loaded or sent.
  Put("po/ZEL_SYNC.IN", "list of an earlier run");
  Put("po/EXPORT.ADR", "message of an earlier run");
  ctx_.settings.channels = {"NET1-PO1"};
  CaptureStdout();
  // The failure of one list is only printed; the import as a whole still returns true.
  EXPECT_TRUE(mlsess::ImportNames(ctx_));
  EXPECT_EQ(GetCapturedStdout(),
            "Updating GNET-GPO with information of NET1-PO1\r\n"
            "MLDSYNC made no ZEL_SYNC.IN for NET1/PO1; nothing loaded\r\n");
  EXPECT_FALSE(Has("po/ZEL_SYNC.IN"));
  ctx_.settings.ihk = true;  // send mode
  CaptureStdout();
  mlsess::ImportNames(ctx_);
  EXPECT_EQ(GetCapturedStdout(),
            "Updating GNET-GPO with information of NET1-PO1\r\n"
            "MLDSYNC made no EXPORT.ADR for NET1/PO1; nothing loaded\r\n");
  EXPECT_FALSE(Has("po/EXPORT.ADR"));
  // Neither MLCFG nor MLPUSH was started in the two modes.
  EXPECT_TRUE(Calls().empty());
}

// A trigger file may be deleted only after its request has been served. While another program
// holds ZEL.ADR nothing is started and IMPORT.TXT stays for the next look.
TEST_F(NameImportTest, HeldAddressFileOrTriggerKeepsTheRequest) {
  LinkAllOutside();
  Link("MLDSYNC.EXE");
  ctx_.settings.channels = {"NET1-PO1"};
  Put("gw/OUT/IMPORT.TXT", "");
  zel::dos::Handle editor = -1;
  ASSERT_EQ(zel::dos::Open("G:\\ZEL.ADR", zel::dos::Access::ReadWrite, zel::dos::Share::DenyReadWrite, 0, &editor), 0);
  CaptureStdout();
  mlsess::ServeTriggers(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "Checking ZEL.ADR\r\nZEL.ADR is in use; the names are imported when it is free\r\n");
  zel::dos::Close(editor);
  EXPECT_TRUE(Has("gw/OUT/IMPORT.TXT"));
  EXPECT_TRUE(Calls().empty());
  // The trigger itself held for a moment when it is to be deleted: MLSESS
  // goes on, and serves it again once it is free.
  zel::dos::InjectFault(zel::dos::FaultOp::Delete, "G:\\OUT\\IMPORT.TXT", 1, zel::dos::FaultKind::Fail,
                        ERROR_SHARING_VIOLATION);
  CaptureStdout();
  EXPECT_NO_THROW(mlsess::ServeTriggers(ctx_));
  GetCapturedStdout();
  EXPECT_TRUE(Has("gw/OUT/IMPORT.TXT"));
  // The import itself was done: one MLDSYNC and one MLCFG for the single channel. Only the
  // deletion failed.
  EXPECT_EQ(Calls().size(), 2u);
  CaptureStdout();
  mlsess::ServeTriggers(ctx_);
  GetCapturedStdout();
  EXPECT_FALSE(Has("gw/OUT/IMPORT.TXT"));
  // The log keeps growing, so 4 means that the whole import ran a second time before the trigger
  // could be deleted.
  EXPECT_EQ(Calls().size(), 4u);
}

// A-B does not occur in ADDRESSSERVER and is skipped without a line; only C-D is updated.
TEST_F(NameImportTest, GatewaysOutsideTheAddressServerAreSkipped) {
  LinkAllOutside();
  Link("MLDSYNC.EXE");
  ctx_.settings.gateNames = {"A-B", "C-D"};
  ctx_.settings.channels = {"NET1-PO1"};
  ctx_.settings.addressServer = "C-D";
  CaptureStdout();
  mlsess::ImportNames(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "Updating C-D with information of NET1-PO1\r\n\r\n");
}

}  // namespace
