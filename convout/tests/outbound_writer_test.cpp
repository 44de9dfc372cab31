// The outbound writers against golden text message files built by hand from
// the format's tables: an IPM, reports and notices, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "convout/outbound_converter.h"
#include "convout/settings.h"
#include "convout/tests/message_builder.h"
#include "platform/mapi/addrbook.h"

using namespace zel::test;

namespace {

// Converts messages built in memory and compares the resulting file text byte for byte. Each run
// goes through Convert, which binds a fresh COutboundConverter to the class, message and output
// stream, converts if the bind succeeded, and checks that the context is free again. The section
// switches are process-wide, so the fixture turns them off for its tests and on again afterwards.
// Helpers build the envelopes, trace blocks and notices that several tests share.
class OutboundWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zel::mapi::CreateAddressBook(addressBook_.put()), S_OK);
    // With both sections off, the expected files hold just header lines, the plain body and the
    // attachments, which can be written out by hand.
    zel::out::Switches().rtf = false;
    zel::out::Switches().tnef = false;
  }
  void TearDown() override {
    // Both switches are on by default, and other tests in the same process would otherwise inherit
    // the values set above.
    zel::out::Switches().rtf = true;
    zel::out::Switches().tnef = true;
  }

  struct Result {
    HRESULT hr;
    std::string file;
  };
  // The class is taken by value because HrBind gets a writable pointer to it; the caller's string
  // cannot change.
  Result Convert(IMessage* message, std::u16string messageClass, ULONG richInfo = 0) {
    ComPtr<IStream> output;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, output.put()), S_OK);
    COutboundConverter context;
    HRESULT hr = context.HrBind(messageClass.data(), richInfo, addressBook_.get(), message, output.get());
    if (SUCCEEDED(hr)) hr = context.HrConvert();
    // This is checked after failed runs too, whether the bind or the conversion failed.
    EXPECT_FALSE(context.IsBound()) << "every run leaves the context free";
    // The bytes are returned even when the run failed, so a test can see how far the writer got.
    return {hr, zel::mapi::MemoryStreamBytes(output.get())};
  }

  std::string OneOff(const char* address) {
    ULONG cb = 0;
    LPENTRYID eid = nullptr;
    EXPECT_EQ(addressBook_->CreateOneOff(const_cast<LPSTR>(address), const_cast<LPSTR>("ZEL"),
                                         const_cast<LPSTR>(address), 0, &cb, &eid),
              S_OK);
    // An entry identifier is binary and may hold NUL bytes, so it is copied by its count before
    // the MAPI buffer is freed.
    std::string bytes(reinterpret_cast<const char*>(eid), cb);
    MAPIFreeBuffer(eid);
    return bytes;
  }

  ComPtr<IAddrBook> addressBook_;
};

// 5 July 1997, 14:03:09 UTC.
FILETIME July() { return Utc(1997, 7, 5, 14, 3, 9); }

// One external trace entry: Relayed via PRMD1/ADMD1/US at the July time.
std::string ExternalTrace() {
  // The block is a count of 4 bytes followed by entries of 108: five numbers make 20 bytes, and
  // six name fields make 88. The first three names belong to the receiving side, the last three to
  // the attempted one, left empty here.
  std::string block;
  Put32(block, 1);
  Put32(block, 0);  // action Relayed
  Put32(block, July().dwLowDateTime);
  Put32(block, July().dwHighDateTime);
  Put32(block, 0);
  Put32(block, 0);  // no deferred time
  // The fields are stored as ADMD, country, PRMD, but the file shows them as
  // /P=PRMD1/A=ADMD1/C=US/.
  PutField(block, "ADMD1", 20);
  PutField(block, "US", 4);
  PutField(block, "PRMD1", 20);
  PutField(block, "", 20);
  PutField(block, "", 4);
  PutField(block, "", 20);
  EXPECT_EQ(block.size(), 4u + 108u);
  return block;
}

// One internal trace entry: Redirected at MTA1 in DE, attempted MTA2.
std::string InternalTrace() {
  std::string block;
  Put32(block, 1);
  // The action -1 is the one written as Redirected, where 0 gives Relayed.
  Put32(block, static_cast<ULONG>(-1));
  // Both times are zero, which the writer turns into date lines with an empty value.
  for (int i = 0; i < 4; ++i) Put32(block, 0);
  PutField(block, "", 20);
  PutField(block, "DE", 4);
  PutField(block, "", 20);
  PutField(block, "", 20);
  PutField(block, "", 4);
  PutField(block, "", 20);
  // The internal entry is the external layout plus two names of 36 bytes, so 108 + 72 = 180. MTA2
  // alone is enough to get the attempted line written, with its other parts empty:
  // /M=MTA2/P=/A=/C=/.
  PutField(block, "MTA1", 36);
  PutField(block, "MTA2", 36);
  EXPECT_EQ(block.size(), 4u + 180u);
  return block;
}

ComPtr<IMessage> Envelope() {
  ComPtr<IMessage> envelope = NewMessage();
  Props props;
  // The submission identifier is 24 bytes long with a NUL after the 19th. The file must show the
  // part before the NUL, so the trailing junk checks that the writer stops there.
  props.Str(PR_MESSAGE_CLASS, "ENVELOPE.IPM")
      .Str(PR_GATEWAY_ORIGINATOR_ADDRESS, "alice@zel")
      .Bin(PR_MESSAGE_SUBMISSION_ID, std::string("c=US;a=ADMD;l=MSG-1\0junk", 24))
      .Bin(PR_GATEWAY_TRACE_INFO, ExternalTrace())
      .Bin(PR_GATEWAY_INTERNAL_TRACE_INFO, InternalTrace());
  props.ApplyTo(envelope.get());
  // The CC row sits between the two TO rows. Just the TO rows become RCPT TO lines, so carol@x
  // must not appear in the file.
  SetRecipients(envelope.get(),
                {Recipient(MAPI_TO, "bob@x"), Recipient(MAPI_CC, "carol@x"), Recipient(MAPI_TO, "dave@x")});
  return envelope;
}

}  // namespace

TEST_F(OutboundWriter, IpmWithEveryRecipientKindTraceGroupsAndTwoAttachments) {
  ComPtr<IMessage> envelope = Envelope();
  ComPtr<IMessage> content = AddContentMessage(envelope.get());
  Props props;
  // Importance 2 gives High, and with no priority property it also gives Urgent. The subject
  // contains a colon, which the writer must pass through unchanged.
  props.Str(PR_MESSAGE_CLASS, "IPM.Note")
      .Str(PR_SENDER_EMAIL_ADDRESS, "alice@zel")
      .Time(PR_CLIENT_SUBMIT_TIME, July())
      .Long(PR_IMPORTANCE, 2)  // no PR_PRIORITY: the importance decides it
      .Str(PR_SUBJECT, "Re: lunch: today")
      .Bool(PR_READ_RECEIPT_REQUESTED, true)
      .Str(PR_BODY, "Hello\r\nworld");
  props.ApplyTo(content.get());
  // The rows are mixed on purpose. The file groups them as TO, CC, BCC and keeps the row order
  // within a group, so t1@x comes before t2@x.
  SetRecipients(content.get(), {Recipient(MAPI_CC, "c@x"), Recipient(MAPI_TO, "t1@x"), Recipient(MAPI_BCC, "b@x"),
                                Recipient(MAPI_TO, "t2@x")});
  // Two of the four attachments reach the file. The one by reference and the one without a name
  // property are left out without failing the run, and SHORT.TXT shows that the short name serves
  // when there is no long one.
  Props first, second, byReference, unnamed;
  first.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE)
      .Str(PR_ATTACH_LONG_FILENAME, "notes.txt")
      .Bin(PR_ATTACH_DATA_BIN, "12345");
  byReference.Long(PR_ATTACH_METHOD, ATTACH_BY_REFERENCE).Str(PR_ATTACH_LONG_FILENAME, "link.lnk");
  second.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE).Str(PR_ATTACH_FILENAME, "SHORT.TXT").Bin(PR_ATTACH_DATA_BIN, "abc");
  unnamed.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE).Bin(PR_ATTACH_DATA_BIN, "zzz");
  AddAttachment(content.get(), first);
  AddAttachment(content.get(), byReference);
  AddAttachment(content.get(), second);
  AddAttachment(content.get(), unnamed);
  ASSERT_EQ(content->SaveChanges(0), S_OK);

  // The sizes count the content alone: the body is 5 + 2 + 5 = 12 bytes, and the CR LF in front of
  // each end marker is not included. A reader must go by the size, since the body may itself
  // contain line breaks.
  std::string expected = std::string() +
                         "X-Tnef-Attach:\r\n"
                         "MAIL FROM:alice@zel\r\n"
                         "RCPT TO:bob@x\r\n"
                         "RCPT TO:dave@x\r\n"
                         "DATA:\r\n"
                         "X-Message-Class:IPM.Note\r\n"
                         "Date:Sat, 05 Jul 1997 14:03:09 UT\r\n"
                         "X-Message-ID:c=US;a=ADMD;l=MSG-1\r\n"
                         "External-Received-By:/P=PRMD1/A=ADMD1/C=US/;Relayed\r\n"
                         "External-Received-At:Sat, 05 Jul 1997 14:03:09 UT\r\n"
                         "External-Attempted-By:\r\n"
                         "External-Deferred-At:\r\n"
                         "Internal-Received-By:/M=MTA1/P=/A=/C=DE/;Redirected\r\n"
                         "Internal-Received-At:\r\n"
                         "Internal-Attempted-By:/M=MTA2/P=/A=/C=/;Redirected\r\n"
                         "Internal-Deferred-At:\r\n"
                         "From:alice@zel\r\n"
                         "TO:t1@x\r\n"
                         "TO:t2@x\r\n"
                         "CC:c@x\r\n"
                         "BCC:b@x\r\n"
                         "\r\n"
                         "Subject:Re: lunch: today\r\n"
                         "Priority:Urgent\r\n"
                         "Importance:High\r\n"
                         "Rrq:Yes\r\n"
                         "----beginbody:12\r\n"
                         "Hello\r\nworld"
                         "\r\n----endbody\r\n"
                         "----beginattach:notes.txt:5\r\n"
                         "12345"
                         "\r\n----endattach\r\n"
                         "----beginattach:SHORT.TXT:3\r\n"
                         "abc"
                         "\r\n----endattach\r\n";
  // Lists the files in the current directory whose names start with CNV. Comparing the sets before
  // and after the run tolerates files that were already there.
  auto bodyFiles = [] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
      if (entry.path().filename().string().rfind("CNV", 0) == 0) names.insert(entry.path().string());
    return names;
  };
  auto before = bodyFiles();
  Result r = Convert(envelope.get(), u"ENVELOPE.IPM");
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.file, expected);
  EXPECT_EQ(bodyFiles(), before) << "the temporary body file is gone";
}

TEST_F(OutboundWriter, MinimalIpmHasAnEmptyBodyAndDefaults) {
  ComPtr<IMessage> envelope = NewMessage();
  SetRecipients(envelope.get(), {Recipient(MAPI_TO, "bob@x")});
  ComPtr<IMessage> content = AddContentMessage(envelope.get());
  // The rich information flag puts MAPIMAIL.DAT into the first line, although the TNEF switch is
  // off and no attachment section follows.
  Result r = Convert(envelope.get(), u"ENVELOPE.IPM", 1);
  ASSERT_EQ(r.hr, S_OK);
  // Missing properties leave their header lines in place with empty values, while the trace lines
  // disappear altogether. The body section is written even at size 0, so its markers are separated
  // by the CR LF that precedes the end marker.
  EXPECT_EQ(r.file,
            "X-Tnef-Attach:MAPIMAIL.DAT\r\nMAIL FROM:\r\nRCPT TO:bob@x\r\nDATA:\r\nX-Message-Class:\r\nDate:\r\n"
            "X-Message-ID:\r\nFrom:\r\n\r\nSubject:\r\nPriority:Normal\r\nImportance:Normal\r\nRrq:No\r\n"
            "----beginbody:0\r\n\r\n----endbody\r\n");
}

TEST_F(OutboundWriter, NonDeliveryReportWithThreeRecipients) {
  ComPtr<IMessage> report = NewMessage();
  Props props;
  // The destination is an entry identifier, and the address inside it supplies both the RCPT TO
  // and the TO line. The report's own recipient rows name the addresses that failed and are not
  // used as destinations.
  props.Str(PR_MESSAGE_CLASS, "REPORT.IPM.Note.NDR")
      .Str(PR_SENDER_EMAIL_ADDRESS, "postmaster@zel")
      .Time(PR_LAST_MODIFICATION_TIME, July())
      .Long(PR_IMPORTANCE, 1)
      .Long(PR_PRIORITY, 0)
      .Str(PR_SUBJECT, "Undeliverable: hi")
      .Bin(PR_GATEWAY_REPORT_DESTINATION_ENTRYID, OneOff("sender@far"))
      .Bin(PR_GATEWAY_SUBJECT_ID, std::string("c=US;l=ORIG-7\0", 14));
  props.ApplyTo(report.get());
  // Makes one failed recipient. The texts and codes differ from row to row, so values written
  // under the wrong recipient would show in the comparison.
  auto row = [](const char* address, const char* text, LONG diag, LONG reason) {
    Props p = Recipient(MAPI_TO, address);
    p.Str(PR_REPORT_TEXT, text).Long(PR_NDR_DIAG_CODE, diag).Long(PR_NDR_REASON_CODE, reason);
    return p;
  };
  // The blocks follow in row order with nothing between them. An empty text still gets its reason
  // line, and the diagnostic code is written as a signed number, -1 for the first row.
  SetRecipients(report.get(), {row("a@x", "no such user", -1, 1), row("b@x", "", 3, 0), row("c@x", "busy", 7, 2)});
  Result r = Convert(report.get(), u"REPORT.IPM.Note.NDR");
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(
      r.file,
      "X-Tnef-Attach:\r\nMAIL FROM:postmaster@zel\r\nRCPT TO:sender@far\r\nDATA:\r\n"
      "X-Message-Class:REPORT.IPM.Note.NDR\r\nDate:Sat, 05 Jul 1997 14:03:09 UT\r\nX-Message-ID:\r\n"
      "X-Message-Subject-ID:c=US;l=ORIG-7\r\nFrom:postmaster@zel\r\nTO:sender@far\r\n\r\n"
      "Subject:Undeliverable: hi\r\nPriority:Normal\r\nImportance:Normal\r\n"
      "Your message was not delivered to:a@x\r\nfor the following reason:no such user\r\n"
      "Diagnostic code:-1\r\nNDR code:1\r\n"
      "Your message was not delivered to:b@x\r\nfor the following reason:\r\nDiagnostic code:3\r\nNDR code:0\r\n"
      "Your message was not delivered to:c@x\r\nfor the following reason:busy\r\nDiagnostic code:7\r\nNDR code:2\r\n");
}

TEST_F(OutboundWriter, AReportWithoutModificationTimeIsDatedBySubmissionTime) {
  ComPtr<IMessage> report = NewMessage();
  Props props;
  // The mixed case in the class goes straight to HrBind here, without the class test of the
  // library's entry point. The submission time is the one time property on this report.
  props.Str(PR_MESSAGE_CLASS, "REPORT.Ipm.Note.NDR")
      .Str(PR_SENDER_EMAIL_ADDRESS, "System Administrator")
      .Time(PR_CLIENT_SUBMIT_TIME, July())
      .Long(PR_IMPORTANCE, 1)
      .Long(PR_PRIORITY, 0)
      .Str(PR_SUBJECT, "")
      .Bin(PR_GATEWAY_REPORT_DESTINATION_ENTRYID, OneOff("sender@far"))
      .Bin(PR_GATEWAY_SUBJECT_ID, std::string("/c=XX/a=X/p=X/l=X\0", 18));
  props.ApplyTo(report.get());
  Props row = Recipient(MAPI_TO, "a@x");
  row.Str(PR_REPORT_TEXT, " ").Long(PR_NDR_DIAG_CODE, -1).Long(PR_NDR_REASON_CODE, 0);
  SetRecipients(report.get(), {row});
  Result r = Convert(report.get(), u"REPORT.Ipm.Note.NDR");
  ASSERT_EQ(r.hr, S_OK);
  // The search includes both line ends, so it matches a complete line starting with Date and not
  // the tail of another header.
  EXPECT_NE(r.file.find("\r\nDate:Sat, 05 Jul 1997 14:03:09 UT\r\n"), std::string::npos) << r.file;
}

TEST_F(OutboundWriter, DeliveryReport) {
  ComPtr<IMessage> report = NewMessage();
  Props props;
  // Importance 0 and priority -1 are both present, and each is written by its own scale as Low and
  // Non-Urgent. Neither identifier has a closing NUL, so each must end at its byte count.
  props.Str(PR_MESSAGE_CLASS, "REPORT.IPM.Note.DR")
      .Str(PR_SENDER_EMAIL_ADDRESS, "postmaster@zel")
      .Bin(PR_MESSAGE_SUBMISSION_ID, std::string("ID-9", 4))  // no NUL: bounded by its byte count
      .Time(PR_LAST_MODIFICATION_TIME, July())
      .Long(PR_IMPORTANCE, 0)
      .Long(PR_PRIORITY, -1)
      .Str(PR_SUBJECT, "Delivered: hi")
      .Bin(PR_GATEWAY_REPORT_DESTINATION_ENTRYID, OneOff("sender@far"))
      .Bin(PR_GATEWAY_SUBJECT_ID, "ORIG-8");
  props.ApplyTo(report.get());
  Props row = Recipient(MAPI_TO, "a@x");
  // A delivery report takes the time of its last line from the recipient row, while the Date
  // header comes from the message.
  row.Time(PR_DELIVER_TIME, Utc(2001, 1, 1, 0, 0, 0));
  SetRecipients(report.get(), {row});
  Result r = Convert(report.get(), u"REPORT.IPM.Note.DR", 1);
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.file,
            "X-Tnef-Attach:MAPIMAIL.DAT\r\nMAIL FROM:postmaster@zel\r\nRCPT TO:sender@far\r\nDATA:\r\n"
            "X-Message-Class:REPORT.IPM.Note.DR\r\nDate:Sat, 05 Jul 1997 14:03:09 UT\r\nX-Message-ID:ID-9\r\n"
            "X-Message-Subject-ID:ORIG-8\r\nFrom:postmaster@zel\r\nTO:sender@far\r\n\r\n"
            "Subject:Delivered: hi\r\nPriority:Non-Urgent\r\nImportance:Low\r\n"
            "Your message was successfully delivered to:a@x\r\nat:Mon, 01 Jan 2001 00:00:00 UT\r\n");
}

namespace {
ComPtr<IMessage> NoticeEnvelope(bool nonRead, ULONG recipients = 1) {
  // A notice has the same nesting as an ordinary message: the envelope carries the originator, the
  // submission identifier and the destination, and the embedded message carries the notice itself.
  ComPtr<IMessage> envelope = NewMessage();
  Props env;
  env.Str(PR_GATEWAY_ORIGINATOR_ADDRESS, "reader@zel").Bin(PR_MESSAGE_SUBMISSION_ID, std::string("N-1\0", 4));
  env.ApplyTo(envelope.get());
  SetRecipients(envelope.get(), {Recipient(MAPI_TO, "author@far")});
  ComPtr<IMessage> notice = AddContentMessage(envelope.get());
  Props props;
  // The parent key becomes the subject identifier in hexadecimal, two upper-case digits for each
  // byte: 0A F0 is written as 0AF0. The submission time gives the Date line, and the report time
  // gives the time of reading.
  props.Str(PR_MESSAGE_CLASS, nonRead ? "REPORT.IPM.Note.IPNNRN" : "REPORT.IPM.Note.IPNRN")
      .Str(PR_SENDER_EMAIL_ADDRESS, "reader@zel")
      .Bin(PR_SEARCH_KEY, "SK")
      .Time(PR_CLIENT_SUBMIT_TIME, July())
      .Long(PR_IMPORTANCE, 1)
      .Long(PR_PRIORITY, 1)
      .Str(PR_SUBJECT, "Read: hi")
      .Bin(PR_PARENT_KEY, std::string("\x0A\xF0", 2))
      .Time(PR_REPORT_TIME, Utc(2001, 1, 1, 12, 30, 0));
  // These two codes are set just for the non-read kind, whose file ends with one line for each.
  if (nonRead) props.Long(PR_DISCARD_REASON, -2).Long(PR_NON_RECEIPT_REASON, 5);
  props.ApplyTo(notice.get());
  std::vector<Props> rows;
  // The count sets the rows of the inner notice; the envelope keeps its single destination. With 2
  // the second row gets another address.
  for (ULONG i = 0; i < recipients; ++i) rows.push_back(Recipient(MAPI_TO, i == 0 ? "author@far" : "other@far"));
  SetRecipients(notice.get(), rows);
  return envelope;
}
}  // namespace

TEST_F(OutboundWriter, ReadAndNonReadNotices) {
  // Both files are the same up to the class line and after it as far as Importance. The shared
  // parts are therefore kept once and joined around the class line.
  const std::string head = "X-Tnef-Attach:\r\nMAIL FROM:reader@zel\r\nRCPT TO:author@far\r\nDATA:\r\n";
  const std::string middle =
      "Date:Sat, 05 Jul 1997 14:03:09 UT\r\nX-Message-ID:N-1\r\nX-Message-Subject-ID:0AF0\r\n"
      "From:reader@zel\r\nTO:author@far\r\n\r\nSubject:Read: hi\r\nPriority:Urgent\r\nImportance:Normal\r\n";
  // The envelope is a temporary that lives until the end of the full expression, so the message
  // pointer stays valid throughout the conversion.
  Result read = Convert(NoticeEnvelope(false).get(), u"REPORT.IPM.Note.IPNRN");
  ASSERT_EQ(read.hr, S_OK);
  EXPECT_EQ(read.file, head + "X-Message-Class:REPORT.IPM.Note.IPNRN\r\n" + middle +
                           "Your message was read by:reader@zel\r\nat:Mon, 01 Jan 2001 12:30:00 UT\r\n");
  Result nonRead = Convert(NoticeEnvelope(true).get(), u"REPORT.IPM.Note.IPNNRN");
  ASSERT_EQ(nonRead.hr, S_OK);
  EXPECT_EQ(nonRead.file, head + "X-Message-Class:REPORT.IPM.Note.IPNNRN\r\n" + middle +
                              "Your message was not read by:reader@zel\r\nat:Mon, 01 Jan 2001 12:30:00 UT\r\n"
                              "Discard code:-2\r\nNon-receipt code:5\r\n");
}

TEST_F(OutboundWriter, RefusalsFailTheConversion) {
  // An envelope without a TO row.
  ComPtr<IMessage> noTo = NewMessage();
  // Both rows are valid recipients but of the wrong kind, so the refusal comes from the missing TO
  // row and not from an empty table.
  SetRecipients(noTo.get(), {Recipient(MAPI_CC, "c@x"), Recipient(MAPI_BCC, "b@x")});
  AddContentMessage(noTo.get());
  Result a = Convert(noTo.get(), u"ENVELOPE.IPM");
  EXPECT_EQ(a.hr, E_FAIL);
  // The run stops among the envelope lines: DATA: follows the RCPT TO lines in a good file and
  // must not have been written.
  EXPECT_EQ(a.file.find("DATA:"), std::string::npos);

  // A notice with two recipients.
  EXPECT_EQ(Convert(NoticeEnvelope(false, 2).get(), u"REPORT.IPM.Note.IPNRN").hr, E_FAIL);

  // A report without its subject identifier.
  ComPtr<IMessage> report = NewMessage();
  Props props;
  props.Str(PR_MESSAGE_CLASS, "REPORT.IPM.Note.NDR")
      .Str(PR_SENDER_EMAIL_ADDRESS, "postmaster@zel")
      .Time(PR_LAST_MODIFICATION_TIME, July())
      .Long(PR_IMPORTANCE, 1)
      .Long(PR_PRIORITY, 0)
      .Str(PR_SUBJECT, "x")
      .Bin(PR_GATEWAY_REPORT_DESTINATION_ENTRYID, OneOff("s@far"));
  props.ApplyTo(report.get());
  SetRecipients(report.get(), {Recipient(MAPI_TO, "a@x")});
  EXPECT_EQ(Convert(report.get(), u"REPORT.IPM.Note.NDR").hr, E_FAIL);

  // An attachment by value with an empty long file name.
  ComPtr<IMessage> envelope = NewMessage();
  SetRecipients(envelope.get(), {Recipient(MAPI_TO, "bob@x")});
  ComPtr<IMessage> content = AddContentMessage(envelope.get());
  // An empty name is treated differently from a missing one. The attachment without any name
  // property in the test above is skipped, while this one fails the whole conversion.
  Props empty;
  empty.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE).Str(PR_ATTACH_LONG_FILENAME, "").Bin(PR_ATTACH_DATA_BIN, "x");
  AddAttachment(content.get(), empty);
  EXPECT_EQ(Convert(envelope.get(), u"ENVELOPE.IPM").hr, E_FAIL);
}

TEST_F(OutboundWriter, AttachmentNamesThatWouldBreakTheLineAreMadeSafe) {
  ComPtr<IMessage> envelope = NewMessage();
  SetRecipients(envelope.get(), {Recipient(MAPI_TO, "bob@x")});
  ComPtr<IMessage> content = AddContentMessage(envelope.get());
  std::string longName(100, 'n');
  Props colon, tooLong;
  // The begin line separates name and size with a colon, so a colon inside the name would make the
  // size ambiguous. It is replaced by an underscore: a:b.txt becomes a_b.txt.
  colon.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE).Str(PR_ATTACH_LONG_FILENAME, "a:b.txt").Bin(PR_ATTACH_DATA_BIN, "1");
  tooLong.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE)
      .Str(PR_ATTACH_LONG_FILENAME, longName.c_str())
      .Bin(PR_ATTACH_DATA_BIN, "22");
  AddAttachment(content.get(), colon);
  AddAttachment(content.get(), tooLong);
  Result r = Convert(envelope.get(), u"ENVELOPE.IPM");
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_NE(r.file.find("----beginattach:a_b.txt:1\r\n1\r\n----endattach\r\n"), std::string::npos);
  // The name of 100 characters is cut to its first 79. The colon and the size 2 still follow, so
  // the line can be read like the others.
  EXPECT_NE(r.file.find("----beginattach:" + std::string(79, 'n') + ":2\r\n22\r\n"), std::string::npos);
}
