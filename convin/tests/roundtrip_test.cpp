// Round trips through both converters: an IPM written by zel_out and read
// by zel_in keeps what the text message file carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convin/inbound_converter.h"
#include "convout/outbound_converter.h"
#include "convout/settings.h"
#include "convout/tests/message_builder.h"
#include "platform/mapi/addrbook.h"
#include "rtf/rtf_to_text.h"

using namespace zel::test;

namespace {

// A property that cannot be read comes back as "(missing)", so a loss shows up as a string
// mismatch. Binary values are copied by their byte count and keep embedded zero bytes; string
// values end at their first zero.
std::string Str(IMAPIProp* object, ULONG tag) {
  LPSPropValue v = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &v))) return "(missing)";
  std::string out = PROP_TYPE(tag) == PT_BINARY
                        ? std::string(reinterpret_cast<const char*>(v->Value.bin.lpb), v->Value.bin.cb)
                        : std::string(v->Value.lpszA);
  MAPIFreeBuffer(v);
  return out;
}

// The failure value -99 differs from every value the test expects, including the priority of -1,
// so a lost property cannot pass for a kept one.
LONG Long(IMAPIProp* object, ULONG tag) {
  LPSPropValue v = nullptr;
  if (FAILED(HrGetOneProp(object, tag, &v))) return -99;
  LONG out = v->Value.l;
  MAPIFreeBuffer(v);
  return out;
}

// Gives one "type:address" string per row in table order, so one comparison covers order, type and
// duplicates. MAPI_TO is 1 and MAPI_BCC is 3, so a blind copy reads "3:blind@x".
std::vector<std::string> Recipients(IMessage* message) {
  ComPtr<IMAPITable> table;
  EXPECT_EQ(message->GetRecipientTable(0, table.put()), S_OK);
  // The column order fixes the indexes used below: lpProps[0] is the address, lpProps[1] the type.
  SizedSPropTagArray(2, columns) = {2, {PR_EMAIL_ADDRESS, PR_RECIPIENT_TYPE}};
  LPSRowSet rows = nullptr;
  EXPECT_EQ(HrQueryAllRows(table.get(), LPSPropTagArrayOf(columns), nullptr, nullptr, 0, &rows), S_OK);
  std::vector<std::string> out;
  for (ULONG i = 0; i < rows->cRows; ++i)
    out.push_back(std::to_string(rows->aRow[i].lpProps[1].Value.l) + ":" + rows->aRow[i].lpProps[0].Value.lpszA);
  FreeProws(rows);
  return out;
}

// The text of a message's compressed RTF, through the RTF-to-text reader.
std::string BodyFromRtf(IMessage* message) {
  ComPtr<IUnknown> property;
  if (FAILED(message->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, property.put()))) return "(no RTF)";
  // OpenProperty was asked for IID_IStream, which makes the cast from IUnknown valid. release()
  // hands the reference over to the new pointer, so it is released only once.
  ComPtr<IStream> rtf(static_cast<IStream*>(property.release())), text;
  if (FAILED(HrOpenRtfToTextReaderShort(rtf.get(), text.put(), nullptr, 0))) return "(unreadable RTF)";
  ComPtr<IStream> out;
  CreateStreamOnHGlobal(nullptr, TRUE, out.put());
  ULARGE_INTEGER read{}, written{};
  // CopyTo stops at the end of the text or after 1 << 20 (1048576) bytes; a longer body would come
  // back cut.
  text->CopyTo(out.get(), zel::mapi::Size(1 << 20), &read, &written);
  return zel::mapi::MemoryStreamBytes(out.get());
}

ComPtr<IMessage> Content(IMessage* envelope) {
  ComPtr<IAttach> holder;
  EXPECT_EQ(envelope->OpenAttach(0, nullptr, 0, holder.put()), S_OK);
  ComPtr<IUnknown> object;
  EXPECT_EQ(holder->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, object.put()), S_OK);
  return ComPtr<IMessage>(static_cast<IMessage*>(object.release()));
}

// Serves as both input and expected result, so the trace must survive byte for byte. The entry
// with action 0 leaves its second set of names empty and the one with action 1 fills it, because
// the inbound side takes the action from the Attempted-By line and gets 0 when that line is empty.
std::string TraceBlock() {
  std::string block;
  Put32(block, 2);
  for (LONG action : {0, 1}) {
    Put32(block, static_cast<ULONG>(action));
    FILETIME at = Utc(1997, 7, 5, 14, 3, 9);
    Put32(block, at.dwLowDateTime);
    Put32(block, at.dwHighDateTime);
    Put32(block, 0);
    Put32(block, 0);
    PutField(block, "ADMD1", 20);
    PutField(block, "US", 4);
    PutField(block, "PRMD1", 20);
    PutField(block, action ? "ADMD2" : "", 20);
    PutField(block, action ? "DE" : "", 4);
    PutField(block, action ? "PRMD2" : "", 20);
  }
  return block;
}

class RoundTrip : public ::testing::TestWithParam<ULONG> {
 protected:
  void SetUp() override { ASSERT_EQ(zel::mapi::CreateAddressBook(book_.put()), S_OK); }
  // The switches outlive a test, so both are turned on again whatever the parameter had set.
  void TearDown() override { zel::out::Switches().rtf = zel::out::Switches().tnef = true; }
  ComPtr<IAddrBook> book_;
};

}  // namespace

// Without rich information the file carries no trailing sections (a file
// with an RTF-Text section and no TNEF flag is not one zel_in reads); with
// it, both sections are written and passed over or decoded.
TEST_P(RoundTrip, IpmKeepsRecipientsHeaderBodyAttachmentsAndTrace) {
  ULONG richInfo = GetParam();
  zel::out::Switches().rtf = zel::out::Switches().tnef = richInfo != 0;

  ComPtr<IMessage> envelope = NewMessage();
  Props env;
  // The explicit length 7 makes the zero byte after MSG-42 part of the binary value.
  env.Str(PR_GATEWAY_ORIGINATOR_ADDRESS, "alice@zel")
      .Bin(PR_MESSAGE_SUBMISSION_ID, std::string("MSG-42\0", 7))
      .Bin(PR_GATEWAY_TRACE_INFO, TraceBlock());
  env.ApplyTo(envelope.get());
  // blind@x is an ordinary recipient on the envelope and a blind copy only on the content, so the
  // two lists are checked separately after the trip.
  SetRecipients(envelope.get(), {Recipient(MAPI_TO, "bob@x"), Recipient(MAPI_TO, "blind@x")});
  ComPtr<IMessage> content = AddContentMessage(envelope.get());
  Props props;
  props.Str(PR_MESSAGE_CLASS, "IPM.Note")
      .Str(PR_SENDER_EMAIL_ADDRESS, "alice@zel")
      .Time(PR_CLIENT_SUBMIT_TIME, Utc(2001, 1, 1, 0, 0, 0))
      .Long(PR_IMPORTANCE, 2)
      .Long(PR_PRIORITY, -1)
      .Str(PR_SUBJECT, "Figures: Q1")
      .Bool(PR_READ_RECEIPT_REQUESTED, true)
      .Str(PR_BODY, "First line\r\nSecond line\r\n");
  props.ApplyTo(content.get());
  SetRecipients(content.get(), {Recipient(MAPI_TO, "bob@x"), Recipient(MAPI_BCC, "blind@x")});
  // Both values contain line breaks, and blob.bin also a zero byte. A converter that handled
  // attachment data as text lines or as a C string would alter them.
  Props a, b;
  a.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE)
      .Str(PR_ATTACH_LONG_FILENAME, "q1.csv")
      .Bin(PR_ATTACH_DATA_BIN, "a,b\r\n1,2");
  b.Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE)
      .Str(PR_ATTACH_LONG_FILENAME, "blob.bin")
      .Bin(PR_ATTACH_DATA_BIN, std::string("\0\1\2\r\n", 5));
  AddAttachment(content.get(), a);
  AddAttachment(content.get(), b);

  ComPtr<IStream> file;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, file.put()), S_OK);
  {
    // The inner block ends the outbound converter's life before the file is read back.
    std::u16string cls = u"ENVELOPE.IPM";
    COutboundConverter out;
    ASSERT_EQ(out.HrBind(cls.data(), richInfo, book_.get(), envelope.get(), file.get()), S_OK);
    ASSERT_EQ(out.HrConvert(), S_OK);
  }
  // Writing leaves the stream position at the end of the file; without the rewind the reader would
  // start there.
  ASSERT_EQ(file->Seek(zel::mapi::Offset(0), STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IMessage> back = NewMessage();
  {
    std::u16string cls = u"ENVELOPE.IPM";
    char type[] = "ZEL";
    CInboundConverter in;
    // The TNEF flag is 0 in both runs, yet the rich run still expects the extra attachment that
    // decoding the TNEF section adds.
    ASSERT_EQ(in.HrBind(cls.data(), 0, type, book_.get(), back.get(), file.get()), S_OK);
    ASSERT_EQ(in.HrConvert(), S_OK);
  }

  EXPECT_EQ(Str(back.get(), PR_GATEWAY_ORIGINATOR_ADDRESS), "alice@zel");
  EXPECT_EQ(Str(back.get(), PR_GATEWAY_TRACE_INFO), TraceBlock());
  EXPECT_EQ(Recipients(back.get()), (std::vector<std::string>{"1:bob@x", "1:blind@x"}));
  ComPtr<IMessage> got = Content(back.get());
  EXPECT_EQ(Str(got.get(), PR_SUBJECT), "Figures: Q1");
  EXPECT_EQ(Long(got.get(), PR_PRIORITY), -1);
  EXPECT_EQ(Long(got.get(), PR_IMPORTANCE), 2);
  // A plain file's body is stored as RTF only; a rich one's as the text.
  EXPECT_EQ(richInfo ? Str(got.get(), PR_BODY) : BodyFromRtf(got.get()), "First line\r\nSecond line\r\n");
  EXPECT_EQ(Recipients(got.get()), (std::vector<std::string>{"1:bob@x", "3:blind@x"}))
      << "the content's recipients are the file's TO, CC and BCC lines, once each";

  ComPtr<IMAPITable> attachments;
  ASSERT_EQ(got->GetAttachmentTable(0, attachments.put()), S_OK);
  SizedSPropTagArray(1, num) = {1, {PR_ATTACH_NUM}};
  LPSRowSet rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(attachments.get(), LPSPropTagArrayOf(num), nullptr, nullptr, 0, &rows), S_OK);
  std::vector<std::string> seen;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    ComPtr<IAttach> att;
    ASSERT_EQ(got->OpenAttach(rows->aRow[i].lpProps[0].Value.ul, nullptr, 0, att.put()), S_OK);
    seen.push_back(Str(att.get(), PR_ATTACH_LONG_FILENAME) + "=" + Str(att.get(), PR_ATTACH_DATA_BIN));
  }
  FreeProws(rows);
  // The TNEF section encodes the envelope, whose one attachment holds the
  // content message: decoded into the content it comes as one more
  // attachment after the file's own.
  std::vector<std::string> expected{"q1.csv=a,b\r\n1,2", std::string("blob.bin=\0\1\2\r\n", 14)};
  if (richInfo) expected.push_back("(missing)=(missing)");
  EXPECT_EQ(seen, expected);
}

// The parameter feeds both the output switches and the outbound HrBind: 0 gives the plain file, 1
// the one with the RTF and TNEF sections.
INSTANTIATE_TEST_SUITE_P(PlainAndRich, RoundTrip, ::testing::Values(0u, 1u));
