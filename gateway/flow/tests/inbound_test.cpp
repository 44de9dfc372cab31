// Inbound processing end to end: text message files of the inbound
// directory through the conversion engine and the real zel_in into MTS-IN,
// and the directory triggers.
#include "gateway/flow/inbound.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gateway/conversion_engine.h"
#include "gateway/flow/directory_triggers.h"
#include "gateway/flow/tests/processing_fixture.h"
#include "gateway/gateway_mapi.h"
#include "platform/dapi/directory.h"
#include "platform/win32/files.h"
#include "platform/win32/sync.h"

namespace processing_test {
namespace {

namespace fs = std::filesystem;

std::string Header(const char* cls) {
  return std::string("X-Tnef-Attach:\r\nMAIL FROM:alice@switch\r\nRCPT TO:bob@site\r\nDATA:\r\nX-Message-Class:") +
         cls +
         "\r\nDate:Sat, 05 Jul 1997 14:03:09 UT\r\nX-Message-ID:MSG-0001\r\nFrom:alice@switch\r\nTO:bob@site\r\n"
         "\r\nSubject:hello\r\nPriority:Normal\r\nImportance:Normal\r\nRrq:No\r\n";
}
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

class Inbound : public ProcessingFixture {
 protected:
  void SetUp() override {
    ProcessingFixture::SetUp();
    RegisterConverters();
    ASSERT_EQ(HrCreateConversionEngine(&engine_), S_OK);
    State().inboundDirectory = "C:\\GW\\OUT\\";
    State().inboundPoint = u"ZEL-IN";
    gw_ = zel::win32::HostPath("C:\\GW");
    fs::remove_all(gw_);
    fs::create_directories(gw_ / "OUT");
  }
  void TearDown() override {
    if (engine_) DestroyConversionEngine(engine_);
    ProcessingFixture::TearDown();
  }
  void Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Run(const std::vector<std::string>& names) {
    std::vector<WIN32_FIND_DATAA> found(names.size());
    for (size_t i = 0; i < names.size(); ++i) std::snprintf(found[i].cFileName, 260, "%s", names[i].c_str());
    HandlerRecord record{};
    record.ulKind = kFileHandler;
    record.lpFoundFiles = found.data();
    record.cFoundFiles = static_cast<ULONG>(found.size());
    EXPECT_EQ(ProcessInboundFiles(&record), 0);
  }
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
      {"a lower-case trigger name is an ordinary file", "import.txt", kIpmFile, "ENVELOPE.IPM.Note", true, false,
       false, false},
      {"a delivery report", "B.TXT", kDrFile, "REPORT.IPM.Note.DR", true, false, false, false},
      {"a class the gateway does not carry", "C.TXT", LowerCaseReport(), nullptr, false, true, false, false},
      {"a file the converter cannot read", "D.TXT", std::string(80, 'x'), nullptr, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyFolder(mtsIn_.get());
    EmptyFolder(mtsOut_.get());
    ClearLists();
    fs::path file = gw_ / "OUT" / c.file;
    Write(file, c.text);
    Run({c.file});
    EXPECT_EQ(fs::exists(file), c.fileStays);
    EXPECT_EQ(IsListed(GetInboundList(), std::string("C:\\GW\\OUT\\") + c.file), c.listed);
    auto in = Messages(mtsIn_.get());
    size_t submitted = 0;
    for (auto& m : in)
      if (Submitted(m.get())) {
        ++submitted;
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
    auto out = Messages(mtsOut_.get());
    ASSERT_EQ(out.size(), c.reportInMtsOut ? 1u : 0u);
    if (c.reportInMtsOut) {
      EXPECT_EQ(StringProp(out[0].get(), PR_MESSAGE_CLASS).rfind("REPORT.", 0), 0u);
      EXPECT_TRUE(HasProp(out[0].get(), PR_MESSAGE_SUBMISSION_ID)) << "an MTS identifier towards the switch";
    }
    fs::remove(file);
  }
}

TEST_F(Inbound, AFileListedElsewhereOrMissingIsPassedOver) {
  Write(gw_ / "OUT" / "A.TXT", kIpmFile);
  InProgressItem* item = nullptr;
  ASSERT_EQ(HrAddListItem(GetInboundList(), "c:\\gw\\out\\a.txt", &item), S_OK);
  Run({"A.TXT", "MISSING.TXT"});
  EXPECT_TRUE(fs::exists(gw_ / "OUT" / "A.TXT")) << "another thread has it";
  EXPECT_FALSE(IsListed(GetInboundList(), "C:\\GW\\OUT\\MISSING.TXT")) << "unlisted to be tried again";
  EXPECT_EQ(ContentsCount(mtsIn_.get()), 0u);
  HrRemoveListItem(GetInboundList(), item);
}

TEST_F(Inbound, PacingWaitsForTheRestOfTheInterval) {
  State().inboundPacing = 300;
  Write(gw_ / "OUT" / "A.TXT", kIpmFile);
  DWORD start = GetTickCount();
  Run({"A.TXT"});
  EXPECT_GE(GetTickCount() - start, 300u);
  EXPECT_FALSE(fs::exists(gw_ / "OUT" / "A.TXT"));
}

TEST_F(Inbound, DirectoryTriggersImportAndExport) {
  using zel::dapi::DirObject;
  const std::string trigger(64, ' ');
  Write(gw_ / "IMPORT.DAT",
        "Obj-Class,Mode,Common-Name,Display-Name,Proxy-Addresses\r\n"
        "Mailbox,Create,jdoe,\"Doe, John\",SMTP:jdoe@x%ZEL:JDOE\r\n");
  Write(gw_ / "OUT" / "IMPORT.TXT", trigger);
  Run({"IMPORT.TXT"});
  EXPECT_FALSE(fs::exists(gw_ / "OUT" / "IMPORT.TXT"));
  DirObject object;
  ASSERT_EQ(zel::dapi::DirGetObject("/cn=jdoe", &object), ERROR_SUCCESS);
  EXPECT_EQ(object.objectClass, "Mailbox");
  ASSERT_NE(object.Find("Display-Name"), nullptr);
  EXPECT_EQ(object.Find("Display-Name")->values[0].bytes, "Doe, John");
  EXPECT_EQ(object.Find("Proxy-Addresses")->values.size(), 2u);

  for (const char* name : {"EXPORT.TXT", "EXPORTM.TXT"}) {
    SCOPED_TRACE(name);
    fs::remove(gw_ / "EXPORT.OUT");
    Write(gw_ / "OUT" / name, trigger);
    Run({name});
    EXPECT_FALSE(fs::exists(gw_ / "OUT" / name));
    std::string exported = Read(gw_ / "EXPORT.OUT");
    EXPECT_NE(exported.find("Mailbox,/cn=jdoe,"), std::string::npos) << exported;
    EXPECT_NE(exported.find("\"Doe, John\""), std::string::npos) << exported;
    EXPECT_NE(exported.find("SMTP:jdoe@x%ZEL:JDOE"), std::string::npos) << exported;
  }
  // An export that fails (its file cannot be written) is not repeated: the
  // trigger is gone all the same.
  fs::remove(gw_ / "EXPORT.OUT");
  fs::create_directories(gw_ / "EXPORT.OUT");
  Write(gw_ / "OUT" / "EXPORTM.TXT", trigger);
  Run({"EXPORTM.TXT"});
  EXPECT_FALSE(fs::exists(gw_ / "OUT" / "EXPORTM.TXT"));
  EXPECT_TRUE(fs::is_directory(gw_ / "EXPORT.OUT"));
  zel::dapi::DirDeleteObject("/cn=jdoe");
}

TEST(DirectoryTriggerNames, AreComparedWholeAndCaseSensitively) {
  EXPECT_EQ(GetDirectoryTrigger("IMPORT.TXT"), DirectoryTrigger::kImport);
  EXPECT_EQ(GetDirectoryTrigger("EXPORT.TXT"), DirectoryTrigger::kExport);
  EXPECT_EQ(GetDirectoryTrigger("EXPORTM.TXT"), DirectoryTrigger::kExportM);
  for (const char* other : {"import.txt", "IMPORT.TXT.BAK", "XIMPORT.TXT", "EXPORT.DAT", ""})
    EXPECT_EQ(GetDirectoryTrigger(other), DirectoryTrigger::kNone) << other;
}

}  // namespace
}  // namespace processing_test
