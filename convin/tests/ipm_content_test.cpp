// IPM files end to end: hand-made files in, the envelope, its content
// message, recipients and attachments out, value by value.
#include <string>

#include "convin/tests/inbound_support.h"
#include "platform/mapi/prop_values.h"
#include "platform/mapi/tnef.h"
#include "platform/win32/time.h"
#include "rtf/compressed_stream.h"

using namespace inbound_test;

namespace {

// The three address sources differ on purpose of the checks: RCPT TO names bob and carol, while
// TO, CC and BCC name bob, dave and erin. A converter that mixed the envelope's recipients with
// the message's would show it in the rows. MAIL FROM and From also differ, the second carrying a
// display name. The subject holds a second colon, so a value must be split from its keyword at the
// first colon only.
const std::string kHeaderTail =
    "MAIL FROM:alice@switch\r\n"
    "RCPT TO:bob@site\r\n"
    "RCPT TO:carol@site\r\n"
    "DATA:\r\n"
    "X-Message-Class:IPM.Note\r\n"
    "Date:Sat, 05 Jul 1997 14:03:09 UT\r\n"
    "X-Message-ID:MSG-0001\r\n"
    "External-Received-By:/P=PRMD1/A=ADMD1/C=US/;Relayed\r\n"
    "External-Received-At:Sat, 05 Jul 1997 14:03:09 UT\r\n"
    "External-Attempted-By:\r\n"
    "External-Deferred-At:\r\n"
    "From:Alice <alice@switch>\r\n"
    "TO:bob@site\r\n"
    "CC:dave@site\r\n"
    "BCC:erin@site\r\n"
    "\r\n"
    "Subject:Re: hello: world\r\n"
    "Priority:Urgent\r\n"
    "Importance:Low\r\n"
    "Rrq:Yes\r\n";

std::string Header(const std::string& tnefAttach) { return "X-Tnef-Attach:" + tnefAttach + "\r\n" + kHeaderTail; }

// Ten bytes long, which is the count written in the beginbody line that goes with it; change both
// together.
const std::string kRtf = "{\\rtf1 hi}";
// The number after the name counts the data bytes alone: 12 for 0123456789AB, without the line
// break that starts the end marker. An attachment of 0 bytes still has that line break, so its
// section reads as an empty line followed by the marker.
const std::string kSections =
    "----beginattach:report.doc:12\r\n"
    "0123456789AB"
    "\r\n----endattach\r\n"
    "----beginattach:empty.bin:0\r\n"
    "\r\n----endattach\r\n";

// The clock the arrival time is taken from.
struct FixedClock {
  // The low half comes first, then the high half, as FILETIME declares them. The value is not 5
  // July 1997, so a time taken from the clock cannot pass for the one in the Date line.
  FILETIME at{0x11223344, 0x01C00000};
  // The address of a member is handed over, so the object must stay alive for as long as a
  // conversion may ask for the time. The destructor passes null, which keeps a later test from
  // depending on this object.
  FixedClock() { ZelSetSystemTime(&at); }
  ~FixedClock() { ZelSetSystemTime(nullptr); }
  ULONGLONG ticks() const { return zel::win32::ToTicks(at); }
};

// Unwraps compressed RTF back to text, so that a test can compare content instead of compressed
// bytes. Input that cannot be wrapped gives a marker text, which makes the caller's comparison
// fail with a readable value.
std::string Decompressed(const std::string& compressed) {
  ComPtr<IStream> raw, rtf;
  EXPECT_EQ(zel::mapi::CreateMemoryStream(compressed, raw.put()), S_OK);
  if (FAILED(HrWrapRtfCompressedStream(raw.get(), 0, rtf.put()))) return "<not compressed RTF>";
  std::string out;
  char chunk[512];
  // A read may return fewer bytes than asked for, so only got bytes are appended and the loop runs
  // until nothing comes. A read that fails ends it too, and the text read up to then is returned.
  for (;;) {
    ULONG got = 0;
    if (FAILED(rtf->Read(chunk, sizeof chunk, &got)) || got == 0) break;
    out.append(chunk, got);
  }
  return out;
}

// The counterpart of Decompressed: the 1 opens the wrapper for writing, and the compressed bytes
// land in raw.
std::string Compressed(const std::string& rtf) {
  ComPtr<IStream> raw, writer;
  EXPECT_EQ(zel::mapi::CreateMemoryStream("", raw.put()), S_OK);
  EXPECT_EQ(HrWrapRtfCompressedStream(raw.get(), 1, writer.put()), S_OK);
  EXPECT_EQ(zel::mapi::WriteAll(writer.get(), rtf), S_OK);
  // Commit has to come before raw is read: it completes the compressed data, header included. The
  // writer is released next, so nothing holds raw through the wrapper when its bytes are taken.
  EXPECT_EQ(writer->Commit(0), S_OK);
  writer.reset();
  return zel::mapi::MemoryStreamBytes(raw.get());
}

// A TNEF stream of a message with the given values (the platform's encoder).
std::string Tnef(std::initializer_list<SPropValue> values) {
  ComPtr<IMessage> m;
  EXPECT_EQ(zel::mapi::CreateMemoryMessage(m.put()), S_OK);
  // An initializer list is read-only, while SetProps takes a pointer to writable values. The copy
  // is shallow: strings and binaries still belong to the caller and must live until this function
  // returns.
  std::vector<SPropValue> props(values);
  EXPECT_EQ(m->SetProps(static_cast<ULONG>(props.size()), props.data(), nullptr), S_OK);
  ComPtr<IStream> out;
  EXPECT_EQ(zel::mapi::CreateMemoryStream("", out.put()), S_OK);
  ComPtr<OneOffBook> book(new OneOffBook);
  ComPtr<ITnef> tnef;
  char name[] = "MAPIMAIL.DAT";
  EXPECT_EQ(OpenTnefStreamEx(nullptr, out.get(), name, TNEF_ENCODE, m.get(), 377, book.get(), tnef.put()), S_OK);
  // Excluding an empty list excludes nothing, so every property set on the message above goes into
  // the stream.
  EXPECT_EQ(tnef->AddProps(TNEF_PROP_EXCLUDE, 0, nullptr, nullptr), S_OK);
  WORD key = 0;
  LPSTnefProblemArray problems = nullptr;
  // The encoder writes its collected properties out in Finish, so the bytes may be taken only
  // afterwards. Finish can also hand back an allocated problem array, which the caller has to
  // free.
  EXPECT_EQ(tnef->Finish(0, &key, &problems), S_OK);
  MAPIFreeBuffer(problems);
  return zel::mapi::MemoryStreamBytes(out.get());
}

using zel::mapi::BinaryValue;
using zel::mapi::StringValue;

}  // namespace

TEST(InboundIpm, RawRtfFileGivesTheEnvelopeContentRecipientsAndAttachments) {
  FixedClock clock;
  const std::string header = Header("WINMAIL.DAT");
  // The order is fixed: header, body section, attachment sections. Keeping header in its own
  // string lets the test compare it later with the stored transport headers, which stop before the
  // beginbody line.
  const std::string file = header + "----beginbody:10\r\n" + kRtf + "\r\n----endbody\r\n" + kSections;
  Conversion run = Convert(file);
  ASSERT_EQ(run.hr, S_OK);
  IMessage* envelope = run.envelope.get();

  // Envelope properties.
  EXPECT_EQ(String(envelope, PR_MESSAGE_CLASS), "ENVELOPE.IPM.Note");
  // The envelope's originator is the MAIL FROM address, used for the name as well. The content
  // message further down takes its sender from the From line instead.
  EXPECT_EQ(String(envelope, PR_GATEWAY_ORIGINATOR_ADDRESS), "alice@switch");
  EXPECT_EQ(String(envelope, PR_GATEWAY_ORIGINATOR_NAME), "alice@switch");
  EXPECT_EQ(Binary(envelope, PR_GATEWAY_ORIGINATOR_ENTRYID), OneOff("alice@switch"));
  EXPECT_EQ(String(envelope, PR_GATEWAY_ORIGINATOR_ADDRTYPE), "ZEL");
  // The identifier is stored with its terminating zero: 8 characters and the zero make 9 bytes.
  // The length is given explicitly because a std::string built from the literal alone would stop
  // before the zero.
  EXPECT_EQ(Binary(envelope, PR_MESSAGE_SUBMISSION_ID), std::string("MSG-0001\0", 9));
  EXPECT_EQ(String(envelope, PR_SUBJECT), "Re: hello: world");
  EXPECT_EQ(Bool(envelope, PR_DELETE_AFTER_SUBMIT), true);
  EXPECT_EQ(Time(envelope, PR_GATEWAY_ARRIVAL_TIME), clock.ticks());
  EXPECT_EQ(Bool(envelope, PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED), false);
  auto trace = Binary(envelope, PR_GATEWAY_TRACE_INFO);
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->size(), 112u);
  // These four bytes are the number 1 in little-endian order, matching the single group of
  // External lines in the header.
  EXPECT_EQ(trace->substr(0, 4), std::string("\1\0\0\0", 4));
  EXPECT_FALSE(Binary(envelope, PR_GATEWAY_INTERNAL_TRACE_INFO)) << "no internal groups, no block";
  EXPECT_EQ(StreamValue(envelope, PR_TRANSPORT_MESSAGE_HEADERS), header) << "up to and including the Rrq line";

  // Envelope rows come from the RCPT TO lines in file order; dave and erin, who appear only in CC
  // and BCC, must not be here.
  auto envelopeRows = Recipients(envelope);
  ASSERT_EQ(envelopeRows->cRows, 2u);
  EXPECT_STREQ(Find(envelopeRows->aRow[0], PR_EMAIL_ADDRESS)->Value.lpszA, "bob@site");
  EXPECT_STREQ(Find(envelopeRows->aRow[1], PR_EMAIL_ADDRESS)->Value.lpszA, "carol@site");
  EXPECT_EQ(Find(envelopeRows->aRow[1], PR_GATEWAY_RECIPIENT_NUMBER)->Value.l, -1);

  // The content attachment holds the content message as an embedded message.
  ASSERT_EQ(AttachmentCount(envelope), 1u);
  ComPtr<IAttach> holder;
  ComPtr<IMessage> content = Content(envelope, holder);
  ASSERT_TRUE(content);
  EXPECT_EQ(Long(holder.get(), PR_ATTACH_METHOD), ATTACH_EMBEDDED_MSG);
  EXPECT_EQ(Long(holder.get(), PR_RENDERING_POSITION), -1);

  // The whole From value is used as address and as name alike; the part in angle brackets is not
  // taken out.
  const std::string from = "Alice <alice@switch>";
  EXPECT_EQ(String(content.get(), PR_MESSAGE_CLASS), "IPM.Note");
  EXPECT_EQ(String(content.get(), PR_SENDER_EMAIL_ADDRESS), from);
  EXPECT_EQ(String(content.get(), PR_SENDER_NAME), from);
  EXPECT_EQ(Binary(content.get(), PR_SENDER_ENTRYID), OneOff(from));
  EXPECT_EQ(String(content.get(), PR_SENDER_ADDRTYPE), "ZEL");
  EXPECT_EQ(Time(content.get(), PR_CLIENT_SUBMIT_TIME), kJuly5);
  // Importance runs from 0 for Low through 1 for Normal to 2 for High. Priority is centred on
  // zero: Urgent gives 1, Normal 0 and Non-Urgent -1.
  EXPECT_EQ(Long(content.get(), PR_IMPORTANCE), 0);
  EXPECT_EQ(Long(content.get(), PR_PRIORITY), 1);
  EXPECT_EQ(String(content.get(), PR_SUBJECT), "Re: hello: world");
  EXPECT_EQ(String(content.get(), PR_SENT_REPRESENTING_EMAIL_ADDRESS), from);
  EXPECT_EQ(String(content.get(), PR_SENT_REPRESENTING_NAME), from);
  EXPECT_EQ(Binary(content.get(), PR_SENT_REPRESENTING_ENTRYID), OneOff(from));
  EXPECT_EQ(String(content.get(), PR_SENT_REPRESENTING_ADDRTYPE), "ZEL");
  EXPECT_EQ(Bool(content.get(), PR_READ_RECEIPT_REQUESTED), true);
  EXPECT_EQ(Decompressed(StreamValue(content.get(), PR_RTF_COMPRESSED)), kRtf) << "raw RTF is stored as it came";
  // This asks whether the property exists at all; an empty string would fail the check as well.
  EXPECT_FALSE(String(content.get(), PR_BODY));

  auto rows = Recipients(content.get());
  ASSERT_EQ(rows->cRows, 3u);
  const char* addresses[] = {"bob@site", "dave@site", "erin@site"};
  for (ULONG i = 0; i < 3; ++i) {
    EXPECT_STREQ(Find(rows->aRow[i], PR_EMAIL_ADDRESS)->Value.lpszA, addresses[i]);
    // Recipient types are 1 for TO, 2 for CC and 3 for BCC. With one address of each kind in that
    // order, row i has type i + 1: dave at index 1 is a CC, type 2.
    EXPECT_EQ(Find(rows->aRow[i], PR_RECIPIENT_TYPE)->Value.l, static_cast<LONG>(i + 1));
  }

  ASSERT_EQ(AttachmentCount(content.get()), 2u);
  struct Expected {
    const char* name;
    std::string data;
  } attachments[] = {{"report.doc", "0123456789AB"}, {"empty.bin", ""}};
  // The second round shows that an attachment of zero bytes is still created, with its names and
  // an empty data stream, and is not skipped.
  for (ULONG i = 0; i < 2; ++i) {
    ComPtr<IAttach> a;
    ASSERT_EQ(content->OpenAttach(i, nullptr, 0, a.put()), S_OK);
    EXPECT_EQ(StreamValue(a.get(), PR_ATTACH_DATA_BIN), attachments[i].data);
    EXPECT_EQ(String(a.get(), PR_ATTACH_FILENAME), attachments[i].name);
    EXPECT_EQ(String(a.get(), PR_ATTACH_LONG_FILENAME), attachments[i].name);
    EXPECT_EQ(String(a.get(), PR_DISPLAY_NAME), attachments[i].name);
    EXPECT_EQ(Long(a.get(), PR_ATTACH_METHOD), ATTACH_BY_VALUE);
    EXPECT_EQ(Long(a.get(), PR_RENDERING_POSITION), -1);
    EXPECT_FALSE(String(a.get(), PR_ATTACH_TRANSPORT_NAME));
  }
}

// Both slash and backslash end a path component. A device name is recognised in either case by the
// part before the first dot, so con.tar.gz becomes _con.tar.gz, but COM10 is no device and stays.
// Each forbidden or control character becomes one underscore: the four in ?<*> give four. Trailing
// dots are dropped, and if nothing is left, as for two dots or a name ending in a slash, the name
// is attachment.
TEST(InboundIpm, AttachmentFileNamesAreTheirLastComponentMadeSafe) {
  struct Case {
    const char* sent;
    const char* file;
  } cases[] = {
      {"report.doc", "report.doc"},
      {"../../etc/passwd", "passwd"},
      {"/etc/passwd", "passwd"},
      {"C\\WINDOWS\\win.ini", "win.ini"},
      {"CON", "_CON"},
      {"LPT1.TXT", "_LPT1.TXT"},
      {"con.tar.gz", "_con.tar.gz"},
      {"COM10", "COM10"},
      {"a\tb\x7F.txt", "a_b_.txt"},
      {"what?<*>.txt", "what____.txt"},
      {"dots...", "dots"},
      {"..", "attachment"},
      {"dir/", "attachment"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeAttachmentFileName(c.sent), c.file) << c.sent;

  // Through a conversion: the file names are made safe, the display name
  // keeps what was sent but its control characters.
  const std::string file = Header("") + "----beginbody:2\r\nHi\r\n----endbody\r\n" +
                           "----beginattach:../x\x01y/CON.txt:3\r\nabc\r\n----endattach\r\n";
  Conversion run = Convert(file);
  ASSERT_EQ(run.hr, S_OK);
  ComPtr<IAttach> holder;
  ComPtr<IMessage> content = Content(run.envelope.get(), holder);
  ASSERT_TRUE(content);
  ComPtr<IAttach> a;
  ASSERT_EQ(content->OpenAttach(0, nullptr, 0, a.put()), S_OK);
  EXPECT_EQ(String(a.get(), PR_ATTACH_FILENAME), "_CON.txt");
  EXPECT_EQ(String(a.get(), PR_ATTACH_LONG_FILENAME), "_CON.txt");
  // Only the control character between x and y is replaced here. The path and the device name stay
  // as sent, because this value is for display and the two file name properties above carry the
  // reduced form.
  EXPECT_EQ(String(a.get(), PR_DISPLAY_NAME), "../x_y/CON.txt");
  EXPECT_EQ(StreamValue(a.get(), PR_ATTACH_DATA_BIN), "abc");
}

// The flag only announces that a TNEF section may follow. This file has none and must still
// convert, with the body going to PR_BODY as it came and no RTF made from it.
TEST(InboundIpm, WithTheTnefFlagTheBodyIsPlainTextAndNoSectionIsNoFailure) {
  const std::string file = Header("MAPIMAIL.DAT") + "----beginbody:5\r\nHello\r\n----endbody\r\n" +
                           "----beginattach:a.txt:3\r\nxyz\r\n----endattach\r\n";
  Conversion run = Convert(file);
  ASSERT_EQ(run.hr, S_OK);
  ComPtr<IAttach> holder;
  ComPtr<IMessage> content = Content(run.envelope.get(), holder);
  ASSERT_TRUE(content);
  EXPECT_EQ(StreamValue(content.get(), PR_BODY), "Hello");
  EXPECT_FALSE(Binary(content.get(), PR_RTF_COMPRESSED));
  EXPECT_FALSE(Long(holder.get(), PR_ATTACH_METHOD)) << "with TNEF the holder gets neither value";
  EXPECT_FALSE(Long(holder.get(), PR_RENDERING_POSITION));
  ComPtr<IAttach> a;
  ASSERT_EQ(content->OpenAttach(0, nullptr, 0, a.put()), S_OK);
  // The transport name is set only when the flag names TNEF; the raw RTF test checks that it is
  // absent there. The rendering position goes the other way and is missing here.
  EXPECT_EQ(String(a.get(), PR_ATTACH_TRANSPORT_NAME), "a.txt");
  EXPECT_EQ(String(a.get(), PR_ATTACH_FILENAME), "a.txt");
  EXPECT_EQ(Long(a.get(), PR_ATTACH_METHOD), ATTACH_BY_VALUE);
  EXPECT_FALSE(Long(a.get(), PR_RENDERING_POSITION));
}

TEST(InboundIpm, PlainTextBodyIsStoredAsCompressedRtf) {
  const std::string file = Header("") + "----beginbody:5\r\nHello\r\n----endbody\r\n";
  Conversion run = Convert(file);
  ASSERT_EQ(run.hr, S_OK);
  ComPtr<IAttach> holder;
  ComPtr<IMessage> content = Content(run.envelope.get(), holder);
  ASSERT_TRUE(content);
  std::string rtf = Decompressed(StreamValue(content.get(), PR_RTF_COMPRESSED));
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with the RTF signature.
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
  EXPECT_NE(rtf.find("Hello"), std::string::npos) << rtf;
  EXPECT_FALSE(String(content.get(), PR_BODY));
}

// A zero count still needs the line break before the end marker. Neither form of the body may
// appear, not even as an empty value.
TEST(InboundIpm, ABodyOfSizeZeroStoresNothing) {
  Conversion run = Convert(Header("") + "----beginbody:0\r\n\r\n----endbody\r\n");
  ASSERT_EQ(run.hr, S_OK);
  ComPtr<IAttach> holder;
  ComPtr<IMessage> content = Content(run.envelope.get(), holder);
  ASSERT_TRUE(content);
  EXPECT_FALSE(Binary(content.get(), PR_RTF_COMPRESSED));
  EXPECT_FALSE(String(content.get(), PR_BODY));
}

TEST(InboundIpm, TnefSectionIsFoundPastOtherLinesAndCannotSetEnvelopeData) {
  // One harmless property travels with five that the section must not decide: envelope data, reply
  // names, the sender, a report identifier and a tag from the range at 0x6700. In that last tag
  // the low half, 001E, is the type of an 8-bit string.
  const std::string tnef =
      Tnef({StringValue(PR_CONVERSATION_TOPIC, "from tnef"), StringValue(PR_GATEWAY_ORIGINATOR_ADDRESS, "forged"),
            StringValue(PR_REPLY_RECIPIENT_NAMES, "mallory"), StringValue(PR_SENDER_NAME, "mallory"),
            BinaryValue(PR_REPORT_ENTRYID, "xx"), StringValue(0x6700001E, "own range")});
  // The RTF-Text lines stand between the attachments and the section and have to be passed over.
  // The section's name is in lower case and differs from the name in the flag line, yet it is
  // accepted for a message of this kind.
  const std::string file = Header("MAPIMAIL.DAT") + "----beginbody:5\r\nHello\r\n----endbody\r\n" +
                           "RTF-Text:\r\n{\\rtf1 line one\r\nline two}\r\n" + "winmail.dat:\r\n" + tnef;
  Conversion run = Convert(file);
  ASSERT_EQ(run.hr, S_OK);
  ComPtr<IAttach> holder;
  ComPtr<IMessage> content = Content(run.envelope.get(), holder);
  ASSERT_TRUE(content);
  // This check gives the following ones their meaning: if the section had not been decoded, the
  // unwanted properties would be absent for the wrong reason.
  EXPECT_EQ(String(content.get(), PR_CONVERSATION_TOPIC), "from tnef") << "the section was decoded";
  EXPECT_FALSE(String(content.get(), PR_GATEWAY_ORIGINATOR_ADDRESS));
  EXPECT_FALSE(String(content.get(), 0x6700001E));
  EXPECT_FALSE(String(content.get(), PR_REPLY_RECIPIENT_NAMES));
  EXPECT_FALSE(Binary(content.get(), PR_REPORT_ENTRYID));
  EXPECT_EQ(String(content.get(), PR_SENDER_NAME), "Alice <alice@switch>") << "the sender is the From line";
  EXPECT_EQ(StreamValue(content.get(), PR_BODY), "Hello");
}

TEST(InboundIpm, ACorruptTnefRtfNeverReplacesTheBody) {
  std::string rtf = Compressed("{\\rtf1 replacement text}");
  rtf[rtf.size() - 2] ^= 0x5A;  // the data no longer matches its CRC
  // The RTF is damaged only inside the TNEF property; the section around it is encoded afterwards
  // and is itself well formed. The failure is therefore confined to the RTF, and the conversion as
  // a whole still succeeds.
  const std::string file = Header("MAPIMAIL.DAT") + "----beginbody:5\r\nHello\r\n----endbody\r\n" +
                           "MAPIMAIL.DAT:\r\n" + Tnef({BinaryValue(PR_RTF_COMPRESSED, rtf)});
  Conversion run = Convert(file);
  ASSERT_EQ(run.hr, S_OK);
  ComPtr<IAttach> holder;
  ComPtr<IMessage> content = Content(run.envelope.get(), holder);
  ASSERT_TRUE(content);
  EXPECT_EQ(StreamValue(content.get(), PR_BODY), "Hello");
  EXPECT_FALSE(Binary(content.get(), PR_RTF_COMPRESSED)) << "the unreadable RTF is not kept either";
}

TEST(InboundIpm, AGoodTnefRtfIsSynchronisedIntoTheBody) {
  // The temporary string from Compressed lives until the end of this whole statement, so its bytes
  // are still there while Tnef encodes them.
  const std::string file = Header("MAPIMAIL.DAT") + "----beginbody:5\r\nHello\r\n----endbody\r\n" +
                           "MAPIMAIL.DAT:\r\n" +
                           Tnef({BinaryValue(PR_RTF_COMPRESSED, Compressed("{\\rtf1 replacement text}"))});
  Conversion run = Convert(file);
  ASSERT_EQ(run.hr, S_OK);
  ComPtr<IAttach> holder;
  ComPtr<IMessage> content = Content(run.envelope.get(), holder);
  ASSERT_TRUE(content);
  EXPECT_EQ(Decompressed(StreamValue(content.get(), PR_RTF_COMPRESSED)), "{\\rtf1 replacement text}");
  // The plain text is now derived from the RTF, so it is searched for the words and not compared
  // exactly.
  EXPECT_NE(StreamValue(content.get(), PR_BODY).find("replacement text"), std::string::npos);
}

TEST(InboundIpm, LinesAfterTheAttachmentsWithoutTnefAreRefused) {
  // The body and both attachments are valid and come before the offending line, so the refusal
  // arrives late, when there is already work to undo. The same trailing lines are accepted when
  // the flag names TNEF.
  Conversion run = Convert(Header("WINMAIL.DAT") + "----beginbody:0\r\n\r\n----endbody\r\n" + kSections +
                           "RTF-Text:\r\n{\\rtf1 x}\r\n");
  EXPECT_EQ(run.hr, ZEL_E_NOT_FOUND);
  EXPECT_EQ(AttachmentCount(run.envelope.get()), 0u) << "nothing half-written stays on the envelope";
  EXPECT_TRUE(Tags(run.envelope.get()).empty());
}
