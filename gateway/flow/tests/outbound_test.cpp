// Outbound processing end to end: MTS-OUT messages through the conversion
// engine and the real zel_out into files of the outbound directory.
#include "gateway/flow/outbound.h"

#include <algorithm>
#include <filesystem>

#include "gateway/conversion_engine.h"
#include "gateway/flow/tests/processing_fixture.h"
#include "gateway/tests/gateway_test_support.h"
#include "platform/win32/files.h"
#include "platform/win32/registry.h"
#include "testsupport/files.h"

namespace processing_test {
namespace {

namespace fs = std::filesystem;

// Writes one converter entry: the classes it takes and its connection point. A failed assertion
// here returns only from this helper, so the caller carries on, although the test is marked as
// failed.
void RegisterConverter(const char* library, const std::vector<const char*>& classes, const char* point) {
  std::string path = std::string("SOFTWARE\\Classes\\MAPI Conversions\\") + library + "\\GetTrivialVector";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::string multi;
  // REG_MULTI_SZ wants a null after each string and one more at the end. ENVELOPE.IPM and
  // REPORT.IPM take 13 and 11 bytes, 25 with the closing null. The size passed below has to
  // include all of them.
  for (const char* c : classes) multi += std::string(c) + '\0';
  multi += '\0';
  RegSetValueExA(key, "Classes", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                 static_cast<DWORD>(multi.size()));
  RegSetValueExA(key, "Point", 0, REG_SZ, reinterpret_cast<const BYTE*>(point), static_cast<DWORD>(strlen(point) + 1));
  RegCloseKey(key);
}

}  // namespace

// Only the real conversion libraries are registered (other tests of this
// program leave registrations of their own behind).
void RegisterConverters() {
  gwtest::DeleteRegistryTree("SOFTWARE\\Classes\\MAPI Conversions");
  RegisterConverter("zel_out.dll", {"ENVELOPE.IPM", "REPORT.IPM"}, "ZEL-OUT");
  RegisterConverter("zel_in.dll", {"ENVELOPE.IPM"}, "ZEL-IN");
}

namespace {

// Each test puts messages into MTS-OUT, runs one pass of the mail handler and then looks in three
// places: the files in C:\GW\IN, what is left in MTS-OUT, and the reports in MTS-IN.
class Outbound : public ProcessingFixture {
 protected:
  void SetUp() override {
    ProcessingFixture::SetUp();
    RegisterConverters();
    ASSERT_EQ(HrCreateConversionEngine(&engine_), S_OK);
    State().outboundDirectory = "C:\\GW\\IN\\";
    State().outboundPoint = u"ZEL-OUT";
    dir_ = zel::win32::HostPath("C:\\GW\\IN");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (engine_) DestroyConversionEngine(engine_);
    ProcessingFixture::TearDown();
  }

  // Returns the message unsaved, so that the caller can still add content or change recipients.
  // Nothing is in the store for the handler to find until the caller calls SaveChanges.
  ComPtr<IMessage> NewOut(const std::vector<SPropValue>& props, const std::vector<Recipient>& recipients) {
    ComPtr<IMessage> message;
    EXPECT_EQ(mtsOut_->CreateMessage(nullptr, 0, message.put()), S_OK);
    EXPECT_EQ(message->SetProps(static_cast<ULONG>(props.size()), const_cast<SPropValue*>(props.data()), nullptr),
              S_OK);
    SetRecipients(message.get(), recipients);
    return message;
  }
  // As SetRecipients, a PR_RECIPIENT_TYPE among the extras standing in for MAPI_TO.
  void SetTypedRecipients(IMessage* message, std::vector<Recipient> recipients) {
    SetRecipients(message, recipients);
    ComPtr<IMAPITable> table;
    ASSERT_EQ(message->GetRecipientTable(0, table.put()), S_OK);
    LPSRowSet rows = nullptr;
    ASSERT_EQ(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows), S_OK);
    // Takes over the rows, so they are freed even when an assertion below returns early.
    zel::mapi::RowSet own(rows);
    for (ULONG i = 0; i < rows->cRows; ++i) {
      SRow& row = rows->aRow[i];
      LONG type = MAPI_TO;
      for (const SPropValue& v : recipients[i].extra)
        if (v.ulPropTag == PR_RECIPIENT_TYPE) type = v.Value.l;
      if (LPSPropValue p = PpropFindProp(row.lpProps, row.cValues, PR_RECIPIENT_TYPE)) p->Value.l = type;
    }
    // With flags of 0 the call replaces the whole recipient list, so the corrected rows do not
    // come on top of the old ones. The cast works because a row set and an address list have the
    // same layout.
    ASSERT_EQ(message->ModifyRecipients(0, reinterpret_cast<LPADRLIST>(rows)), S_OK);
  }
  // Gives the envelope its inner message, as an attachment of the embedded-message kind. The
  // envelope itself is left for the caller to save.
  void AddContent(IMessage* envelope, bool save = true) {
    ComPtr<IAttach> attach;
    ULONG n = 0;
    ASSERT_EQ(envelope->CreateAttach(nullptr, 0, &n, attach.put()), S_OK);
    SPropValue method = Lng(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG);
    attach->SetProps(1, &method, nullptr);
    ComPtr<IMessage> content;
    ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY,
                                   reinterpret_cast<LPUNKNOWN*>(content.put())),
              S_OK);
    std::string sender = OneOff("Ann", "EX", "/o=Org/cn=ann");
    SPropValue props[] = {Str(PR_MESSAGE_CLASS, "IPM.Note"), Str(PR_SUBJECT, "Hi"), Str(PR_SENDER_NAME, "Ann"),
                          Bin(PR_SENDER_ENTRYID, sender)};
    content->SetProps(4, props, nullptr);
    SetRecipients(content.get(), {{"Bob", "ZEL", "bob@x", {}}});
    if (save) {
      // Saving goes from the inside out: the content into the attachment, the attachment into the
      // envelope, and later the envelope into the store. In another order the inner message would
      // not be part of what is stored.
      content->SaveChanges(0);
      attach->SaveChanges(0);
    }
  }

  void Run() { RunOutboundPass(); }

  // The files in the outbound directory in the order they were made, with
  // how many "RCPT TO:" lines each holds.
  std::vector<std::pair<std::string, int>> Files() {
    std::vector<fs::path> paths;
    for (const auto& e : fs::directory_iterator(dir_)) paths.push_back(e.path());
    // Directory iteration has no fixed order, so the paths are sorted. Callers that compare
    // recipient counts do so without regard to which file comes first.
    std::sort(paths.begin(), paths.end());
    std::vector<std::pair<std::string, int>> out;
    for (const fs::path& p : paths) {
      const std::string s = zel::testsupport::ReadWholeFile(p);
      int rcpt = 0;
      for (size_t at = s.find("RCPT TO:"); at != std::string::npos; at = s.find("RCPT TO:", at + 1)) ++rcpt;
      out.emplace_back(p.filename().string(), rcpt);
      std::string win = "C:\\GW\\IN\\" + p.filename().string();
      // FILE_ATTRIBUTE_NORMAL is valid only on its own, so equality means that a finished file
      // carries no other attribute, such as hidden or temporary.
      EXPECT_EQ(GetFileAttributesA(win.c_str()), FILE_ATTRIBUTE_NORMAL) << win;
    }
    return out;
  }

  ConversionEngine* engine_ = nullptr;
  fs::path dir_;
};

SPropValue Time(ULONG tag) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.ft = FILETIME{0xD53E8000u, 0x01BC8A5Bu};
  return v;
}

SPropValue Rich(bool on) { return Boo(PR_SEND_RICH_INFO, on); }

TEST_F(Outbound, EnvelopesBecomeOneFilePerRecipientGroup) {
  // rcptPerFile holds the number of RCPT TO lines expected in each file. In the first row B is the
  // only rich recipient and gets a file alone. A, with the property set to false, and C, without
  // it, share the other, which gives 1 and 2.
  struct Case {
    const char* name;
    std::vector<Recipient> recipients;
    std::vector<int> rcptPerFile;
  };
  const Case cases[] = {
      {"one rich of three",
       {{"A", "ZEL", "a@x", {Rich(false)}}, {"B", "ZEL", "b@x", {Rich(true)}}, {"C", "ZEL", "c@x", {}}},
       {1, 2}},
      {"none rich", {{"A", "ZEL", "a@x", {}}, {"B", "ZEL", "b@x", {}}}, {2}},
      {"all rich", {{"A", "ZEL", "a@x", {Rich(true)}}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is made anew for each row, because the number of files is checked exactly.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ComPtr<IMessage> envelope = NewOut({Str(PR_MESSAGE_CLASS, "ENVELOPE.IPM")}, c.recipients);
    AddContent(envelope.get());
    ASSERT_EQ(envelope->SaveChanges(0), S_OK);
    // The test drops its own reference before the handler opens and deletes the stored message.
    envelope.reset();
    Run();
    auto files = Files();
    ASSERT_EQ(files.size(), c.rcptPerFile.size());
    // Unique names are not ordered by time; compare the multiset of counts.
    std::vector<int> got;
    for (auto& f : files) {
      EXPECT_EQ(f.first.rfind("ZEL", 0), 0u) << f.first;
      got.push_back(f.second);
    }
    std::vector<int> want = c.rcptPerFile;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(ContentsCount(mtsOut_.get()), 0u) << "the message is deleted from MTS-OUT";
    EXPECT_EQ(ContentsCount(mtsIn_.get()), 0u);
  }
}

TEST_F(Outbound, MessagesThatCannotBeCarriedStayInMtsOut) {
  // A property value holds a pointer to its bytes, not the bytes themselves, so these strings are
  // declared before the table and outlive it.
  const std::string zelDestination = OneOff("Far", "ZEL", "far@x");
  const std::string exDestination = OneOff("Local", "EX", "/o=Org/cn=local");
  const std::string subjectId = "ID";
  // Each row states how many files are written, how many messages stay in MTS-OUT and how many
  // reports appear in MTS-IN. The first and last rows are carried and leave nothing; they set the
  // others off, which differ in destination, class or content.
  struct Case {
    const char* name;
    std::vector<SPropValue> props;
    std::vector<Recipient> recipients;
    // When false, the message has no embedded content. For the ENVELOPE.IPM row this is what makes
    // the converter fail.
    bool content;
    size_t files;
    ULONG leftInMtsOut;
    ULONG reportsInMtsIn;
  };
  const Case cases[] = {
      {"delivery report to a gateway address",
       {Str(PR_MESSAGE_CLASS, "REPORT.IPM.Note.DR"), Bin(PR_GATEWAY_REPORT_DESTINATION_ENTRYID, zelDestination),
        Bin(PR_GATEWAY_SUBJECT_ID, subjectId), Str(PR_SENDER_EMAIL_ADDRESS, "postmaster@zel"), Str(PR_SUBJECT, "x"),
        Lng(PR_IMPORTANCE, 1), Lng(PR_PRIORITY, 0), Time(PR_LAST_MODIFICATION_TIME)},
       {{"A", "ZEL", "a@x", {}}},
       false,
       1,
       0,
       0},
      {"non-delivery report to a destination of another type",
       {Str(PR_MESSAGE_CLASS, "REPORT.IPM.Note.NDR"), Bin(PR_GATEWAY_REPORT_DESTINATION_ENTRYID, exDestination)},
       {{"A", "ZEL", "a@x", {}}},
       false,
       0,
       1,
       0},
      {"read notice to responsible recipients of another type",
       {Str(PR_MESSAGE_CLASS, "REPORT.IPM.Note.IPNRN")},
       {{"A", "EX", "/o=a", {Boo(PR_RESPONSIBILITY, true)}}},
       false,
       0,
       1,
       0},
      {"a class not carried is answered into MTS-IN",
       {Str(PR_MESSAGE_CLASS, "IPM.NOTE"), Str(PR_SENDER_NAME, "Ann"), Bin(PR_SENDER_ENTRYID, zelDestination)},
       {{"A", "ZEL", "a@x", {}}},
       false,
       0,
       1,
       1},
      {"an envelope the converter fails on leaves no file",
       {Str(PR_MESSAGE_CLASS, "ENVELOPE.IPM")},
       {{"A", "ZEL", "a@x", {}}},
       false,
       0,
       1,
       0},
      {"a report class written in other case is carried",
       {Str(PR_MESSAGE_CLASS, "report.Ipm.Note.DR"), Bin(PR_GATEWAY_REPORT_DESTINATION_ENTRYID, zelDestination),
        Bin(PR_GATEWAY_SUBJECT_ID, subjectId), Str(PR_SENDER_EMAIL_ADDRESS, "postmaster@zel"), Str(PR_SUBJECT, "x"),
        Lng(PR_IMPORTANCE, 1), Lng(PR_PRIORITY, 0)},
       {{"A", "ZEL", "a@x", {}}},
       false,
       1,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Most rows leave a message in MTS-OUT and an entry in a list, and either would upset the
    // counts of the next row.
    EmptyFolder(mtsOut_.get());
    EmptyFolder(mtsIn_.get());
    ClearLists();
    ComPtr<IMessage> message = NewOut(c.props, c.recipients);
    if (c.content) AddContent(message.get());
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    message.reset();
    Run();
    EXPECT_EQ(Files().size(), c.files);
    EXPECT_EQ(ContentsCount(mtsOut_.get()), c.leftInMtsOut);
    auto reports = Messages(mtsIn_.get());
    ASSERT_EQ(reports.size(), c.reportsInMtsIn);
    for (auto& r : reports) {
      // The report class is built around the class as it was written, so IPM.NOTE gives
      // REPORT.IPM.NOTE.NDR in capitals. Only one row expects a report, which is why the class can
      // be fixed here.
      EXPECT_EQ(StringProp(r.get(), PR_MESSAGE_CLASS), "REPORT.IPM.NOTE.NDR");
      LPSPropValue flags = nullptr;
      ASSERT_EQ(HrGetOneProp(r.get(), PR_MESSAGE_FLAGS, &flags), S_OK);
      EXPECT_NE(flags->Value.l & MSGFLAG_SUBMIT, 0) << "the report is submitted";
      MAPIFreeBuffer(flags);
    }
    // A message left in MTS-OUT stays listed and is passed over next time.
    if (c.leftInMtsOut) {
      Run();
      // For the class that is not carried, the count must still be 1 after the second pass; 2
      // would mean that the sender is answered again on every pass.
      EXPECT_EQ(Messages(mtsIn_.get()).size(), c.reportsInMtsIn);
    }
  }
}

// The recipients of the message as the store holds them, by display name.
std::vector<std::string> StoredRecipients(IMsgStore* store, IMAPIFolder* folder) {
  std::vector<std::string> names;
  ComPtr<IMAPITable> contents;
  if (FAILED(folder->GetContentsTable(0, contents.put()))) return {"<no table>"};
  LPSRowSet rows = nullptr;
  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  if (FAILED(HrQueryAllRows(contents.get(), LPSPropTagArrayOf(columns), nullptr, nullptr, 0, &rows)) ||
      rows->cRows != 1) {
    FreeProws(rows);
    return {"<not one message>"};
  }
  zel::mapi::RowSet own(rows);
  // The identifier points into the rows, so they have to stay alive until OpenEntry has returned.
  const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
  ComPtr<IUnknown> opened;
  ULONG type = 0;
  if (FAILED(store->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0, &type, opened.put())))
    return {"<unopened>"};
  ComPtr<IMAPITable> table;
  // The result is not looked at here; a failed call leaves the table null, and that is tested
  // before the query below.
  static_cast<IMessage*>(static_cast<IMAPIProp*>(opened.get()))->GetRecipientTable(0, table.put());
  LPSRowSet recipients = nullptr;
  SizedSPropTagArray(1, names_) = {1, {PR_DISPLAY_NAME}};
  if (!table || FAILED(HrQueryAllRows(table.get(), LPSPropTagArrayOf(names_), nullptr, nullptr, 0, &recipients)))
    return {"<no recipients>"};
  zel::mapi::RowSet ownRecipients(recipients);
  for (ULONG i = 0; i < recipients->cRows; ++i) names.push_back(recipients->aRow[i].lpProps[0].Value.lpszA);
  // Sorted so that the comparison does not depend on the row order of the table. The expected
  // lists are written in alphabetical order for the same reason.
  std::sort(names.begin(), names.end());
  return names;
}

SPropValue Cc() { return Lng(PR_RECIPIENT_TYPE, MAPI_CC); }

TEST_F(Outbound, AGroupThatFailsLosesNoRecipientAndAGroupWrittenIsNotWrittenAgain) {
  // The rich group is handled first. When it fails in the first row, the plain group is not
  // written either, and all three recipients stay. In the second row B's file is written and B is
  // taken off the stored message, so a later attempt cannot send to B twice; A's group then fails
  // and A alone is left.
  struct Case {
    const char* name;
    std::vector<Recipient> recipients;  // a CC-only group is one the converter refuses (no TO row)
    size_t files;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"the rich group fails: all three stay",
       {{"A", "ZEL", "a@x", {}}, {"B", "ZEL", "b@x", {Rich(true), Cc()}}, {"C", "ZEL", "c@x", {}}},
       0,
       {"A", "B", "C"}},
      {"the plain group fails after the rich one was written: only the plain one stays",
       {{"A", "ZEL", "a@x", {Cc()}}, {"B", "ZEL", "b@x", {Rich(true)}}},
       1,
       {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    EmptyFolder(mtsOut_.get());
    ClearLists();
    // The envelope starts without recipients, because SetTypedRecipients has to set their types
    // before the first save.
    ComPtr<IMessage> envelope = NewOut({Str(PR_MESSAGE_CLASS, "ENVELOPE.IPM")}, {});
    SetTypedRecipients(envelope.get(), c.recipients);
    AddContent(envelope.get());
    ASSERT_EQ(envelope->SaveChanges(0), S_OK);
    envelope.reset();
    Run();
    EXPECT_EQ(Files().size(), c.files);
    EXPECT_EQ(StoredRecipients(store_.get(), mtsOut_.get()), c.left);
  }
}

TEST_F(Outbound, RecipientsWithoutAnAddressAreAnsweredWithAReport) {
  // The files column counts only recipients that have an address. With A and Nobody there is one
  // file and one report; with Nobody alone there is just the report. In both rows the message
  // leaves MTS-OUT, since everyone has been either written or answered.
  struct Case {
    const char* name;
    std::vector<Recipient> recipients;
    size_t files;
  };
  const Case cases[] = {
      {"one of two", {{"A", "ZEL", "a@x", {}}, {"Nobody", "ZEL", "", {}}}, 1},
      {"the only one", {{"Nobody", "ZEL", "", {}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    EmptyFolder(mtsOut_.get());
    EmptyFolder(mtsIn_.get());
    ClearLists();
    ComPtr<IMessage> envelope = NewOut({Str(PR_MESSAGE_CLASS, "ENVELOPE.IPM"), Str(PR_SENDER_NAME, "Ann"),
                                        Bin(PR_SENDER_ENTRYID, OneOff("Ann", "EX", "/o=Org/cn=ann"))},
                                       c.recipients);
    AddContent(envelope.get());
    ASSERT_EQ(envelope->SaveChanges(0), S_OK);
    envelope.reset();
    Run();
    auto files = Files();
    ASSERT_EQ(files.size(), c.files);
    for (auto& f : files) EXPECT_EQ(f.second, 1) << "the addressless recipient is not written";
    EXPECT_EQ(ContentsCount(mtsOut_.get()), 0u) << "the message is done";
    auto reports = Messages(mtsIn_.get());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(StringProp(reports[0].get(), PR_MESSAGE_CLASS), "REPORT.IPM.Note.NDR");
    // The report has one recipient even where the envelope had two, so A, who was written to a
    // file, adds none.
    EXPECT_EQ(RecipientCount(reports[0].get()), 1u);
  }
}

}  // namespace
}  // namespace processing_test
