// Mail export and import runs of MLSESS, with stand-ins for the outside programs.
#include <gtest/gtest.h>

#include "msmail/session/mail_runs.h"
#include "msmail/session/tests/session_fixture.h"
#include "platform/dos/runtime.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class MailRunsTest : public KitTest {};

// Only the drive letter of MAILDATA goes into -d, so N:\PO gives -dN. A channel is split at its
// first dash, which turns NET-PO-X into NET/PO-X; one without a dash, such as MHS, adds no
// address.
TEST_F(MailRunsTest, CommandTails) {
  ctx_.settings.maildata = "N:\\PO";
  EXPECT_EQ(mlsess::PullerTail(ctx_, "00007", "MHS"), "-aADM:PW G:\\IN\\ZEL00007.TMP -dN -f2 -h -n1");
  EXPECT_EQ(mlsess::PullerTail(ctx_, "00001", "NET-PO-X"), "-aADM:PW G:\\IN\\ZEL00001.TMP -dN -f2 -h -n1 NET/PO-X");
  EXPECT_EQ(mlsess::PushMessageTail(ctx_, "ZEL1.TXT"), "-aADM:PW G:\\OUT\\ZEL1.TXT -dN -f2 -bfG:\\MSIMPORT.TMP");
  // EXPORT.ADR, like ZEL_SYNC.IN below, carries no drive or path, so these tails work only when
  // the program runs in the directory that holds the file.
  EXPECT_EQ(mlsess::PushAddressExportTail(ctx_), "-aADM:PW -dN EXPORT.ADR  -f2");
  EXPECT_EQ(mlsess::CfgExportTail(ctx_, "NET-PO"), "-aADM:PW -dN -leNET/PO/G:\\DIR_SYNC.TMP");
  EXPECT_EQ(mlsess::CfgImportTail(ctx_, "NET1-PO1"), "-aADM:PW -dN -liNET1/PO1/ZEL_SYNC.IN");
  EXPECT_EQ(mlsess::MessageDigits(1), "00001");
  EXPECT_EQ(mlsess::MessageDigits(99999), "99999");
  EXPECT_EQ(mlsess::PullerFile("SMTP"), "SMTPPULL.EXE");
  EXPECT_EQ(mlsess::PullerFile("NET-PO"), "MLPULL.EXE");
}

// A puller is started again and again, one message per start, until it writes no file. Numbers 1
// and 3 are taken, so the two MHS messages get 2 and 4. The third start, with number 5, finds
// nothing, and the next channel uses 5 again.
TEST_F(MailRunsTest, ExportFillsGapsAndRenamesOnlyWhatThePullerWrote) {
  LinkAllOutside();
  Put("gw/IN/ZEL00001.TXT", "old1");
  Put("gw/IN/ZEL00003.TXT", "old3");
  Put("po/QUEUE/MHS/A.MSG", "first");
  Put("po/QUEUE/MHS/B.MSG", "second");
  Put("po/QUEUE/NET1/PO1/C.MSG", "third");
  ctx_.settings.channels = {"MHS", "NET1-PO1", "SMTP", "ABCDEFGHIJKLMNOPQRSTUVWXY"};
  CaptureStdout();
  mlsess::ExportFromMsMail(ctx_);
  std::string out = GetCapturedStdout();
  // The channel name is padded or cut to 22 columns, which is why the 25 letter name ends at V.
  // One dot is printed per message before the count.
  EXPECT_EQ(out,
            "Checking channel MHS                   ..2 messages exported\r\n"
            "Checking channel NET1-PO1              .1 message exported\r\n"
            "Checking channel SMTP                  No messages in queue\r\n"
            "Checking channel ABCDEFGHIJKLMNOPQRSTUVNo messages in queue\r\n");
  EXPECT_EQ(Get("gw/IN/ZEL00002.TXT"), "first");
  EXPECT_EQ(Get("gw/IN/ZEL00004.TXT"), "second");
  EXPECT_EQ(Get("gw/IN/ZEL00001.TXT"), "old1");
  EXPECT_EQ(Get("gw/IN/ZEL00003.TXT"), "old3");
  EXPECT_EQ(Get("gw/IN/ZEL00005.TXT"), "third");
  EXPECT_FALSE(Has("gw/IN/ZEL00006.TMP"));
  auto calls = Calls();
  // More starts follow for the later channels; only the first four are compared.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "MHSPULL|M:\\|-aADM:PW G:\\IN\\ZEL00002.TMP -dM -f2 -h -n1");
  EXPECT_EQ(calls[1], "MHSPULL|M:\\|-aADM:PW G:\\IN\\ZEL00004.TMP -dM -f2 -h -n1");
  EXPECT_EQ(calls[2], "MHSPULL|M:\\|-aADM:PW G:\\IN\\ZEL00005.TMP -dM -f2 -h -n1");
  EXPECT_EQ(calls[3], "MLPULL|M:\\|-aADM:PW G:\\IN\\ZEL00005.TMP -dM -f2 -h -n1 NET1/PO1");
  EXPECT_EQ(CurrentDir(), "K:\\");
}

// A number is free only if neither its TMP nor its TXT exists. Here 1 is blocked by the TMP and 2
// by the TXT, so the message becomes 3.
TEST_F(MailRunsTest, AStaleTmpIsNeitherPublishedNorOverwritten) {
  LinkAllOutside();
  Put("gw/IN/ZEL00001.TMP", "half of a message");
  Put("gw/IN/ZEL00002.TXT", "old2");
  Put("po/QUEUE/MHS/A.MSG", "first");
  ctx_.settings.channels = {"MHS"};
  CaptureStdout();
  mlsess::ExportFromMsMail(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "Checking channel MHS                   .1 message exported\r\n");
  EXPECT_EQ(Get("gw/IN/ZEL00001.TMP"), "half of a message");
  EXPECT_FALSE(Has("gw/IN/ZEL00001.TXT"));
  EXPECT_EQ(Get("gw/IN/ZEL00003.TXT"), "first");
}

TEST_F(MailRunsTest, AFileThatCannotBePublishedStaysAndStopsTheChannel) {
  LinkAllOutside();
  Put("po/QUEUE/MHS/A.MSG", "first");
  Put("po/QUEUE/MHS/B.MSG", "second");
  ctx_.settings.channels = {"MHS"};
  // The first rename of the TMP fails. By then the puller has taken A.MSG from the queue, so the
  // TMP holds the message and must not be deleted or reused.
  zel::dos::InjectFault(zel::dos::FaultOp::Rename, "G:\\IN\\ZEL00001.TMP", 1);
  CaptureStdout();
  mlsess::ExportFromMsMail(ctx_);
  EXPECT_EQ(GetCapturedStdout(),
            "Checking channel MHS                   \r\n"
            "G:\\IN\\ZEL00001.TMP cannot be renamed; left in IN\r\nNo messages in queue\r\n");
  // The channel stops at the failure, so B.MSG is not pulled in this session. The message that
  // stayed behind is not counted, hence the "No messages in queue" above.
  EXPECT_TRUE(Has("po/QUEUE/MHS/B.MSG"));
  // The next session writes elsewhere: the message left behind is kept.
  CaptureStdout();
  mlsess::ExportFromMsMail(ctx_);
  GetCapturedStdout();
  EXPECT_EQ(Get("gw/IN/ZEL00001.TMP"), "first");
  EXPECT_EQ(Get("gw/IN/ZEL00002.TXT"), "second");
}

// This puller leaves a symbolic link where the message file should be. The export must not rename
// it to TXT, or the contents of a file outside IN would pass for mail.
TEST_F(MailRunsTest, OnlyPlainFilesAreTakenFromInAndOut) {
  Put("outside.txt", "not mail");
  // The script makes the link only if nothing has that name yet, so another start would do nothing
  // and still end without an error.
  Script("MHSPULL.EXE", "[ -e '" + (root_ / "gw/IN/ZEL00001.TMP").string() + "' ] || ln -s '" +
                            (root_ / "outside.txt").string() + "' '" + (root_ / "gw/IN/ZEL00001.TMP").string() + "'\n");
  ctx_.settings.channels = {"MHS"};
  CaptureStdout();
  mlsess::ExportFromMsMail(ctx_);
  EXPECT_EQ(GetCapturedStdout(),
            "Checking channel MHS                   \r\n"
            "G:\\IN\\ZEL00001.TMP is not a plain file; left in IN\r\nNo messages in queue\r\n");
  EXPECT_FALSE(Has("gw/IN/ZEL00001.TXT"));

  // The same rule for the import: the link in OUT is not handed to MLPUSH. The puller script above
  // writes no log, so an empty call list shows that MLPUSH was not started.
  Link("MLPUSH.EXE");
  std::filesystem::create_symlink(root_ / "outside.txt", root_ / "gw/OUT/ZEL1.TXT");
  CaptureStdout();
  mlsess::ImportToMsMail(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "ZEL1.TXT is not a plain file; left in OUT\r\nNo Messages imported\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(root_ / "gw/OUT/ZEL1.TXT"));
  EXPECT_EQ(Get("outside.txt"), "not mail");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(MailRunsTest, AFileStillInOutAfterMlpushIsNotCounted) {
  // MLPUSH is not linked in, so nothing takes the file. The first open of it succeeds and the
  // second meets a sharing violation, which must not be read as "the file is gone", or the message
  // would be counted as imported.
  Put("gw/OUT/ZEL1.TXT", "m");
  // Held by another program once MLPUSH has run (it could not take it).
  zel::dos::InjectFault(zel::dos::FaultOp::Open, "G:\\OUT\\ZEL1.TXT", 2, zel::dos::FaultKind::Fail,
                        ERROR_SHARING_VIOLATION);
  CaptureStdout();
  mlsess::ImportToMsMail(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "Error importing message file!\r\nNo Messages imported\r\n");
  EXPECT_TRUE(Has("gw/OUT/ZEL1.TXT"));
}

// No puller is linked in. A missing program is reported like an empty queue and does not stop the
// run. MHS has mail, but with IHK only MCI, the first channel, is looked at.
TEST_F(MailRunsTest, IhkRunsTheFirstChannelOnlyAndMissingProgramsFindNoMail) {
  ctx_.settings.channels = {"MCI", "MHS", "SMTP"};
  ctx_.settings.ihk = true;
  Put("po/QUEUE/MHS/A.MSG", "x");
  CaptureStdout();
  mlsess::ExportFromMsMail(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "Checking channel MCI                   No messages in queue\r\n");
  EXPECT_TRUE(Has("po/QUEUE/MHS/A.MSG"));
}

TEST_F(MailRunsTest, ImportHandsOverOnlyFreeFilesAndReportsWhatStays) {
  LinkAllOutside();
  Put("gw/OUT/ZEL1.TXT", "message one");
  Put("gw/OUT/ZEL2.TXT", "REJECT me");
  Put("gw/OUT/ZEL3.TXT", "still being written");
  Put("gw/OUT/OTHER.TXT", "not ours");
  zel::dos::Handle writer = -1;
  ASSERT_EQ(zel::dos::Open("G:\\OUT\\ZEL3.TXT", zel::dos::Access::Write, zel::dos::Share::DenyWrite, 0, &writer), 0);
  CaptureStdout();
  mlsess::ImportToMsMail(ctx_);
  std::string out = GetCapturedStdout();
  // The writer holds the file through the whole import and is closed before the checks, as
  // TearDown counts open handles.
  zel::dos::Close(writer);
  EXPECT_EQ(out,
            "Imported ZEL1.TXT\r\n."
            "Rejected ZEL2.TXT\r\nError importing message file!\r\n"
            "    1 Message imported\r\n");
  EXPECT_FALSE(Has("gw/OUT/ZEL1.TXT"));
  EXPECT_EQ(Get("po/INBOX/ZEL1.TXT"), "message one");
  EXPECT_EQ(Get("gw/OUT/ZEL2.TXT"), "REJECT me");
  EXPECT_EQ(Get("gw/OUT/ZEL3.TXT"), "still being written");
  EXPECT_TRUE(Has("gw/OUT/OTHER.TXT"));
  // The file named by -bf is only a work file of the run and must not be left in the gateway
  // directory.
  EXPECT_FALSE(Has("gw/MSIMPORT.TMP"));
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "MLPUSH|M:\\|-aADM:PW G:\\OUT\\ZEL1.TXT -dM -f2 -bfG:\\MSIMPORT.TMP");
  EXPECT_EQ(CurrentDir(), "K:\\");
}

TEST_F(MailRunsTest, ImportCountsAndEmptyRuns) {
  LinkAllOutside();
  CaptureStdout();
  mlsess::ImportToMsMail(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "No Messages imported\r\n");
  for (const char* n : {"ZELA.TXT", "ZELB.TXT", "ZELC.TXT"}) Put(std::string("gw/OUT/") + n, "m");
  CaptureStdout();
  mlsess::ImportToMsMail(ctx_);
  std::string out = GetCapturedStdout();
  // The count is right-aligned in five columns and the word stays "Message" for any number.
  // Comparing only the end keeps the test independent of the order in which the three files are
  // found.
  EXPECT_TRUE(out.ends_with(".    3 Message imported\r\n")) << out;
}

// A program that cannot be started is an import error for the file, not an exception, and the file
// waits for a later session.
TEST_F(MailRunsTest, MissingMlpushLeavesEveryFile) {
  Put("gw/OUT/ZEL1.TXT", "m");
  CaptureStdout();
  mlsess::ImportToMsMail(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "Error importing message file!\r\nNo Messages imported\r\n");
  EXPECT_TRUE(Has("gw/OUT/ZEL1.TXT"));
}

// The blank would split G:\OUT\ZEL X.TXT into two arguments of MLPUSH. Such a file is passed over
// silently and no program is started.
TEST_F(MailRunsTest, NamesThatWouldChangeTheCommandLineStay) {
  LinkAllOutside();
  Put("gw/OUT/ZEL X.TXT", "m");
  CaptureStdout();
  mlsess::ImportToMsMail(ctx_);
  EXPECT_EQ(GetCapturedStdout(), "No Messages imported\r\n");
  EXPECT_TRUE(Has("gw/OUT/ZEL X.TXT"));
  EXPECT_TRUE(Calls().empty());
}

// The programs run in the MAILDATA directory. If that cannot be entered the export throws instead
// of reporting empty queues.
TEST_F(MailRunsTest, MailDataThatIsNoDirectoryIsARunTimeError) {
  LinkAllOutside();
  ctx_.settings.maildata = "M:\\NOWHERE";
  ctx_.settings.channels = {"MHS"};
  CaptureStdout();
  EXPECT_THROW(mlsess::ExportFromMsMail(ctx_), zel::dos::RuntimeError);
  // Ends the capture that the exception left open, so that the next test can start its own.
  GetCapturedStdout();
}

}  // namespace
