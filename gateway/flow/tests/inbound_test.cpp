// Inbound processing end to end: text message files of the inbound
// directory through the conversion engine and the real zel_in into MTS-IN,
// and the directory triggers.
#include "gateway/flow/inbound.h"

#include <filesystem>
#include <fstream>

#include "gateway/conversion_engine.h"
#include "gateway/e2e/e2e_support.h"
#include "gateway/flow/directory_triggers.h"
#include "gateway/flow/outbound.h"
#include "gateway/flow/tests/processing_fixture.h"
#include "gateway/gateway_mapi.h"
#include "gateway/service_events.h"
#include "platform/dapi/directory.h"
#include "platform/win32/files.h"
#include "platform/win32/sync.h"
#include "testsupport/files.h"

namespace processing_test {
namespace {

namespace fs = std::filesystem;

// Builds the header lines that come before the body, with the given class placed straight after
// "X-Message-Class:". The caller appends the body, so the result alone is not a whole message
// file.
std::string Header(const char* cls) {
  return std::string("X-Tnef-Attach:\r\nMAIL FROM:alice@switch\r\nRCPT TO:bob@site\r\nDATA:\r\nX-Message-Class:") +
         cls +
         "\r\nDate:Sat, 05 Jul 1997 14:03:09 UT\r\nX-Message-ID:MSG-0001\r\nFrom:alice@switch\r\nTO:bob@site\r\n"
         "\r\nSubject:hello\r\nPriority:Normal\r\nImportance:Normal\r\nRrq:No\r\n";
}
// The number after beginbody equals the length of the text, 5 for "Hello". Keep the two in step
// when changing the text.
const std::string kIpmFile = Header("IPM.Note") + "----beginbody:5\r\nHello\r\n----endbody\r\n";
const std::string kDrFile =
    "X-Tnef-Attach:\r\nMAIL FROM:mta@switch\r\nRCPT TO:alice@site\r\nDATA:\r\nX-Message-Class:REPORT.IPM.Note.DR\r\n"
    "Date:Sat, 05 Jul 1997 14:03:09 UT\r\nX-Message-ID:\r\nX-Message-Subject-ID:MSG-0001\r\nFrom:mta@switch\r\n"
    "TO:alice@site\r\n\r\nSubject:Delivered\r\nPriority:Normal\r\nImportance:Normal\r\nRrq:No\r\n"
    "Your message was successfully delivered to:bob@far\r\nat:Sat, 05 Jul 1997 14:03:09 UT\r\n";

// A non-read notice whose class names its kind only without regard to
// case: the converter reads it, the gateway does not carry it.
std::string LowerCaseReport() {
  return "X-Tnef-Attach:\r\nMAIL FROM:bob@switch\r\nRCPT TO:alice@site\r\nDATA:\r\n"
         "X-Message-Class:report.ipm.note.ipnnrn\r\nDate:Sat, 05 Jul 1997 14:03:09 UT\r\nX-Message-ID:NRN-1\r\n"
         "X-Message-Subject-ID:0A1B\r\nFrom:bob@switch\r\nTO:alice@site\r\n\r\nSubject:Not read: hello\r\n"
         "Priority:Normal\r\nImportance:Normal\r\nRrq:No\r\nYour message was not read by:bob@switch\r\n"
         "at:Sat, 05 Jul 1997 14:03:09 UT\r\nDiscard code:2\r\nNon-receipt code:1\r\n";
}

// The directory names are crossed: inbound files are read from C:\GW\OUT, and what the mail
// handler writes for the switch turns up in C:\GW\IN. Both directions are set up because a refused
// inbound file is answered through MTS-OUT, and one test follows that answer out to its file.
class Inbound : public ProcessingFixture {
 protected:
  void SetUp() override {
    ProcessingFixture::SetUp();
    RegisterConverters();
    ASSERT_EQ(HrCreateConversionEngine(&engine_), S_OK);
    State().inboundDirectory = "C:\\GW\\OUT\\";
    State().inboundPoint = u"ZEL-IN";
    State().outboundDirectory = "C:\\GW\\IN\\";
    State().outboundPoint = u"ZEL-OUT";
    gw_ = zel::win32::HostPath("C:\\GW");
    // The whole tree is removed first, so that files left by an earlier test are not taken for
    // results of this one.
    fs::remove_all(gw_);
    fs::create_directories(gw_ / "OUT");
    fs::create_directories(gw_ / "IN");
  }
  void TearDown() override {
    // The engine may be null here: a failed assertion in SetUp returns early, and the test
    // framework still calls TearDown.
    if (engine_) DestroyConversionEngine(engine_);
    ProcessingFixture::TearDown();
  }
  void Write(const fs::path& path, const std::string& text) {
    // Binary mode keeps each "\r\n" as it is written in the test, without translation on any
    // platform.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  std::string Read(const fs::path& path) { return zel::testsupport::ReadWholeFile(path); }
  // Hands the names to the inbound handler in the form of a directory search result and runs it on
  // the calling thread. Only cFileName is filled in; sizes, times and attributes stay zero. The
  // names need not exist on disk, which is how a file that vanished after the search is tested.
  void Run(const std::vector<std::string>& names) {
    std::vector<WIN32_FIND_DATAA> found(names.size());
    for (size_t i = 0; i < names.size(); ++i) std::snprintf(found[i].cFileName, 260, "%s", names[i].c_str());
    HandlerRecord record{};
    record.ulKind = kFileHandler;
    record.lpFoundFiles = found.data();
    record.cFoundFiles = static_cast<ULONG>(found.size());
    EXPECT_EQ(ProcessInboundFiles(&record), 0);
  }
  // One pass of the mail handler over everything in MTS-OUT.
  void RunOutbound() { RunOutboundPass(); }
  // A message whose flags cannot be read counts as not submitted, so it shows up in the check that
  // nothing unsubmitted is left behind.
  bool Submitted(IMessage* message) {
    LPSPropValue flags = nullptr;
    if (FAILED(HrGetOneProp(message, PR_MESSAGE_FLAGS, &flags))) return false;
    bool submitted = (flags->Value.l & MSGFLAG_SUBMIT) != 0;
    MAPIFreeBuffer(flags);
    return submitted;
  }

  ConversionEngine* engine_ = nullptr;
  fs::path gw_;
};

TEST_F(Inbound, FilesBecomeSubmittedMessagesOrReportsAndAreDeleted) {
  // Each row gives one file and where it must end up. The outcomes are a submitted message in
  // MTS-IN, a report in MTS-OUT, or a file that stays in the directory and remains listed.
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    const char* inClass;  // the MTS-IN message's class, nullptr for none
    bool submitted;
    bool reportInMtsOut;
    bool fileStays;
    bool listed;
  };
  const Case cases[] = {
      {"an IPM file", "A.TXT", kIpmFile, "ENVELOPE.IPM.Note", true, false, false, false},
      {"a lower-case trigger name is an ordinary file", "import.txt", kIpmFile, "ENVELOPE.IPM.Note", true, false, false,
       false},
      {"a delivery report", "B.TXT", kDrFile, "REPORT.IPM.Note.DR", true, false, false, false},
      {"a class the gateway does not carry", "C.TXT", LowerCaseReport(), nullptr, false, true, false, false},
      {"a file the converter cannot read", "D.TXT", std::string(80, 'x'), nullptr, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Folders and lists are emptied for each row, since the counts below are absolute and the last
    // row leaves its path listed.
    EmptyFolder(mtsIn_.get());
    EmptyFolder(mtsOut_.get());
    ClearLists();
    fs::path file = gw_ / "OUT" / c.file;
    Write(file, c.text);
    Run({c.file});
    EXPECT_EQ(fs::exists(file), c.fileStays);
    EXPECT_EQ(IsListed(ProcessingPartsInUse().GetInboundList(), std::string("C:\\GW\\OUT\\") + c.file), c.listed);
    auto in = Messages(mtsIn_.get());
    size_t submitted = 0;
    for (auto& m : in)
      if (Submitted(m.get())) {
        ++submitted;
        // Stops the test before a null class is turned into a string, should a row that expects no
        // message produce one.
        ASSERT_NE(c.inClass, nullptr);
        EXPECT_EQ(StringProp(m.get(), PR_MESSAGE_CLASS), c.inClass);
        LPSPropValue v = nullptr;
        ASSERT_EQ(HrGetOneProp(m.get(), PR_DELETE_AFTER_SUBMIT, &v), S_OK);
        EXPECT_EQ(v->Value.b, 1);
        MAPIFreeBuffer(v);
        if (std::string(c.inClass).find("REPORT") == 0) {
          EXPECT_FALSE(HasProp(m.get(), PR_SENDER_NAME));
        }
      }
    EXPECT_EQ(submitted, c.submitted ? 1u : 0u);
    EXPECT_EQ(in.size(), submitted) << "nothing unsubmitted is left in MTS-IN";
    auto out = Messages(mtsOut_.get());
    ASSERT_EQ(out.size(), c.reportInMtsOut ? 1u : 0u);
    if (c.reportInMtsOut) {
      // The check for "REPORT." at position 0 is case-sensitive. The refused file's own class
      // begins with "report.", so only a class made by the gateway can match.
      EXPECT_EQ(StringProp(out[0].get(), PR_MESSAGE_CLASS).rfind("REPORT.", 0), 0u);
      EXPECT_TRUE(HasProp(out[0].get(), PR_MESSAGE_SUBMISSION_ID)) << "an MTS identifier towards the switch";
      // Releases the message before the mail handler works on the same folder.
      out.clear();
      // The mail handler then carries the report to the switch, and nothing
      // is answered back into MTS-IN.
      RunOutbound();
      EXPECT_EQ(ContentsCount(mtsOut_.get()), 0u);
      EXPECT_EQ(ContentsCount(mtsIn_.get()), 0u);
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(gw_ / "IN")) files.push_back(e.path());
      ASSERT_EQ(files.size(), 1u);
      // The answer wraps the refused class unchanged between "REPORT." and ".NDR". The class
      // report.ipm.note.ipnnrn therefore gives REPORT.report.ipm.note.ipnnrn.NDR, with the lower
      // case kept in the middle.
      EXPECT_NE(Read(files[0]).find("X-Message-Class:REPORT.report.ipm.note.ipnnrn.NDR\r\n"), std::string::npos)
          << Read(files[0]);
      // The report goes back to bob@switch, the MAIL FROM address of the refused file.
      EXPECT_NE(Read(files[0]).find("RCPT TO:bob@switch\r\n"), std::string::npos) << Read(files[0]);
      fs::remove(files[0]);
    }
    // Needed for the unreadable file, which processing leaves in place.
    fs::remove(file);
  }
}

TEST_F(Inbound, AFileListedElsewhereOrMissingIsPassedOver) {
  Write(gw_ / "OUT" / "A.TXT", kIpmFile);
  InProgressItem* item = nullptr;
  // The claim is made in lower case while the file is named in upper case. Processing must still
  // recognise the full path as taken, whatever its case.
  ASSERT_EQ(HrAddListItem(ProcessingPartsInUse().GetInboundList(), "c:\\gw\\out\\a.txt", &item), S_OK);
  Run({"A.TXT", "MISSING.TXT"});
  EXPECT_TRUE(fs::exists(gw_ / "OUT" / "A.TXT")) << "another thread has it";
  EXPECT_FALSE(IsListed(ProcessingPartsInUse().GetInboundList(), "C:\\GW\\OUT\\MISSING.TXT"))
      << "unlisted to be tried again";
  EXPECT_EQ(ContentsCount(mtsIn_.get()), 0u);
  // The test made this claim, so the test also gives it up; processing leaves the entries of
  // others alone.
  HrRemoveListItem(ProcessingPartsInUse().GetInboundList(), item);
}

TEST_F(Inbound, AFileThatCannotBeDeletedIsSubmittedOnce) {
  Write(gw_ / "OUT" / "A.TXT", kIpmFile);
  // The read-only attribute lets the file be opened and converted but makes its deletion fail.
  ASSERT_TRUE(SetFileAttributesA("C:\\GW\\OUT\\A.TXT", FILE_ATTRIBUTE_READONLY));
  // Events of earlier tests may still be in the log, so the check is for one more than before and
  // not for an absolute number.
  size_t before = gateway_e2e::EventsWithId(kEventMessageFailed).size();
  Run({"A.TXT"});
  // The first run submits the message, fails to delete the file and leaves its path listed. The
  // second run meets that entry and passes the file over, which gives one message and one event
  // instead of two.
  Run({"A.TXT"});
  EXPECT_EQ(ContentsCount(mtsIn_.get()), 1u);
  EXPECT_TRUE(IsListed(ProcessingPartsInUse().GetInboundList(), "C:\\GW\\OUT\\A.TXT")) << "kept listed as done";
  auto events = gateway_e2e::EventsWithId(kEventMessageFailed);
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().strings[0], "C:\\GW\\OUT\\A.TXT");
  SetFileAttributesA("C:\\GW\\OUT\\A.TXT", FILE_ATTRIBUTE_NORMAL);
  ClearLists();
}

TEST_F(Inbound, PacingWaitsForTheRestOfTheInterval) {
  State().inboundPacing = 300;
  Write(gw_ / "OUT" / "A.TXT", kIpmFile);
  DWORD start = GetTickCount();
  Run({"A.TXT"});
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x11C is
  // 0x12C, or 300. There is no upper bound, so a slow machine does not fail the test.
  EXPECT_GE(GetTickCount() - start, 300u);
  EXPECT_FALSE(fs::exists(gw_ / "OUT" / "A.TXT"));
}

// The steps build on each other and must keep their order. The import creates jdoe, the exports
// then expect jdoe next to the mailbox ASMITH, and the last two parts cover an export that fails
// and a trigger that cannot be deleted.
TEST_F(Inbound, DirectoryTriggersImportCustomRecipientsOnlyAndExportTheSitesRecipients) {
  using zel::dapi::DirObject;
  using zel::dapi::DirValue;
  const std::string trigger(64, ' ');
  const std::string recipients = "/o=ORG/ou=SITE/cn=Recipients";
  const std::string addressing = "/o=ORG/ou=SITE/cn=Configuration/cn=Site-Addressing";
  const std::string gateway = "/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=ZEL Gateway";
  // Clears what an earlier run may have left. The results are ignored because the objects need not
  // exist.
  for (const std::string& dn : {recipients + "/cn=jdoe", recipients + "/cn=ASMITH", addressing, gateway})
    zel::dapi::DirDeleteObject(dn);
  ASSERT_EQ(zel::dapi::DirCreateObject(addressing, "Site-Addressing"), ERROR_SUCCESS);
  ASSERT_EQ(zel::dapi::DirCreateObject(recipients + "/cn=ASMITH", "Mailbox"), ERROR_SUCCESS);
  ASSERT_EQ(
      zel::dapi::DirSetAttributes(recipients + "/cn=ASMITH", {{"Proxy-Addresses", {DirValue::Text("ZEL:ASMITH")}}}),
      ERROR_SUCCESS);
  ASSERT_EQ(zel::dapi::DirCreateObject(gateway, "Mail-Gateway"), ERROR_SUCCESS);
  // This value is here to be looked for later: neither the gateway's object nor its settings may
  // appear in an export.
  ASSERT_EQ(zel::dapi::DirSetAttributes(gateway, {{"Extension-Data", {DirValue::Bytes("SETTINGS")}}}), ERROR_SUCCESS);
  // A field that begins with "=" names a file whose content becomes the value. This file lies
  // outside C:\GW and must be refused, while blob.bin inside it is accepted.
  fs::path outside = zel::win32::HostPath("C:\\secret.txt");
  Write(outside, "SECRET");
  Write(gw_ / "blob.bin", "BLOB");
  // Only the first of the six rows is acceptable. The others fail for a class that is not a custom
  // recipient (twice), a file outside the gateway directory, an existing object that is really a
  // mailbox, and a common name that would add a level to the path.
  Write(gw_ / "IMPORT.DAT",
        "Obj-Class,Mode,Common-Name,Display-Name,Target-Address,Extension-Data\r\n"
        "Remote-Address,Create,jdoe,\"Doe, John\",ZEL:jdoe@switch,=blob.bin\r\n"
        "Mailbox,Create,mallory,Mallory,,\r\n"
        "Site-Addressing,Delete,Site-Addressing,,,\r\n"
        "Remote-Address,Create,thief,Thief,ZEL:t@switch,=C:\\secret.txt\r\n"
        "Remote-Address,Delete,ASMITH,,,\r\n"
        "Remote-Address,Create,x/cn=y,,,\r\n");
  // The trigger works by its name: the rows come from IMPORT.DAT, one level above the inbound
  // directory.
  Write(gw_ / "OUT" / "IMPORT.TXT", trigger);
  size_t refusedBefore = gateway_e2e::EventsWithId(kEventDirectoryRefused).size();
  size_t doneBefore = gateway_e2e::EventsWithId(kEventDirectoryRequest).size();
  Run({"IMPORT.TXT"});
  EXPECT_FALSE(fs::exists(gw_ / "OUT" / "IMPORT.TXT"));
  DirObject object;
  ASSERT_EQ(zel::dapi::DirGetObject(recipients + "/cn=jdoe", &object), ERROR_SUCCESS);
  EXPECT_EQ(object.objectClass, "Remote-Address");
  EXPECT_EQ(object.Find("Display-Name")->values[0].bytes, "Doe, John");
  EXPECT_EQ(object.Find("Extension-Data")->values[0].bytes, "BLOB") << "a file of the gateway directory";
  // The last name, without the container in front, makes sure that jdoe was not created at the
  // root as well.
  for (const std::string& refused :
       {recipients + "/cn=mallory", recipients + "/cn=thief", recipients + "/cn=x/cn=y", std::string("/cn=jdoe")})
    EXPECT_NE(zel::dapi::DirGetObject(refused, &object), ERROR_SUCCESS) << refused;
  EXPECT_EQ(zel::dapi::DirGetObject(addressing, &object), ERROR_SUCCESS) << "the site stays addressable";
  EXPECT_EQ(zel::dapi::DirGetObject(recipients + "/cn=ASMITH", &object), ERROR_SUCCESS) << "a mailbox stays";
  auto refusals = gateway_e2e::EventsWithId(kEventDirectoryRefused);
  ASSERT_EQ(refusals.size(), refusedBefore + 1);
  // The five refusals share one event, which carries the reason for the first of them. Rows are
  // numbered from 1 without the column line, so the Mailbox row is row 2.
  EXPECT_EQ(refusals.back().strings[2],
            "5 of 6 rows refused; row 2: class \"Mailbox\" is not a custom recipient (Remote-Address)");
  auto done = gateway_e2e::EventsWithId(kEventDirectoryRequest);
  ASSERT_EQ(done.size(), doneBefore + 1);
  // The request is logged as done even though most of its rows were refused. The path is the
  // inbound directory with "..\" appended, not resolved.
  EXPECT_EQ(done.back().strings, (std::vector<std::string>{"IMPORT.TXT", "C:\\GW\\OUT\\..\\IMPORT.DAT", "0"}));

  // A file that names objects by their whole name is refused whole.
  Write(gw_ / "IMPORT.DAT", "Obj-Class,Mode,Obj-Dist-Name\r\nSite-Addressing,Delete," + addressing + "\r\n");
  Write(gw_ / "OUT" / "IMPORT.TXT", trigger);
  Run({"IMPORT.TXT"});
  EXPECT_EQ(zel::dapi::DirGetObject(addressing, &object), ERROR_SUCCESS);

  for (const char* name : {"EXPORT.TXT", "EXPORTM.TXT"}) {
    SCOPED_TRACE(name);
    // Removing the old output makes sure that what is read below was written by this trigger.
    fs::remove(gw_ / "EXPORT.OUT");
    Write(gw_ / "OUT" / name, trigger);
    Run({name});
    EXPECT_FALSE(fs::exists(gw_ / "OUT" / name));
    std::string exported = Read(gw_ / "EXPORT.OUT");
    EXPECT_EQ(exported.substr(0, exported.find("\r\n")),
              "Obj-Class,Obj-Dist-Name,Display-Name,Mail-Nickname,Proxy-Addresses,Target-Address");
    // ASMITH has neither display name nor nickname, so two empty fields stand before the proxy
    // address. The comma after it opens the empty target address.
    EXPECT_NE(exported.find("Mailbox," + recipients + "/cn=ASMITH,,,ZEL:ASMITH,"), std::string::npos) << exported;
    // The display name is quoted because it contains a comma. The nickname and proxy fields are
    // empty, which puts the target address last.
    EXPECT_NE(exported.find("Remote-Address," + recipients + "/cn=jdoe,\"Doe, John\",,,ZEL:jdoe@switch"),
              std::string::npos)
        << exported;
    // BLOB is the Extension-Data of jdoe, an object that is exported, so its absence shows that
    // the column itself is left out.
    for (const char* hidden : {"SETTINGS", "Mail-Gateway", "Site-Addressing", "BLOB", "SECRET"})
      EXPECT_EQ(exported.find(hidden), std::string::npos) << hidden;
  }
  // An export that fails (its file cannot be written) is not repeated: the
  // trigger is gone all the same.
  fs::remove(gw_ / "EXPORT.OUT");
  // A directory under the output's name makes it impossible to open the file for writing.
  fs::create_directories(gw_ / "EXPORT.OUT");
  Write(gw_ / "OUT" / "EXPORTM.TXT", trigger);
  Run({"EXPORTM.TXT"});
  EXPECT_FALSE(fs::exists(gw_ / "OUT" / "EXPORTM.TXT"));
  EXPECT_TRUE(fs::is_directory(gw_ / "EXPORT.OUT"));
  fs::remove_all(gw_ / "EXPORT.OUT");

  // A trigger that cannot be deleted is served once, then passed over.
  Write(gw_ / "OUT" / "EXPORT.TXT", trigger);
  ASSERT_TRUE(SetFileAttributesA("C:\\GW\\OUT\\EXPORT.TXT", FILE_ATTRIBUTE_READONLY));
  Run({"EXPORT.TXT"});
  EXPECT_TRUE(fs::exists(gw_ / "EXPORT.OUT"));
  EXPECT_TRUE(IsListed(ProcessingPartsInUse().GetInboundList(), "C:\\GW\\OUT\\EXPORT.TXT"));
  // With the first output gone, a second export would be noticed by the file coming back.
  fs::remove(gw_ / "EXPORT.OUT");
  Run({"EXPORT.TXT"});
  EXPECT_FALSE(fs::exists(gw_ / "EXPORT.OUT")) << "not served again";
  SetFileAttributesA("C:\\GW\\OUT\\EXPORT.TXT", FILE_ATTRIBUTE_NORMAL);
  ClearLists();
  for (const std::string& dn : {recipients + "/cn=jdoe", recipients + "/cn=ASMITH", addressing, gateway})
    zel::dapi::DirDeleteObject(dn);
  fs::remove(outside);
}

TEST(DirectoryTriggerNames, AreComparedWholeAndCaseSensitively) {
  EXPECT_EQ(GetDirectoryTrigger("IMPORT.TXT"), DirectoryTrigger::kImport);
  EXPECT_EQ(GetDirectoryTrigger("EXPORT.TXT"), DirectoryTrigger::kExport);
  EXPECT_EQ(GetDirectoryTrigger("EXPORTM.TXT"), DirectoryTrigger::kExportM);
  // The comparison allows no other case, no prefix and no suffix. A file named import.txt is
  // therefore converted as mail, as the table of inbound files above also shows.
  for (const char* other : {"import.txt", "IMPORT.TXT.BAK", "XIMPORT.TXT", "EXPORT.DAT", ""})
    EXPECT_EQ(GetDirectoryTrigger(other), DirectoryTrigger::kNone) << other;
}

}  // namespace
}  // namespace processing_test
