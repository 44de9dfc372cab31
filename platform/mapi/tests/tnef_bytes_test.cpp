// Conformance: the exact bytes the writer puts out for tiny messages, built
// by hand from the TNEF layout, and the reader's answer to damaged streams.
#include <gtest/gtest.h>

#include "platform/mapi/tests/tnef_test_util.h"
#include "platform/win32/time.h"
#include "testsupport/hex.h"

namespace {

using namespace tnef_test;

using zel::testsupport::Hex;

// Turns bytes into text, 0x9f to "9f ", so that a failed comparison shows readable differences.
// The unsigned loop variable keeps the shifted index between 0 and 15 for bytes above 0x7f.
std::string Dump(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 15]);
    s.push_back(' ');
  }
  return s;
}

// A failed ASSERT_EQ in here leaves only this helper; the calling test goes on.
void SetSubject(IMessage* m, const char* subject) {
  SPropValue v{};
  v.ulPropTag = PR_SUBJECT;
  v.Value.lpszA = const_cast<LPSTR>(subject);
  ASSERT_EQ(m->SetProps(1, &v, nullptr), S_OK);
}

TEST(TnefWriterBytes, SubjectOnlyMessage) {
  ComPtr<IMessage> m = NewMessage();
  SetSubject(m.get(), "Hi");
  std::string bytes = EncodeLikeTheKit(m.get(), {});
  // Each attribute is a level byte (1 message, 2 attachment), a 4-byte ID, a 4-byte length, the
  // data, and the 16-bit sum of the data bytes, with numbers low byte first. For "Hi" with its
  // zero: 0x48 + 0x69 + 0 = 0xb1, written b1 00.
  std::string expected =
      Hex("78 9f 3e 22  79 01"                                                 // signature, key 377
          "01 06 90 08 00  04 00 00 00  00 00 01 00  01 00"                    // attTnefVersion 0x00010000
          "01 07 90 06 00  08 00 00 00  e4 04 00 00 00 00 00 00  e8 00"        // attOemCodepage 1252, 0
          "01 04 80 01 00  03 00 00 00  48 69 00  b1 00"                       // attSubject "Hi"
          "01 04 90 06 00  04 00 00 00  00 00 00 00  00 00"                    // attRecipTable, no rows
          "01 03 90 06 00  14 00 00 00"                                        // attMsgProps, 20 bytes:
          "  01 00 00 00  1e 00 37 00  01 00 00 00  03 00 00 00  48 69 00 00"  // PR_SUBJECT, 1 value, 3 bytes, pad
          "  0b 01");                                                          // checksum 267
  EXPECT_EQ(Dump(bytes), Dump(expected));
}

TEST(TnefWriterBytes, AttachmentWithData) {
  ComPtr<IMessage> m = NewMessage();
  ComPtr<IAttach> a;
  ULONG number = 0;
  ASSERT_EQ(m->CreateAttach(nullptr, 0, &number, a.put()), S_OK);
  SPropValue v[2] = {};
  v[0].ulPropTag = PR_ATTACH_METHOD;
  v[0].Value.l = ATTACH_BY_VALUE;
  v[1].ulPropTag = PR_ATTACH_DATA_BIN;
  // The length is given as 3, so the literal's closing zero is not part of the data.
  v[1].Value.bin = {3, reinterpret_cast<LPBYTE>(const_cast<char*>("xyz"))};
  ASSERT_EQ(a->SetProps(2, v, nullptr), S_OK);
  ASSERT_EQ(a->SaveChanges(0), S_OK);

  ComPtr<IStream> stream;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("", stream.put()), S_OK);
  ComPtr<ITnef> tnef;
  // The key 0x0102 shows up low byte first, as 02 01, right after the signature in the expected
  // bytes.
  ASSERT_EQ(OpenTnefStreamEx(nullptr, stream.get(), nullptr, TNEF_ENCODE, m.get(), 0x0102, nullptr, tnef.put()), S_OK);
  // TNEF_PROP_CONTAINED needs a tag list that names the attachment table. The call without one is
  // refused, and the encoder must stay usable for the proper call below.
  ASSERT_EQ(tnef->AddProps(TNEF_PROP_INCLUDE | TNEF_PROP_CONTAINED, 0, nullptr, nullptr), MAPI_E_INVALID_PARAMETER);
  SizedSPropTagArray(1, tags) = {1, {PR_MESSAGE_ATTACHMENTS}};
  ASSERT_EQ(tnef->AddProps(TNEF_PROP_INCLUDE | TNEF_PROP_CONTAINED, 0, nullptr, LPSPropTagArrayOf(tags)), S_OK);
  ASSERT_EQ(tnef->Finish(0, nullptr, nullptr), S_OK);
  // In the last attribute the length 0x14 is the 4-byte property count plus two properties of 8
  // bytes each, tag and value. Its checksum is 2 + 3 + 0x21 + 0x0e + 3 + 5 + 0x37 + 1 = 0x74.
  std::string expected =
      Hex("78 9f 3e 22  02 01"
          "01 06 90 08 00  04 00 00 00  00 00 01 00  01 00"
          "01 07 90 06 00  08 00 00 00  e4 04 00 00 00 00 00 00  e8 00"
          "01 03 90 06 00  04 00 00 00  00 00 00 00  00 00"  // attMsgProps, no properties
          // attAttachRenddata: file, no position, 32 x 32, flags 0; checksum
          // 1 + 4*0xff + 0x20 + 0x20 = 0x043d
          "02 02 90 06 00  0e 00 00 00  01 00 ff ff ff ff 20 00 20 00 00 00 00 00  3d 04"
          "02 0f 80 06 00  03 00 00 00  78 79 7a  6b 01"  // attAttachData "xyz"
          // attAttachment: PR_ATTACH_NUM 0 and PR_ATTACH_METHOD 1; the data
          // went as attAttachData and is not repeated.
          "02 05 90 06 00  14 00 00 00"
          "  02 00 00 00  03 00 21 0e  00 00 00 00  03 00 05 37  01 00 00 00"
          "  74 00");
  EXPECT_EQ(Dump(zel::mapi::MemoryStreamBytes(stream.get())), Dump(expected));
}

// The text in what also becomes part of the test's name, so it must stay unique after other
// characters have turned into underscores.
struct BadCase {
  const char* what;
  std::string bytes;
};

// A small stream that decodes: 6 bytes of signature and key, a subject attribute of 9 + 3 + 2
// bytes and a property attribute of 9 + 20 + 2, 51 in all. BadCases cuts and patches it at fixed
// offsets, so a change in layout here moves those too.
std::string Valid() {
  return Hex(
      "78 9f 3e 22  79 01"
      "01 04 80 01 00  03 00 00 00  48 69 00  b1 00"
      "01 03 90 06 00  14 00 00 00"
      "  01 00 00 00  1e 00 37 00  01 00 00 00  03 00 00 00  48 69 00 00  0b 01");
}

std::vector<BadCase> BadCases() {
  std::string valid = Valid();
  std::vector<BadCase> cases;
  cases.push_back({"empty", ""});
  cases.push_back({"bad signature", Hex("78 9f 3e 23 79 01") + valid.substr(6)});
  cases.push_back({"signature only, no key", valid.substr(0, 4)});
  // Stops after the header and two of the three subject bytes.
  cases.push_back({"truncated attribute data", valid.substr(0, 6 + 9 + 2)});
  // Leaves the level byte and the ID, but no length.
  cases.push_back({"truncated attribute header", valid.substr(0, 6 + 5)});
  // Only half of the last checksum remains; the subject attribute before it is whole.
  cases.push_back({"missing checksum", valid.substr(0, valid.size() - 1)});
  std::string badChecksum = valid;
  // Offset 18 is the low checksum byte of the subject, 0xb1, which becomes 0.
  badChecksum[6 + 9 + 3] = '\x00';
  cases.push_back({"bad checksum", badChecksum});
  cases.push_back({"length beyond the stream", Hex("78 9f 3e 22 79 01  01 04 80 01 00  f0 ff ff ff  48 69 00 b1 00")});
  // Property lists whose counts and lengths run past their attribute.
  auto props = [](std::string data) {
    // Wraps the data in an attribute with a correct length and checksum, so that a failure can
    // only come from the property list itself. Twelve bytes of data, for example, get the length
    // 0c 00 00 00.
    std::string out = Hex("78 9f 3e 22 79 01  01 03 90 06 00");
    std::string length(4, '\0');
    for (int i = 0; i < 4; ++i) length[i] = static_cast<char>((data.size() >> (8 * i)) & 0xFF);
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
    return out + length + data + std::string{static_cast<char>(sum & 0xFF), static_cast<char>((sum >> 8) & 0xFF)};
  };
  // Announces five properties, but the data ends after the first.
  cases.push_back({"more properties than bytes", props(Hex("05 00 00 00  03 00 26 00  01 00 00 00"))});
  cases.push_back(
      {"value length beyond the list", props(Hex("01 00 00 00  1e 00 37 00  01 00 00 00  ff ff ff 7f  48 69"))});
  cases.push_back(
      {"two values for a single-valued string",
       props(Hex("01 00 00 00  1e 00 37 00  02 00 00 00  01 00 00 00  41 00 00 00  01 00 00 00  42 00 00 00"))});
  cases.push_back({"unknown property type", props(Hex("01 00 00 00  99 00 37 00  01 00 00 00"))});
  // At four bytes a value, a count of 0xffffffff also overflows a 32-bit size, so a check that
  // multiplies first could be fooled.
  cases.push_back(
      {"multi-valued count beyond the list", props(Hex("01 00 00 00  03 10 00 67  ff ff ff ff  01 00 00 00"))});
  // IDs from 0x8000 up are named properties, whose 16-byte GUID follows the tag. Only 6 bytes of
  // it are here.
  cases.push_back({"named property cut short", props(Hex("01 00 00 00  03 00 00 80  08 20 06 00 00 00"))});
  // The GUID is complete, but the kind after it is 7, where only 0 (numeric) and 1 (string) exist.
  cases.push_back({"named property of unknown kind",
                   props(Hex("01 00 00 00  03 00 00 80  08 20 06 00 00 00 00 00 c0 00 00 00 00 00 00 46  07 00 00 00"
                             "  00 00 00 00  01 00 00 00"))});
  // The length 0x16 covers a 16-byte interface ID and 6 zero bytes, which stand where the inner
  // stream's signature and key belong. Two padding bytes follow.
  cases.push_back({"embedded message with a bad signature",
                   props(Hex("01 00 00 00  0d 00 01 37  01 00 00 00  16 00 00 00"
                             "  07 03 02 00 00 00 00 00 c0 00 00 00 00 00 00 46  00 00 00 00 00 00  00 00"))});
  // The attribute holds the row count, 2, and nothing more; the last two bytes are its checksum.
  cases.push_back(
      {"recipient table cut short", Hex("78 9f 3e 22 79 01  01 04 90 06 00  04 00 00 00  02 00 00 00  02 00")});
  // The rendering data is 2 bytes long instead of 14.
  cases.push_back({"short attachment rendering", Hex("78 9f 3e 22 79 01  02 02 90 06 00  02 00 00 00  01 00  01 00")});
  return cases;
}

class TnefBadInput : public ::testing::TestWithParam<BadCase> {};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw contents.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

TEST_P(TnefBadInput, FailsAsCorruptAndChangesNothing) {
  Decoded d = Decode(GetParam().bytes);
  EXPECT_EQ(d.hr, MAPI_E_CORRUPT_DATA);
  ULONG count = 0;
  LPSPropValue values = nullptr;
  ASSERT_TRUE(SUCCEEDED(d.message->GetProps(nullptr, 0, &count, &values)));
  MAPIFreeBuffer(values);
  // This also covers what was read before the damage: in "missing checksum" the subject attribute
  // is intact, yet no property may reach the message.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(AttachmentCount(d.message.get()), 0u);
  // The stream is left where the TNEF data began.
  EXPECT_EQ(d.streamPosition, 0u);
}

INSTANTIATE_TEST_SUITE_P(Malformed, TnefBadInput, ::testing::ValuesIn(BadCases()), [](const auto& info) {
  std::string out;
  // Test names may hold only letters, digits and underscores, so "bad signature" becomes
  // "bad_signature".
  for (char ch : std::string(info.param.what)) out.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return out;
});

// The control for the damaged cases: the stream they are made from decodes, so their failures come
// from the damage.
TEST(TnefReaderBytes, HandBuiltStreamDecodes) {
  Decoded d = Decode(Valid());
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_EQ(Value(d.message.get(), PR_SUBJECT), "Hi");
}

TEST(TnefReaderBytes, TrailingBytesAreLeftInTheStream) {
  std::string bytes = Valid() + "\r\n-- trailer";
  Decoded d = Decode(bytes);
  ASSERT_EQ(d.hr, S_OK);
  // TNEF has no end marker. The byte after the last attribute, 0x0d, is no attribute level, so
  // decoding ends there and the position must be 51, before the trailer.
  EXPECT_EQ(d.streamPosition, Valid().size());
  EXPECT_EQ(Value(d.message.get(), PR_SUBJECT), "Hi");
}

// Signature and key with no attributes at all are a complete stream, not a truncated one.
TEST(TnefReaderBytes, EmptyStreamHoldsNothing) {
  Decoded d = Decode(Hex("78 9f 3e 22 00 00"));
  EXPECT_EQ(d.hr, S_OK);
}

TEST(TnefReaderBytes, LegacyAttributesFillIn) {
  // attMessageClass, attDateSent (2001-02-03 04:05:06, a Saturday),
  // attPriority 3, attMessageID, attBody and a file attachment given only
  // in legacy attributes, as MS Mail writes them.
  std::string bytes =
      Hex("78 9f 3e 22 00 00"
          "01 08 80 07 00  18 00 00 00  49 50 4d 2e 4d 69 63 72 6f 73 6f 66 74 20 4d 61 69 6c 2e 4e 6f 74 65 00  31 08"
          "01 05 80 03 00  0e 00 00 00  d1 07 02 00 03 00 04 00 05 00 06 00 06 00  f2 00"
          "01 0d 80 04 00  02 00 00 00  03 00  03 00"
          "01 09 80 01 00  05 00 00 00  41 62 30 31 00  04 01"
          "01 0c 80 02 00  02 00 00 00  6f 6b  da 00"
          "02 02 90 06 00  0e 00 00 00  01 00 07 00 00 00 20 00 20 00 00 00 00 00  48 00"
          "02 10 80 01 00  06 00 00 00  41 2e 54 58 54 00  6f 01"
          "02 0f 80 06 00  02 00 00 00  68 69  d1 00");
  Decoded d = Decode(bytes);
  ASSERT_EQ(d.hr, S_OK);
  IMessage* m = d.message.get();
  // The stream holds the MS Mail name, "IPM.Microsoft Mail.Note", which the reader translates.
  EXPECT_EQ(Value(m, PR_MESSAGE_CLASS), "IPM.Note");
  // The legacy scale runs the other way: 3 is the lowest priority there, while IMPORTANCE_LOW is
  // 0.
  EXPECT_EQ(Value(m, PR_IMPORTANCE), std::to_string(IMPORTANCE_LOW));
  // The ID is stored as hex text, "Ab01" with a closing zero, and becomes the two bytes 0xab 0x01.
  // Upper and lower case digits both count.
  EXPECT_EQ(Value(m, PR_SEARCH_KEY), std::string("\xab\x01", 2));
  EXPECT_EQ(Value(m, PR_BODY), "ok");
  LPSPropValue sent = nullptr;
  // The date is seven 16-bit numbers, low byte first: d1 07 is 0x07d1, or 2001, then month, day,
  // hour, minute, second and weekday. The clock values must come back without a time zone shift.
  ASSERT_EQ(HrGetOneProp(m, PR_CLIENT_SUBMIT_TIME, &sent), S_OK);
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&sent->Value.ft, &st));
  MAPIFreeBuffer(sent);
  EXPECT_EQ(st.wYear, 2001);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 3);
  EXPECT_EQ(st.wHour, 4);
  EXPECT_EQ(st.wMinute, 5);
  EXPECT_EQ(st.wSecond, 6);
  ASSERT_EQ(AttachmentCount(m), 1u);
  ComPtr<IAttach> a = Attachment(m, 0);
  EXPECT_EQ(Value(a.get(), PR_ATTACH_FILENAME), "A.TXT");
  EXPECT_EQ(Value(a.get(), PR_ATTACH_DATA_BIN), "hi");
  // No attribute states the method; it follows from the type 1, a file, at the start of the
  // rendering data. The 7 below is the position stored right after that type.
  EXPECT_EQ(Value(a.get(), PR_ATTACH_METHOD), std::to_string(ATTACH_BY_VALUE));
  EXPECT_EQ(Value(a.get(), PR_RENDERING_POSITION), "7");
}

}  // namespace
