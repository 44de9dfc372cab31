// Gateway reports: recipient rows, report properties and report messages
// against in-memory messages and the machine's store.
#include "gateway/flow/gateway_report.h"

#include "gateway/flow/tests/processing_fixture.h"
#include "gateway/service_control.h"
#include "platform/mapi/store_ids.h"

namespace processing_test {
namespace {

class GatewayReport : public ProcessingFixture {
 protected:
  // Builds a message in memory that belongs to no folder and sets the properties in one call.
  // Without properties SetProps is skipped. The checks are EXPECT and not ASSERT because a
  // function that returns a value cannot use ASSERT.
  ComPtr<IMessage> NewMessage(const std::vector<SPropValue>& props) {
    ComPtr<IMessage> message;
    EXPECT_EQ(zel::mapi::CreateMemoryMessage(message.put()), S_OK);
    if (!props.empty()) {
      EXPECT_EQ(message->SetProps(static_cast<ULONG>(props.size()), const_cast<SPropValue*>(props.data()), nullptr),
                S_OK);
    }
    return message;
  }
  // How often the folder has changed: a reader of its contents table sees
  // each change.
  static std::int64_t Changes(IMAPIFolder* folder) {
    // The folder's entry ID is parsed into the store's own object number, under which the database
    // keeps its counters. Comparing the change counter before and after an action shows how many
    // separate steps a reader could have observed.
    LPSPropValue id = nullptr;
    EXPECT_EQ(HrGetOneProp(folder, PR_ENTRYID, &id), S_OK);
    zel::mapi::MapiBuffer<SPropValue> owner(id);
    auto object = zel::mapi::storeids::Parse(id->Value.bin.cb, reinterpret_cast<const ENTRYID*>(id->Value.bin.lpb));
    zel::mapi::storedb::Counters counters;
    EXPECT_TRUE(object && SUCCEEDED(zel::mapi::storedb::GetCounters(object->id, &counters)));
    return counters.changes;
  }
  // A property value holds a pointer to its binary data, so the bytes have to outlive the values
  // made from them. A member lasts for the whole test.
  std::string senderId_ = "SENDER-ID";
};

TEST_F(GatewayReport, ReportPropertiesComeFromTheRefusedMessage) {
  const std::string reportId = "REPORT-ID";
  // The trailing zero is part of the value: the subject ID is compared by length and bytes, so
  // losing the terminator would fail the test.
  const std::string mtsId = std::string("C=DE;A=X;P=Y;;L=a-b-c") + '\0';
  struct Case {
    const char* name;
    std::vector<SPropValue> props;
    HRESULT result;
    const char* cls;
    std::string subjectId;
    const char* destination;
    std::string destinationId;
  };
  // Built with sizeof so that the whole array is compared, including zero bytes that would cut off
  // an ordinary string.
  const std::string defaultId(kDefaultSubjectId, sizeof kDefaultSubjectId);
  // A missing or empty class falls back to IPM.NOTE. The destination is a name together with an
  // entry ID: the report pair wins over the sender pair, but a report name without its ID is
  // ignored. With no entry ID at all the build fails. The subject ID is the message's submission
  // ID, or else the default.
  const Case cases[] = {
      {"custom class",
       {Str(PR_MESSAGE_CLASS, "IPM.Custom"), Str(PR_SENDER_NAME, "Ann"), Bin(PR_SENDER_ENTRYID, senderId_)},
       S_OK,
       "REPORT.IPM.Custom.NDR",
       defaultId,
       "Ann",
       senderId_},
      {"no class",
       {Str(PR_SENDER_NAME, "Ann"), Bin(PR_SENDER_ENTRYID, senderId_)},
       S_OK,
       "REPORT.IPM.NOTE.NDR",
       defaultId,
       "Ann",
       senderId_},
      {"empty class",
       {Str(PR_MESSAGE_CLASS, ""), Str(PR_SENDER_NAME, "Ann"), Bin(PR_SENDER_ENTRYID, senderId_)},
       S_OK,
       "REPORT.IPM.NOTE.NDR",
       defaultId,
       "Ann",
       senderId_},
      {"report destination wins",
       {Str(PR_SENDER_NAME, "Ann"), Bin(PR_SENDER_ENTRYID, senderId_), Str(PR_REPORT_NAME, "Bob"),
        Bin(PR_REPORT_ENTRYID, reportId), Bin(PR_MESSAGE_SUBMISSION_ID, mtsId)},
       S_OK,
       "REPORT.IPM.NOTE.NDR",
       mtsId,
       "Bob",
       reportId},
      {"report name alone is not a destination",
       {Str(PR_SENDER_NAME, "Ann"), Bin(PR_SENDER_ENTRYID, senderId_), Str(PR_REPORT_NAME, "Bob")},
       S_OK,
       "REPORT.IPM.NOTE.NDR",
       defaultId,
       "Ann",
       senderId_},
      {"no destination at all", {Str(PR_SENDER_NAME, "Ann"), Str(PR_REPORT_NAME, "Bob")}, E_FAIL, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IMessage> message = NewMessage(c.props);
    ULONG count = 0;
    LPSPropValue props = nullptr;
    ASSERT_EQ(HrBuildReportProps(message.get(), &count, &props), c.result);
    if (FAILED(c.result)) {
      // On failure the output pointer stays null, so the caller has nothing to free.
      EXPECT_EQ(props, nullptr);
      continue;
    }
    zel::mapi::MapiBuffer<SPropValue> owner(props);
    // The number of properties is the same whichever of them had to be defaulted, so a report does
    // not lack a property because the refused message did.
    ASSERT_EQ(count, 16u);
    EXPECT_STREQ(Find(props, count, PR_MESSAGE_CLASS)->Value.lpszA, c.cls);
    const SBinary& subject = Find(props, count, PR_GATEWAY_SUBJECT_ID)->Value.bin;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(subject.lpb), subject.cb), c.subjectId);
    EXPECT_STREQ(Find(props, count, PR_GATEWAY_REPORT_DESTINATION)->Value.lpszA, c.destination);
    const SBinary& id = Find(props, count, PR_GATEWAY_REPORT_DESTINATION_ENTRYID)->Value.bin;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id.lpb), id.cb), c.destinationId);
    // None of these messages has a subject. The report then carries an empty one instead of
    // leaving the property out.
    EXPECT_STREQ(Find(props, count, PR_SUBJECT)->Value.lpszA, "");
    ASSERT_NE(Find(props, count, PR_CLIENT_SUBMIT_TIME), nullptr);
  }
}

TEST_F(GatewayReport, ReportFlagsTakeTheMessagesValuesElseTheDefaults) {
  struct Flag {
    ULONG tag;
    LONG otherwise;
    LONG given;
  };
  // For the first seven tags the given value differs from the default, so a copied value can be
  // told from a defaulted one. PR_DELETE_AFTER_SUBMIT has 1 in both columns because it does not
  // depend on the message.
  const Flag flags[] = {
      {PR_ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED, 1, 0},
      {PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED, 0, 1},
      {PR_READ_RECEIPT_REQUESTED, 0, 1},
      {PR_NON_RECEIPT_NOTIFICATION_REQUESTED, 0, 1},
      {PR_CONTENT_RETURN_REQUESTED, 1, 0},
      {PR_PRIORITY, 0, -1},
      {PR_IMPORTANCE, 1, 2},
      {PR_DELETE_AFTER_SUBMIT, 1, 1},
  };
  for (bool given : {false, true}) {
    std::vector<SPropValue> props = {Str(PR_SENDER_NAME, "Ann"), Bin(PR_SENDER_ENTRYID, senderId_)};
    if (given)
      for (const Flag& f : flags) {
        // This tag is not put on the message, so the second pass also checks that the report has
        // it without being given a value.
        if (f.tag == PR_DELETE_AFTER_SUBMIT) continue;
        props.push_back(PROP_TYPE(f.tag) == PT_BOOLEAN ? Boo(f.tag, f.given != 0) : Lng(f.tag, f.given));
      }
    ComPtr<IMessage> message = NewMessage(props);
    ULONG count = 0;
    LPSPropValue report = nullptr;
    ASSERT_EQ(HrBuildReportProps(message.get(), &count, &report), S_OK);
    zel::mapi::MapiBuffer<SPropValue> owner(report);
    for (const Flag& f : flags) {
      const SPropValue* v = Find(report, count, f.tag);
      ASSERT_NE(v, nullptr) << std::hex << f.tag;
      // The value is a union, and for a boolean just the short member b is set. Reading l instead
      // could pick up unrelated bytes beside it.
      LONG value = PROP_TYPE(f.tag) == PT_BOOLEAN ? v->Value.b : v->Value.l;
      EXPECT_EQ(value, given ? f.given : f.otherwise) << std::hex << f.tag << " given " << given;
    }
  }
}

TEST_F(GatewayReport, RecipientRowsAreNormalisedAndNumberedInTableOrder) {
  // The sizes include a message without recipients, which must still give a list, with zero
  // entries, and a longer one of 40 to check that rows and numbers stay in step.
  for (size_t n : {size_t{0}, size_t{3}, size_t{5}, size_t{40}}) {
    SCOPED_TRACE(n);
    ComPtr<IMessage> message = NewMessage({});
    std::vector<Recipient> recipients;
    for (size_t i = 0; i < n; ++i) {
      Recipient r{"R" + std::to_string(i), "ZEL", "ADDR" + std::to_string(i), {}};
      // The second recipient has its own reason code and report text, which must survive the
      // filling in of defaults.
      if (i == 1) r.extra = {Lng(PR_NDR_REASON_CODE, 5), Str(PR_REPORT_TEXT, "own")};
      // The third recipient has the diagnostic code's property ID with a string type. Such a value
      // must not pass for the code: the row still has to show the long default of -1.
      if (i == 2) r.extra = {Str(CHANGE_PROP_TYPE(PR_NDR_DIAG_CODE, PT_STRING8), "wrong type")};
      recipients.push_back(r);
    }
    SetRecipients(message.get(), recipients);
    LPADRLIST rows = nullptr;
    ASSERT_EQ(HrGetRecipientRows(message.get(), &rows), S_OK);
    ASSERT_EQ(rows->cEntries, n);
    for (ULONG i = 0; i < rows->cEntries; ++i) {
      const ADRENTRY& row = rows->aEntries[i];
      EXPECT_STREQ(Find(row.rgPropVals, row.cValues, PR_DISPLAY_NAME)->Value.lpszA, recipients[i].name.c_str());
      // Numbers start at 1, so the row at index 0 is recipient 1.
      EXPECT_EQ(Find(row.rgPropVals, row.cValues, PR_GATEWAY_RECIPIENT_NUMBER)->Value.l, static_cast<LONG>(i + 1));
      EXPECT_EQ(Find(row.rgPropVals, row.cValues, PR_NDR_REASON_CODE)->Value.l, i == 1 ? 5 : 0);
      EXPECT_EQ(Find(row.rgPropVals, row.cValues, PR_NDR_DIAG_CODE)->Value.l, -1);
      // The default report text is a single space, not an empty string.
      EXPECT_STREQ(Find(row.rgPropVals, row.cValues, PR_REPORT_TEXT)->Value.lpszA, i == 1 ? "own" : " ");
      EXPECT_EQ(Find(row.rgPropVals, row.cValues, PR_ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED)->Value.b, 1);
      EXPECT_EQ(Find(row.rgPropVals, row.cValues, PR_READ_RECEIPT_REQUESTED)->Value.b, 0);
      EXPECT_NE(Find(row.rgPropVals, row.cValues, PR_REPORT_TIME), nullptr);
    }
    // Frees the list together with the property arrays of its rows, so the strings compared above
    // are gone after this line.
    FreePadrlist(rows);
  }
}

TEST_F(GatewayReport, ReportsGoIntoTheFolderSignedBySystemWithTheMessageEmbedded) {
  // The counter is part of the submission ID. Starting from 0, the first report, which is the one
  // towards the switch, gets 00000001.
  State().mtsCounter = 0;
  struct Case {
    const char* name;
    bool towardsSwitch;
    bool returnContent;
  };
  const Case cases[] = {
      {"towards the switch", true, true}, {"towards Exchange", false, true}, {"no content returned", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IMAPIFolder* folder = c.towardsSwitch ? mtsOut_.get() : mtsIn_.get();
    // The second and third cases write into the same folder. Emptying it first keeps the check for
    // exactly one message valid.
    EmptyFolder(folder);
    ComPtr<IMessage> refused =
        NewMessage({Str(PR_MESSAGE_CLASS, "IPM.Custom"), Str(PR_SUBJECT, "Hello"), Str(PR_SENDER_NAME, "Ann"),
                    Bin(PR_SENDER_ENTRYID, senderId_), Boo(PR_CONTENT_RETURN_REQUESTED, c.returnContent)});
    SetRecipients(refused.get(), {{"A", "ZEL", "A1", {}}, {"B", "ZEL", "B1", {}}, {"C", "EX", "C1", {}}});
    LPADRLIST rows = nullptr;
    ASSERT_EQ(HrGetRecipientRows(refused.get(), &rows), S_OK);
    ComPtr<IMessage> report;
    std::int64_t before = Changes(folder);
    ASSERT_EQ(HrCreateReport(c.towardsSwitch, addrBook_.get(), folder, refused.get(), rows, report.put()), S_OK);
    // A single change means that the report was saved once, complete. Saving it first and adding
    // recipients or the attachment later would raise the count and let a reader pick up a
    // half-built report.
    EXPECT_EQ(Changes(folder), before + 1) << "the report is in the folder before it is whole";
    FreePadrlist(rows);
    // The test's own reference is dropped before reading, so what follows is checked on the
    // message as the folder holds it.
    report.reset();

    auto saved = Messages(folder);
    ASSERT_EQ(saved.size(), 1u);
    IMessage* r = saved[0].get();
    EXPECT_EQ(StringProp(r, PR_MESSAGE_CLASS), "REPORT.IPM.Custom.NDR");
    EXPECT_EQ(StringProp(r, PR_SUBJECT), "Hello");
    EXPECT_EQ(StringProp(r, PR_SENDER_NAME), "System Administrator");
    EXPECT_EQ(StringProp(r, PR_SENDER_ADDRTYPE), "SYSTEM");
    EXPECT_EQ(StringProp(r, PR_SENDER_EMAIL_ADDRESS), "System Administrator");
    // The search key is the address type, a colon and the address, in upper case and with the
    // terminating zero counted.
    EXPECT_EQ(StringProp(r, PR_SENDER_SEARCH_KEY), std::string("SYSTEM:SYSTEM ADMINISTRATOR") + '\0');
    EXPECT_EQ(StringProp(r, PR_GATEWAY_REPORT_DESTINATION), "Ann");
    EXPECT_EQ(RecipientCount(r), 3u);
    if (c.towardsSwitch) {
      // The submission ID contains at most seven characters of the service's name. The buffer
      // starts zeroed, so cutting at index 7 leaves a shorter name unchanged.
      char service[300] = {};
      HrGetServiceName(service);
      service[7] = '\0';
      // The parts are the local X.400 domain, ";L=", the shortened service name, the time, the
      // counter as eight digits and a counted terminating zero. The domain already ends in a
      // semicolon, hence the two in a row.
      EXPECT_EQ(StringProp(r, PR_MESSAGE_SUBMISSION_ID),
                "C=US;A= ;P=ORG;;L=" + std::string(service) + "-19971021150659Z-00000001" + '\0');
    } else {
      // A report towards Exchange is left without a submission ID.
      EXPECT_FALSE(HasProp(r, PR_MESSAGE_SUBMISSION_ID));
    }

    ComPtr<IAttach> attach;
    // The refused message is the report's first attachment, number 0. If the sender did not ask
    // for the content back, there is no such attachment and opening it must fail.
    HRESULT opened = r->OpenAttach(0, nullptr, 0, attach.put());
    if (!c.returnContent) {
      EXPECT_TRUE(FAILED(opened));
      continue;
    }
    ASSERT_EQ(opened, S_OK);
    ComPtr<IMessage> embedded;
    // The attachment holds a message object and not a byte stream, so it is opened through the
    // object property with the IMessage interface.
    ASSERT_EQ(
        attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, reinterpret_cast<LPUNKNOWN*>(embedded.put())),
        S_OK);
    EXPECT_EQ(StringProp(embedded.get(), PR_MESSAGE_CLASS), "IPM.Custom");
    EXPECT_EQ(StringProp(embedded.get(), PR_SUBJECT), "Hello");
    // The recipients are copied along with the properties, including the one whose address type is
    // EX.
    EXPECT_EQ(RecipientCount(embedded.get()), 3u);
  }
}

}  // namespace
}  // namespace processing_test
