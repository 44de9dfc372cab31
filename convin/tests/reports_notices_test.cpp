// Report and notice files end to end: the report on the envelope with one
// row per reported recipient; the notice in its envelope.
#include <string>

#include "convin/tests/inbound_support.h"
#include "platform/mapi/tnef.h"
#include "platform/win32/time.h"
#include "rtf/compressed_stream.h"

using namespace inbound_test;

namespace {

// Replaces the system time while it is in scope, which gives the fallback checks an exact value.
// It differs from the Date lines, so a time taken from the file and one taken from the clock can
// be told apart.
struct FixedClock {
  FILETIME at{0x55667788, 0x01C10000};
  FixedClock() { ZelSetSystemTime(&at); }
  ~FixedClock() { ZelSetSystemTime(nullptr); }
  ULONGLONG ticks() const { return zel::win32::ToTicks(at); }
};

// Only the first match is replaced, and a missing one is reported as a failure while the text
// comes back unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Here the trace lines are an Internal group, the reverse of the message tests, so the internal
// trace block must appear and the external one must not. The subject identifier is plain text with
// a blank and semicolons in it, which has to be kept as it stands.
const std::string kNdrHeader =
    "X-Tnef-Attach:\r\n"
    "MAIL FROM:mta@switch\r\n"
    "RCPT TO:alice@site\r\n"
    "DATA:\r\n"
    "X-Message-Class:REPORT.IPM.Note.NDR\r\n"
    "Date:Sat, 05 Jul 1997 14:03:09 UT\r\n"
    "X-Message-ID:RPT-7\r\n"
    "X-Message-Subject-ID:c=US;a= ;p=ZEL;l=MSG-0001\r\n"
    "Internal-Received-By:/M=MTA1/P=P1/A=A1/C=US/;Relayed\r\n"
    "Internal-Received-At:\r\n"
    "Internal-Attempted-By:\r\n"
    "Internal-Deferred-At:\r\n"
    "From:mta@switch\r\n"
    "TO:alice@site\r\n"
    "\r\n"
    "Subject:Undeliverable: hello\r\n"
    "Priority:Normal\r\n"
    "Importance:Normal\r\n"
    "Rrq:No\r\n";

// Each group has four lines in a fixed order. The first reason contains a colon of its own, and
// its code is negative. The second has a diagnostic code that is no number, which is read as 0 and
// does not refuse the file.
const std::string kNdrGroups =
    "Your message was not delivered to:bob@far\r\n"
    "for the following reason:Unknown recipient: bob\r\n"
    "Diagnostic code:1\r\n"
    "NDR code:-2\r\n"
    "Your message was not delivered to:carol@far\r\n"
    "for the following reason:Busy\r\n"
    "Diagnostic code:x\r\n"
    "NDR code:5\r\n";

// Collects the weak values a delivery report may have: a Date on 31 February, an empty message
// identifier, one empty at line and one with the day 32. None of them may refuse the file.
const std::string kDrFile =
    "X-Tnef-Attach:\r\n"
    "MAIL FROM:mta@switch\r\n"
    "RCPT TO:alice@site\r\n"
    "DATA:\r\n"
    "X-Message-Class:REPORT.IPM.Note.DR\r\n"
    "Date:Sun, 31 Feb 1997 10:00:00 UT\r\n"
    "X-Message-ID:\r\n"
    "X-Message-Subject-ID:MSG-0001\r\n"
    "From:mta@switch\r\n"
    "TO:alice@site\r\n"
    "\r\n"
    "Subject:Delivered\r\n"
    "Priority:Urgent\r\n"
    "Importance:High\r\n"
    "Rrq:No\r\n"
    "Your message was successfully delivered to:bob@far\r\n"
    "at:\r\n"
    "Your message was successfully delivered to:carol@far\r\n"
    "at:Mon, 32 Jul 1997 14:03:09 UT\r\n";

// The subject identifier is hex in a notice, unlike the text form in the report above. Non-Urgent
// and High cover the ends of the two scales that the other files leave out.
const std::string kNoticeHeader =
    "X-Tnef-Attach:\r\n"
    "MAIL FROM:bob@switch\r\n"
    "RCPT TO:alice@site\r\n"
    "DATA:\r\n"
    "X-Message-Class:REPORT.IPM.Note.IPNNRN\r\n"
    "Date:Sat, 05 Jul 1997 14:03:09 UT\r\n"
    "X-Message-ID:NRN-1\r\n"
    "X-Message-Subject-ID:0A1B\r\n"
    "From:bob@switch\r\n"
    "TO:alice@site\r\n"
    "\r\n"
    "Subject:Not read: hello\r\n"
    "Priority:Non-Urgent\r\n"
    "Importance:High\r\n"
    "Rrq:No\r\n";

// The at line holds an impossible date while the header's Date is valid, so the two times of the
// notice must come out different.
const std::string kNoticeLines =
    "Your message was not read by:bob@switch\r\n"
    "at:Sun, 31 Feb 1997 10:00:00 UT\r\n"
    "Discard code:2\r\n"
    "Non-receipt code:1\r\n";

// A TNEF stream carrying the given values (the platform's encoder).
std::string Tnef(std::vector<SPropValue> props) {
  ComPtr<IMessage> m;
  EXPECT_EQ(zel::mapi::CreateMemoryMessage(m.put()), S_OK);
  // The vector was taken by value, so its elements are writable as SetProps requires. The strings
  // and bytes they point to remain the caller's.
  EXPECT_EQ(m->SetProps(static_cast<ULONG>(props.size()), props.data(), nullptr), S_OK);
  ComPtr<IStream> out;
  EXPECT_EQ(zel::mapi::CreateMemoryStream("", out.put()), S_OK);
  ComPtr<OneOffBook> book(new OneOffBook);
  ComPtr<ITnef> tnef;
  char name[] = "MAPIMAIL.DAT";
  EXPECT_EQ(OpenTnefStreamEx(nullptr, out.get(), name, TNEF_ENCODE, m.get(), 377, book.get(), tnef.put()), S_OK);
  // With no tags listed, the exclusion leaves nothing out and the whole message is encoded.
  EXPECT_EQ(tnef->AddProps(TNEF_PROP_EXCLUDE, 0, nullptr, nullptr), S_OK);
  WORD key = 0;
  LPSTnefProblemArray problems = nullptr;
  // Must run before the stream's bytes are taken, since the encoder writes the properties at this
  // point.
  EXPECT_EQ(tnef->Finish(0, &key, &problems), S_OK);
  MAPIFreeBuffer(problems);
  return zel::mapi::MemoryStreamBytes(out.get());
}

// Gives the bytes as they would lie in PR_RTF_COMPRESSED. The wrapper is committed and then
// released before raw is read, so that the compressed data is complete.
std::string CompressedRtf(const std::string& rtf) {
  ComPtr<IStream> raw, writer;
  EXPECT_EQ(zel::mapi::CreateMemoryStream("", raw.put()), S_OK);
  EXPECT_EQ(HrWrapRtfCompressedStream(raw.get(), 1, writer.put()), S_OK);
  EXPECT_EQ(zel::mapi::WriteAll(writer.get(), rtf), S_OK);
  EXPECT_EQ(writer->Commit(0), S_OK);
  writer.reset();
  return zel::mapi::MemoryStreamBytes(raw.get());
}

// A missing property yields a marker text, so the comparison in the caller fails legibly and no
// null pointer is followed. The tag must be one of an 8-bit string.
std::string RowString(const SRow& row, ULONG tag) {
  const SPropValue* v = Find(row, tag);
  return v ? v->Value.lpszA : "<missing>";
}
// A missing time yields the largest value and not 0, because 0 is a real result here: an empty at
// line is stored as the zero time.
ULONGLONG RowTime(const SRow& row, ULONG tag) {
  const SPropValue* v = Find(row, tag);
  return v ? zel::win32::ToTicks(v->Value.ft) : ~0ull;
}

}  // namespace

// A report is written straight onto the envelope, without a content message. Its single RCPT TO
// becomes the report destination, and the recipient table is filled from the groups instead.
TEST(InboundReport, NonDeliveryReportGoesOnTheEnvelopeWithOneRowPerGroup) {
  FixedClock clock;
  Conversion run = Convert(kNdrHeader + kNdrGroups);
  ASSERT_EQ(run.hr, S_OK);
  IMessage* report = run.envelope.get();
  EXPECT_EQ(String(report, PR_MESSAGE_CLASS), "REPORT.IPM.Note.NDR") << "no envelope prefix";
  EXPECT_EQ(Long(report, PR_IMPORTANCE), 1);
  EXPECT_EQ(Long(report, PR_PRIORITY), 0);
  EXPECT_EQ(String(report, PR_SUBJECT), "Undeliverable: hello");
  EXPECT_EQ(String(report, PR_GATEWAY_REPORT_DESTINATION), "alice@site");
  EXPECT_EQ(Binary(report, PR_GATEWAY_REPORT_DESTINATION_ENTRYID), OneOff("alice@site"));
  // Stored as text with its terminating zero: 25 characters and the zero make 26 bytes.
  EXPECT_EQ(Binary(report, PR_GATEWAY_SUBJECT_ID), std::string("c=US;a= ;p=ZEL;l=MSG-0001\0", 26));
  // The prefix runs through the colon and the blank after it, and the rest is the normalized
  // subject, so the two joined give the whole subject again.
  EXPECT_EQ(String(report, PR_SUBJECT_PREFIX), "Undeliverable: ");
  EXPECT_EQ(String(report, PR_NORMALIZED_SUBJECT), "hello");
  EXPECT_EQ(Bool(report, PR_DELETE_AFTER_SUBMIT), true);
  EXPECT_EQ(Time(report, PR_GATEWAY_ARRIVAL_TIME), clock.ticks());
  EXPECT_EQ(Time(report, PR_CLIENT_SUBMIT_TIME), kJuly5);
  EXPECT_EQ(Bool(report, PR_ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED), true);
  // Absent, not false: a report sets only the request flag of its own kind, here the one for
  // non-delivery.
  EXPECT_FALSE(Bool(report, PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED));
  EXPECT_EQ(Bool(report, PR_CONTENT_RETURN_REQUESTED), false);
  EXPECT_EQ(Binary(report, PR_MESSAGE_SUBMISSION_ID), std::string("RPT-7\0", 6));
  EXPECT_FALSE(Binary(report, PR_GATEWAY_TRACE_INFO));
  // A missing block is turned into an empty string, so it shows up as size 0 and the check fails
  // in the ordinary way.
  EXPECT_EQ(Binary(report, PR_GATEWAY_INTERNAL_TRACE_INFO).value_or("").size(), 184u);
  // The stored headers end with the Rrq line; the group lines after it do not belong to them.
  EXPECT_EQ(StreamValue(report, PR_TRANSPORT_MESSAGE_HEADERS), kNdrHeader);
  EXPECT_FALSE(String(report, PR_GATEWAY_ORIGINATOR_ADDRESS)) << "reports carry no envelope values";
  EXPECT_EQ(AttachmentCount(report), 0u) << "a report has no content message";

  auto rows = Recipients(report);
  ASSERT_EQ(rows->cRows, 2u) << "the envelope's recipients are exactly the reported ones";
  struct Expected {
    const char* address;
    const char* reason;
    LONG diagnostic, code;
  } expected[] = {{"bob@far", "Unknown recipient: bob", 1, -2}, {"carol@far", "Busy", 0, 5}};
  for (ULONG i = 0; i < 2; ++i) {
    const SRow& row = rows->aRow[i];
    EXPECT_EQ(RowString(row, PR_EMAIL_ADDRESS), expected[i].address);
    EXPECT_EQ(RowString(row, PR_DISPLAY_NAME), expected[i].address);
    EXPECT_EQ(Find(row, PR_RECIPIENT_TYPE)->Value.l, 1);
    const SPropValue* id = Find(row, PR_ENTRYID);
    ASSERT_NE(id, nullptr);
    // The identifier is compared by length and bytes, since it is binary and a zero byte must not
    // end it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id->Value.bin.lpb), id->Value.bin.cb), OneOff(expected[i].address));
    EXPECT_EQ(RowString(row, PR_ADDRTYPE), "ZEL");
    EXPECT_EQ(Find(row, PR_GATEWAY_RECIPIENT_NUMBER)->Value.l, -1);
    // The rows take their report time from the header's Date, the same value as the submit time,
    // because a non-delivery group has no time line.
    EXPECT_EQ(RowTime(row, PR_REPORT_TIME), kJuly5);
    EXPECT_EQ(RowString(row, PR_REPORT_TEXT), expected[i].reason);
    EXPECT_EQ(Find(row, PR_NDR_DIAG_CODE)->Value.l, expected[i].diagnostic);
    EXPECT_EQ(Find(row, PR_NDR_REASON_CODE)->Value.l, expected[i].code);
  }
}

// Three outcomes are kept apart: a valid date is used, an invalid one becomes the conversion's
// time, and an empty at line gives the zero time.
TEST(InboundReport, DeliveryReportTimesFallBackToNowOnlyWhenInvalid) {
  FixedClock clock;
  Conversion run = Convert(kDrFile);
  ASSERT_EQ(run.hr, S_OK);
  IMessage* report = run.envelope.get();
  EXPECT_EQ(Bool(report, PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED), true);
  EXPECT_EQ(Time(report, PR_CLIENT_SUBMIT_TIME), clock.ticks()) << "31 February is no date";
  EXPECT_FALSE(Binary(report, PR_MESSAGE_SUBMISSION_ID)) << "an empty X-Message-ID gives none";
  // The subject has no colon, so the whole of it is the normalized subject. The prefix is still
  // set, as an empty string.
  EXPECT_EQ(String(report, PR_SUBJECT_PREFIX), "");
  EXPECT_EQ(String(report, PR_NORMALIZED_SUBJECT), "Delivered");
  auto rows = Recipients(report);
  ASSERT_EQ(rows->cRows, 2u);
  // The rows follow the header's Date here too, so its fallback to the clock reaches each row's
  // report time, whatever the group's at line says.
  EXPECT_EQ(RowTime(rows->aRow[0], PR_REPORT_TIME), clock.ticks());
  EXPECT_EQ(RowTime(rows->aRow[0], PR_DELIVER_TIME), 0u) << "an empty at is the zero time";
  EXPECT_EQ(RowTime(rows->aRow[1], PR_DELIVER_TIME), clock.ticks()) << "an invalid at is the conversion's time";
  EXPECT_EQ(Find(rows->aRow[0], PR_REPORT_TEXT), nullptr);
}

TEST(InboundReport, GroupsEndAtTheEndOfTheFileOrWithTnefAtTheFirstOtherLine) {
  // The header has an empty flag, so every line after the groups must belong to another group.
  // Both groups were already read when the odd line comes, and they have to be undone.
  Conversion extra = Convert(kNdrHeader + kNdrGroups + "Something:else\r\n");
  EXPECT_EQ(extra.hr, E_FAIL);
  EXPECT_TRUE(Tags(extra.envelope.get()).empty()) << "a refused report leaves the envelope as it was";
  EXPECT_EQ(Recipients(extra.envelope.get())->cRows, 0u);

  Conversion none = Convert(kNdrHeader);
  EXPECT_EQ(none.hr, E_FAIL) << "at least one reported recipient";

  // The reason line is left out, so the diagnostic line stands where the reason is expected.
  Conversion broken = Convert(kNdrHeader + "Your message was not delivered to:bob@far\r\nDiagnostic code:1\r\n");
  EXPECT_EQ(broken.hr, E_FAIL) << "a group's lines in their order";

  // A TNEF report has no content message for the section's RTF: the section
  // is passed over and the report is converted.
  const std::string tnefFile = Replace(kNdrHeader, "X-Tnef-Attach:\r\n", "X-Tnef-Attach:MAPIMAIL.DAT\r\n") +
                               kNdrGroups + "MAPIMAIL.DAT:\r\n" + "not a TNEF stream at all";
  Conversion tnef = Convert(tnefFile);
  ASSERT_EQ(tnef.hr, S_OK);
  // This flag follows the TNEF flag: it is false in the report test above, whose header line is
  // empty.
  EXPECT_EQ(Bool(tnef.envelope.get(), PR_CONTENT_RETURN_REQUESTED), true);
  EXPECT_EQ(Recipients(tnef.envelope.get())->cRows, 2u);
}

// Unlike a report, a notice is wrapped: the envelope gets the class with ENVELOPE. in front, and
// the notice itself is the embedded message in its attachment.
TEST(InboundNotice, NonReadNoticeIsTheContentOfItsEnvelope) {
  FixedClock clock;
  Conversion run = Convert(kNoticeHeader + kNoticeLines);
  ASSERT_EQ(run.hr, S_OK);
  IMessage* envelope = run.envelope.get();
  EXPECT_EQ(String(envelope, PR_MESSAGE_CLASS), "ENVELOPE.REPORT.IPM.Note.IPNNRN");
  EXPECT_EQ(String(envelope, PR_GATEWAY_ORIGINATOR_ADDRESS), "bob@switch");
  EXPECT_EQ(Binary(envelope, PR_MESSAGE_SUBMISSION_ID), std::string("NRN-1\0", 6));
  // The kind of notice picks the flag: a non-read notice sets this one, while a read notice sets
  // PR_READ_RECEIPT_REQUESTED.
  EXPECT_EQ(Bool(envelope, PR_NON_RECEIPT_NOTIFICATION_REQUESTED), true);
  EXPECT_FALSE(Bool(envelope, PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED));
  EXPECT_EQ(StreamValue(envelope, PR_TRANSPORT_MESSAGE_HEADERS), kNoticeHeader);
  EXPECT_EQ(Recipients(envelope)->cRows, 1u);

  ComPtr<IAttach> holder;
  ComPtr<IMessage> notice = Content(envelope, holder);
  ASSERT_TRUE(notice);
  EXPECT_EQ(Long(holder.get(), PR_ATTACH_METHOD), ATTACH_EMBEDDED_MSG);
  IMessage* n = notice.get();
  // One identifier serves for the sender, the represented sender and the originally intended
  // recipient, since all three are bob@switch.
  const std::string id = OneOff("bob@switch");
  EXPECT_EQ(String(n, PR_MESSAGE_CLASS), "REPORT.IPM.Note.IPNNRN");
  EXPECT_EQ(String(n, PR_SENDER_EMAIL_ADDRESS), "bob@switch");
  EXPECT_EQ(String(n, PR_SENDER_NAME), "bob@switch");
  EXPECT_EQ(Binary(n, PR_SENDER_ENTRYID), id);
  EXPECT_EQ(String(n, PR_SENDER_ADDRTYPE), "ZEL");
  EXPECT_EQ(Time(n, PR_CLIENT_SUBMIT_TIME), kJuly5);
  EXPECT_EQ(Long(n, PR_IMPORTANCE), 2);
  EXPECT_EQ(Long(n, PR_PRIORITY), -1);
  EXPECT_EQ(String(n, PR_SUBJECT), "Not read: hello");
  EXPECT_EQ(Time(n, PR_REPORT_TIME), clock.ticks()) << "an invalid at is the conversion's time";
  EXPECT_EQ(String(n, PR_SUBJECT_PREFIX), "Not read: ");
  EXPECT_EQ(String(n, PR_NORMALIZED_SUBJECT), "hello");
  // The original subject is what remains once the prefix is taken off: Not read: hello gives
  // hello.
  EXPECT_EQ(String(n, PR_ORIGINAL_SUBJECT), "hello");
  // Comes from the header's Date, which is valid, while the report time above fell back to the
  // clock because of the at line.
  EXPECT_EQ(Time(n, PR_ORIGINAL_SUBMIT_TIME), kJuly5);
  // In spite of its name this property is binary and holds the entry identifier, the same bytes as
  // the next one.
  EXPECT_EQ(Binary(n, PR_ORIGINALLY_INTENDED_RECIPIENT_NAME), id);
  EXPECT_EQ(Binary(n, PR_ORIGINALLY_INTENDED_RECIP_ENTRYID), id);
  EXPECT_EQ(String(n, PR_ORIGINALLY_INTENDED_RECIP_EMAIL_ADDRESS), "bob@switch");
  EXPECT_EQ(String(n, PR_ORIGINALLY_INTENDED_RECIP_ADDRTYPE), "ZEL");
  // The hex digits are decoded in pairs: 0A1B becomes the two bytes 0A and 1B, with no terminating
  // zero added.
  EXPECT_EQ(Binary(n, PR_PARENT_KEY), std::string("\x0A\x1B", 2));
  EXPECT_EQ(String(n, PR_SENT_REPRESENTING_EMAIL_ADDRESS), "bob@switch");
  EXPECT_EQ(String(n, PR_SENT_REPRESENTING_NAME), "bob@switch");
  EXPECT_EQ(Binary(n, PR_SENT_REPRESENTING_ENTRYID), id);
  EXPECT_EQ(String(n, PR_SENT_REPRESENTING_ADDRTYPE), "ZEL");
  EXPECT_EQ(Long(n, PR_DISCARD_REASON), 2);
  EXPECT_EQ(Long(n, PR_NON_RECEIPT_REASON), 1);
  auto rows = Recipients(n);
  ASSERT_EQ(rows->cRows, 1u);
  EXPECT_EQ(RowString(rows->aRow[0], PR_EMAIL_ADDRESS), "alice@site");
}

TEST(InboundNotice, ATnefReadNoticeKeepsItsPropertiesAndTakesOnlyTheRtf) {
  // Makes a read notice with the TNEF flag from the non-read header: flag line, class suffix and
  // subject prefix are changed in turn, so that the three agree with the read lines added below.
  const std::string header = Replace(
      Replace(Replace(kNoticeHeader, "X-Tnef-Attach:\r\n", "X-Tnef-Attach:MAPIMAIL.DAT\r\n"), "IPNNRN", "IPNRN"),
      "Subject:Not read: hello", "Subject:Read: hello");
  SPropValue rtf{}, subject{};
  const std::string compressed = CompressedRtf("{\\rtf1 read}");
  rtf.ulPropTag = PR_RTF_COMPRESSED;
  // The value only points into compressed, which therefore has to outlive the call to Tnef. It is
  // also needed unchanged for the comparison after the conversion.
  rtf.Value.bin = {static_cast<ULONG>(compressed.size()),
                   reinterpret_cast<LPBYTE>(const_cast<char*>(compressed.data()))};
  subject.ulPropTag = PR_SUBJECT;
  subject.Value.lpszA = const_cast<LPSTR>("from tnef");
  const std::string file = header + "Your message was read by:bob@switch\r\nat:Sat, 05 Jul 1997 14:03:09 UT\r\n" +
                           "MAPIMAIL.DAT:\r\n" + Tnef({rtf, subject});
  Conversion run = Convert(file);
  ASSERT_EQ(run.hr, S_OK);
  EXPECT_EQ(Bool(run.envelope.get(), PR_READ_RECEIPT_REQUESTED), true);
  ComPtr<IAttach> holder;
  ComPtr<IMessage> notice = Content(run.envelope.get(), holder);
  ASSERT_TRUE(notice);
  // Compared without decompressing: the bytes from the section must arrive exactly as they were
  // encoded.
  EXPECT_EQ(StreamValue(notice.get(), PR_RTF_COMPRESSED), compressed);
  EXPECT_EQ(String(notice.get(), PR_SUBJECT), "Read: hello") << "only the RTF comes from TNEF";
  EXPECT_EQ(String(notice.get(), PR_MESSAGE_CLASS), "REPORT.IPM.Note.IPNRN") << "the notice is not lost";
  EXPECT_EQ(Time(notice.get(), PR_REPORT_TIME), kJuly5);
  // Discard and non-receipt codes belong to non-read notices only, so none may be made up here.
  EXPECT_FALSE(Long(notice.get(), PR_DISCARD_REASON));
  EXPECT_EQ(Recipients(notice.get())->cRows, 1u);

  // The replacement hits the section line and not the flag, since only the section's name is
  // followed by a colon. An ordinary message accepts winmail.dat as a section name, but a notice
  // does not.
  Conversion wrongName = Convert(Replace(file, "MAPIMAIL.DAT:\r\n", "WINMAIL.DAT:\r\n"));
  EXPECT_EQ(wrongName.hr, E_FAIL) << "after notice lines the section is named exactly MAPIMAIL.DAT";
  EXPECT_EQ(AttachmentCount(wrongName.envelope.get()), 0u);
}
