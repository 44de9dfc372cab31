// Behaviour: a message encoded the way the outbound converter encodes an
// envelope comes back from the reader with the same properties,
// recipients, attachments and embedded message; the selection flags of
// AddProps and ExtractProps do what tnef.h says.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "platform/mapi/prop_values.h"
#include "platform/mapi/tests/tnef_test_util.h"

namespace {

using zel::mapi::BinaryValue;
using zel::mapi::LongValue;
using zel::mapi::StringValue;

using namespace tnef_test;

// A printable form of a value, for comparing values of every type.
std::string Show(const SPropValue& v) {
  std::ostringstream s;
  // The tag comes first, so equal values of different types still differ. std::hex stays in force
  // for the integers that follow: -5 under 0x6701 as PT_I2 prints as "67010002:fffb".
  s << std::hex << v.ulPropTag << ':';
  // Hex digits are not padded, so the comma is what separates 01 23 ("1,23,") from 12 03
  // ("12,3,").
  auto bytes = [&](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) s << int(b[i]) << ',';
  };
  // Prints UTF-16 code units up to the terminating zero, for example "4e2d," for U+4E2D.
  auto wide = [&](LPCWSTR w) {
    for (; *w; ++w) s << int(*w) << ',';
  };
  const PV& pv = v.Value;
  switch (PROP_TYPE(v.ulPropTag)) {
    case PT_I2:
      s << pv.i;
      break;
    case PT_BOOLEAN:
      s << pv.b;
      break;
    case PT_LONG:
      s << pv.l;
      break;
    case PT_R4:
      s << pv.flt;
      break;
    case PT_DOUBLE:
      s << pv.dbl;
      break;
    case PT_I8:
      s << pv.li.QuadPart;
      break;
    case PT_CURRENCY:
      s << pv.cur.int64;
      break;
    case PT_SYSTIME:
      s << pv.ft.dwHighDateTime << '.' << pv.ft.dwLowDateTime;
      break;
    case PT_CLSID:
      bytes(pv.lpguid, sizeof(GUID));
      break;
    case PT_STRING8:
      s << pv.lpszA;
      break;
    case PT_UNICODE:
      wide(pv.lpszW);
      break;
    case PT_BINARY:
      // For an empty value the loop in bytes does not run, so a null lpb with cb 0 is fine.
      bytes(pv.bin.lpb, pv.bin.cb);
      break;
    case PT_MV_I2:
      for (ULONG i = 0; i < pv.MVi.cValues; ++i) s << pv.MVi.lpi[i] << ';';
      break;
    case PT_MV_LONG:
      for (ULONG i = 0; i < pv.MVl.cValues; ++i) s << pv.MVl.lpl[i] << ';';
      break;
    case PT_MV_STRING8:
      // The semicolon ends each element, so empty strings still count: "one", "" and "three" print
      // as "one;;three;".
      for (ULONG i = 0; i < pv.MVszA.cValues; ++i) s << pv.MVszA.lppszA[i] << ';';
      break;
    case PT_MV_UNICODE:
      for (ULONG i = 0; i < pv.MVszW.cValues; ++i) {
        wide(pv.MVszW.lppszW[i]);
        s << ';';
      }
      break;
    case PT_MV_BINARY:
      for (ULONG i = 0; i < pv.MVbin.cValues; ++i) {
        bytes(pv.MVbin.lpbin[i].lpb, pv.MVbin.lpbin[i].cb);
        s << ';';
      }
      break;
    // Types not listed show just their tag, so for them a comparison covers presence and not
    // content.
    default:
      s << "?";
      break;
  }
  return s.str();
}

std::vector<std::string> AllValues(IMAPIProp* object) {
  ULONG count = 0;
  LPSPropValue values = nullptr;
  // A null tag list asks for all properties. SUCCEEDED and not S_OK, because GetProps may return
  // values together with a warning that some could not be delivered inline.
  EXPECT_TRUE(SUCCEEDED(object->GetProps(nullptr, 0, &count, &values)));
  zel::mapi::MapiBuffer<SPropValue> owner(values);
  std::vector<std::string> out;
  // PR_ATTACH_NUM is left out because it is the number the message assigned to the attachment, not
  // part of its content.
  for (ULONG i = 0; i < count; ++i)
    if (values[i].ulPropTag != PR_ATTACH_NUM) out.push_back(Show(values[i]));
  return out;
}

// Every value of `expected` is among those of `actual`.
void ExpectValuesKept(IMAPIProp* expected, IMAPIProp* actual) {
  // The comparison goes one way: values that exist just in actual are accepted, and order plays no
  // part.
  std::vector<std::string> have = AllValues(actual);
  for (const std::string& v : AllValues(expected))
    EXPECT_NE(std::find(have.begin(), have.end(), v), have.end()) << "missing " << v;
}

// Taken by value because SetProps wants a non-const array. The entries may point at the caller's
// memory, which has to stay alive during the call. A failing ASSERT leaves this helper, not the
// test that called it.
void Set(IMAPIProp* object, std::vector<SPropValue> values) {
  LPSPropProblemArray problems = nullptr;
  ASSERT_EQ(object->SetProps(static_cast<ULONG>(values.size()), values.data(), &problems), S_OK);
  // SetProps can return S_OK and still reject single properties through this array, so null is
  // what shows that the whole set was taken.
  EXPECT_EQ(problems, nullptr);
  MAPIFreeBuffer(problems);
}

// The list and the property array are separate allocations because FreePadrlist frees each entry's
// array and then the list. One shared block would break that.
void AddRecipient(IMessage* m, const char* name, const char* address, LONG type) {
  LPVOID p = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(CbNewADRLIST(1), &p), S_OK);
  auto* list = static_cast<LPADRLIST>(p);
  list->cEntries = 1;
  ASSERT_EQ(MAPIAllocateBuffer(4 * sizeof(SPropValue), &p), S_OK);
  auto* v = static_cast<LPSPropValue>(p);
  v[0] = StringValue(PR_DISPLAY_NAME, name);
  v[1] = StringValue(PR_ADDRTYPE, "SMTP");
  v[2] = StringValue(PR_EMAIL_ADDRESS, address);
  v[3] = LongValue(PR_RECIPIENT_TYPE, type);
  // The count of 4 must match the values filled in above.
  list->aEntries[0] = ADRENTRY{0, 4, v};
  EXPECT_EQ(m->ModifyRecipients(MODRECIP_ADD, list), S_OK);
  FreePadrlist(list);
}

struct Fixture {
  ComPtr<IMessage> message = NewMessage();
  // Keeps the nested message open after construction, so tests can compare the decoded one with
  // it.
  ComPtr<IMessage> embedded;
  // 70000 bytes of i * 7, starting 00 07 0E. As 7 is odd, each run of 256 bytes contains every
  // byte value once. The length does not fit in 16 bits and lies above the threshold that
  // LargeValuesGoThroughStreams sets.
  std::string data;

  // Builds the envelope in dependency order: properties, recipients, a file attachment, then an
  // attachment holding a message. The arrays declared here are referenced by pointer from v, so
  // they must live until Set has run.
  Fixture() {
    SHORT shorts[] = {1, -2, 30000};
    LPSTR strings[] = {const_cast<LPSTR>("one"), const_cast<LPSTR>(""), const_cast<LPSTR>("three")};
    char16_t w1[] = u"zw\u00f6lf", w2[] = u"\u4e2d";
    LPWSTR wides[] = {w1, w2};
    // The second element is empty with a null pointer, to cover zero-length entries in a
    // multi-valued property.
    SBinary bins[] = {{3, reinterpret_cast<LPBYTE>(const_cast<char*>("abc"))}, {0, nullptr}};
    GUID guid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    std::vector<SPropValue> v;
    v.push_back(StringValue(PR_MESSAGE_CLASS, "ENVELOPE.IPM"));
    v.push_back(StringValue(PR_SUBJECT, "Quarterly figures"));
    v.push_back(StringValue(PR_BODY, "Dear all,\r\nsee attached.\r\n"));
    v.push_back(LongValue(PR_IMPORTANCE, IMPORTANCE_HIGH));
    v.push_back(LongValue(PR_PRIORITY, PRIO_URGENT));
    v.push_back(StringValue(PR_GATEWAY_ORIGINATOR_ADDRESS, "alice@example.com"));
    SPropValue t{};
    t.ulPropTag = PR_GATEWAY_ARRIVAL_TIME;
    t.Value.ft = FILETIME{0x11223344, 0x01D00000};
    v.push_back(t);
    t.ulPropTag = PR_CLIENT_SUBMIT_TIME;
    t.Value.ft = FILETIME{0x9A5C0000, 0x01D3A1B2};  // a whole second
    v.push_back(t);
    SPropValue p{};
    // Identifiers 0x6701 to 0x6708 carry one type each, so that a range of scalar and multi-valued
    // encodings is exercised in a single message.
    p.ulPropTag = PROP_TAG(PT_I2, 0x6701);
    p.Value.i = -5;
    v.push_back(p);
    // Clears the whole union, so that no bytes of the previous value remain next to a narrower one
    // such as the 16-bit boolean.
    p = {};
    p.ulPropTag = PR_READ_RECEIPT_REQUESTED;
    p.Value.b = 1;
    v.push_back(p);
    p = {};
    p.ulPropTag = PROP_TAG(PT_DOUBLE, 0x6702);
    p.Value.dbl = 3.25;
    v.push_back(p);
    p = {};
    p.ulPropTag = PROP_TAG(PT_I8, 0x6703);
    // Negative and wider than 32 bits, so losing or swapping a half would change it.
    p.Value.li.QuadPart = -1234567890123LL;
    v.push_back(p);
    p = {};
    p.ulPropTag = PROP_TAG(PT_CLSID, 0x6704);
    p.Value.lpguid = &guid;
    v.push_back(p);
    p = {};
    p.ulPropTag = PROP_TAG(PT_MV_I2, 0x6705);
    p.Value.MVi = {3, shorts};
    v.push_back(p);
    p = {};
    p.ulPropTag = PROP_TAG(PT_MV_STRING8, 0x6706);
    p.Value.MVszA = {3, strings};
    v.push_back(p);
    p = {};
    p.ulPropTag = PROP_TAG(PT_MV_UNICODE, 0x6707);
    p.Value.MVszW = {2, wides};
    v.push_back(p);
    p = {};
    p.ulPropTag = PROP_TAG(PT_MV_BINARY, 0x6708);
    p.Value.MVbin = {2, bins};
    v.push_back(p);
    char16_t topic[] = u"Zahlen f\u00fcr Q3";
    p = {};
    // Unicode text with a non-ASCII letter, next to the 8-bit subject and body: the two string
    // types have to survive side by side.
    p.ulPropTag = PROP_TAG(PT_UNICODE, 0x0070);
    p.Value.lpszW = topic;
    v.push_back(p);
    Set(message.get(), v);

    AddRecipient(message.get(), "Bob", "bob@example.com", MAPI_TO);
    AddRecipient(message.get(), "Carol", "carol@example.com", MAPI_CC);

    // A file attachment with every byte value, and one with a message.
    for (int i = 0; i < 70000; ++i) data.push_back(static_cast<char>(i * 7));
    ComPtr<IAttach> file;
    ULONG number = 0;
    EXPECT_EQ(message->CreateAttach(nullptr, 0, &number, file.put()), S_OK);
    Set(file.get(), {LongValue(PR_ATTACH_METHOD, ATTACH_BY_VALUE), StringValue(PR_ATTACH_FILENAME, "FIGURES.XLS"),
                     StringValue(PR_ATTACH_LONG_FILENAME, "figures for Q3.xls"), LongValue(PR_RENDERING_POSITION, 12),
                     BinaryValue(PR_ATTACH_DATA_BIN, data)});
    EXPECT_EQ(file->SaveChanges(0), S_OK);

    ComPtr<IAttach> content;
    EXPECT_EQ(message->CreateAttach(nullptr, 0, &number, content.put()), S_OK);
    // The method is set before PR_ATTACH_DATA_OBJ is opened, marking the attachment as one that
    // holds a message.
    Set(content.get(), {LongValue(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG), StringValue(PR_DISPLAY_NAME, "Content")});
    ComPtr<IUnknown> unknown;
    // MAPI_CREATE makes the nested message, since the attachment has none yet. EmbeddedMessage
    // opens an existing one with flags 0.
    EXPECT_EQ(content->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, unknown.put()),
              S_OK);
    EXPECT_EQ(unknown->QueryInterface(IID_IMessage, embedded.put_void()), S_OK);
    Set(embedded.get(), {StringValue(PR_MESSAGE_CLASS, "IPM.Note"), StringValue(PR_SUBJECT, "Inner"),
                         StringValue(PR_BODY, "inner text")});
    AddRecipient(embedded.get(), "Dave", "dave@example.com", MAPI_TO);
    ComPtr<IAttach> inner;
    EXPECT_EQ(embedded->CreateAttach(nullptr, 0, &number, inner.put()), S_OK);
    Set(inner.get(), {LongValue(PR_ATTACH_METHOD, ATTACH_BY_VALUE), StringValue(PR_ATTACH_FILENAME, "A.TXT"),
                      BinaryValue(PR_ATTACH_DATA_BIN, "inner attachment")});
    // Saved from the inside out: the nested attachment, then the message that holds it, then the
    // attachment that holds that message. A save commits an object into its parent, so the parent
    // has to be saved afterwards.
    EXPECT_EQ(inner->SaveChanges(0), S_OK);
    EXPECT_EQ(embedded->SaveChanges(0), S_OK);
    EXPECT_EQ(content->SaveChanges(0), S_OK);
  }
};

// Compares by position, so the order of recipients counts. Four columns are looked at; further
// ones may differ.
void ExpectRecipients(IMessage* expected, IMessage* actual) {
  auto want = Recipients(expected), got = Recipients(actual);
  ASSERT_EQ(got->cRows, want->cRows);
  for (ULONG i = 0; i < want->cRows; ++i)
    for (ULONG tag : {PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS, PR_RECIPIENT_TYPE})
      EXPECT_EQ(RowValue(got->aRow[i], tag), RowValue(want->aRow[i], tag));
}

// Returns null when the attachment holds no message that can be opened, so callers test the result
// before using it.
ComPtr<IMessage> EmbeddedMessage(IAttach* attach) {
  ComPtr<IUnknown> unknown;
  ComPtr<IMessage> m;
  EXPECT_EQ(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, unknown.put()), S_OK);
  if (unknown) {
    EXPECT_EQ(unknown->QueryInterface(IID_IMessage, m.put_void()), S_OK);
  }
  return m;
}

TEST(TnefRoundTrip, EnvelopeComesBackWhole) {
  Fixture f;
  // The listed tag is to be left out of the stream, and the test then expects it to be missing.
  std::string bytes = EncodeLikeTheKit(f.message.get(), {PR_GATEWAY_ARRIVAL_TIME});
  Decoded d = Decode(bytes);
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_TRUE(d.problems.empty());
  IMessage* m = d.message.get();

  EXPECT_FALSE(Value(m, PR_GATEWAY_ARRIVAL_TIME));
  EXPECT_EQ(Value(m, PR_GATEWAY_ORIGINATOR_ADDRESS), "alice@example.com");
  // Everything else is kept, values and types alike.
  std::vector<std::string> original = AllValues(f.message.get()), decoded = AllValues(m);
  for (const std::string& v : original) {
    // This prefix is a tag as Show prints it: identifier 0x665F, type 0x0040 (PT_SYSTIME). It
    // skips the arrival time, which was left out on encoding.
    if (v.rfind("665f0040", 0) == 0) continue;
    EXPECT_NE(std::find(decoded.begin(), decoded.end(), v), decoded.end()) << "missing " << v;
  }
  ExpectRecipients(f.message.get(), m);

  ASSERT_EQ(AttachmentCount(m), 2u);
  // The temporary attachments live until the end of the full expression, so the raw pointers stay
  // valid throughout the call.
  ExpectValuesKept(Attachment(f.message.get(), 0).get(), Attachment(m, 0).get());
  EXPECT_EQ(Value(Attachment(m, 0).get(), PR_ATTACH_DATA_BIN), f.data);
  ComPtr<IAttach> content = Attachment(m, 1);
  EXPECT_EQ(Value(content.get(), PR_ATTACH_METHOD), std::to_string(ATTACH_EMBEDDED_MSG));
  ComPtr<IMessage> inner = EmbeddedMessage(content.get());
  ASSERT_TRUE(inner);
  // The nested message gets the same checks as the outer one, so its properties, recipients and
  // attachment must all survive the second level.
  ExpectValuesKept(f.embedded.get(), inner.get());
  ExpectRecipients(f.embedded.get(), inner.get());
  ASSERT_EQ(AttachmentCount(inner.get()), 1u);
  EXPECT_EQ(Value(Attachment(inner.get(), 0).get(), PR_ATTACH_DATA_BIN), "inner attachment");
}

TEST(TnefRoundTrip, StreamCarriesLegacyAttributesForOtherReaders) {
  Fixture f;
  std::string bytes = EncodeLikeTheKit(f.message.get(), {});
  // attSubject, attBody and attAttachTitle with their data, as any TNEF
  // reader looks for them.
  EXPECT_NE(bytes.find(std::string("\x01\x04\x80\x01\x00\x12\x00\x00\x00Quarterly figures\0", 27)), std::string::npos);
  // An attribute starts with nine bytes: level, four of tag, four of length. Here 0x1A = 26 is 11
  // + 15 characters without a terminator, while the subject's 0x12 = 18 includes one.
  EXPECT_NE(bytes.find(std::string("\x01\x0C\x80\x02\x00\x1A\x00\x00\x00", 9) + "Dear all,\r\nsee attached.\r\n"),
            std::string::npos);
  // Level 2 marks an attachment attribute, and 0x0C = 12 counts the 11 characters and a zero. The
  // literal is split before FIGURES because F is a hex digit and would otherwise be taken into the
  // \x00 escape.
  EXPECT_NE(bytes.find(std::string("\x02\x10\x80\x01\x00\x0C\x00\x00\x00"
                                   "FIGURES.XLS\0",
                                   21)),
            std::string::npos);
  // The attachment data travels once, as attAttachData.
  EXPECT_NE(bytes.find(std::string("\x02\x0F\x80\x06\x00\x70\x11\x01\x00", 9) + f.data), std::string::npos);
  // Equal first and last positions mean a single occurrence. The preceding check is needed as
  // well, since two failed searches would also compare equal.
  EXPECT_EQ(bytes.find(f.data), bytes.rfind(f.data));
}

TEST(TnefRoundTrip, LargeValuesGoThroughStreams) {
  // With a store-like threshold the writer reads and the reader writes the
  // large values through streams on the properties.
  Fixture f;
  // The setting is shared by the whole process. The fixture is built before the change, so just
  // encoding and decoding run with the low limit, which the 70000-byte attachment exceeds.
  ULONG previous = zel::mapi::SetLargePropertyThreshold(1024);
  std::string bytes = EncodeLikeTheKit(f.message.get(), {});
  Decoded d = Decode(bytes);
  // Restored before the first ASSERT, because an early return would leave the low limit in place
  // for later tests.
  zel::mapi::SetLargePropertyThreshold(previous);
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_TRUE(d.problems.empty());
  EXPECT_EQ(Value(Attachment(d.message.get(), 0).get(), PR_ATTACH_DATA_BIN), f.data);
}

TEST(TnefSelection, IncludeOnlyTheListedTags) {
  Fixture f;
  ComPtr<IStream> stream;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("", stream.put()), S_OK);
  ComPtr<ITnef> tnef;
  // A writable array, because the stream name parameter is not a pointer to const.
  char name[] = "MAPIMAIL.DAT";
  ASSERT_EQ(OpenTnefStreamEx(nullptr, stream.get(), name, TNEF_ENCODE, f.message.get(), 1, nullptr, tnef.put()), S_OK);
  SizedSPropTagArray(2, tags) = {2, {PR_SUBJECT, PR_PRIORITY}};
  ASSERT_EQ(tnef->AddProps(TNEF_PROP_INCLUDE, 0, nullptr, LPSPropTagArrayOf(tags)), S_OK);
  // AddProps selects what goes in and Finish completes the stream, so the bytes are read after it.
  ASSERT_EQ(tnef->Finish(0, nullptr, nullptr), S_OK);
  Decoded d = Decode(zel::mapi::MemoryStreamBytes(stream.get()));
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_EQ(Value(d.message.get(), PR_SUBJECT), "Quarterly figures");
  EXPECT_EQ(Value(d.message.get(), PR_PRIORITY), "1");
  EXPECT_FALSE(Value(d.message.get(), PR_BODY));
  // The recipient and attachment tables are selected by tag like other properties; neither is in
  // the list.
  EXPECT_EQ(Recipients(d.message.get())->cRows, 0u);
  EXPECT_EQ(AttachmentCount(d.message.get()), 0u);
}

TEST(TnefSelection, MessageOnlyAndAttachmentsOnly) {
  Fixture f;
  auto encode = [&](ULONG flags, std::vector<ULONG> list) {
    ComPtr<IStream> stream;
    EXPECT_EQ(zel::mapi::CreateMemoryStream("", stream.put()), S_OK);
    ComPtr<ITnef> tnef;
    char name[] = "MAPIMAIL.DAT";
    EXPECT_EQ(OpenTnefStreamEx(nullptr, stream.get(), name, TNEF_ENCODE, f.message.get(), 1, nullptr, tnef.put()),
              S_OK);
    // A tag array is a count followed by the tags, all ULONG, so a vector can stand for it: one
    // tag gives {1, tag} and an empty list gives {0}.
    std::vector<ULONG> raw{static_cast<ULONG>(list.size())};
    raw.insert(raw.end(), list.begin(), list.end());
    EXPECT_EQ(tnef->AddProps(flags, 0, nullptr, reinterpret_cast<LPSPropTagArray>(raw.data())), S_OK);
    EXPECT_EQ(tnef->Finish(0, nullptr, nullptr), S_OK);
    return Decode(zel::mapi::MemoryStreamBytes(stream.get()));
  };
  // Excluding nothing would take everything; TNEF_PROP_MESSAGE_ONLY then leaves out both
  // attachments and recipients, even with TNEF_PROP_CONTAINED set.
  Decoded messageOnly = encode(TNEF_PROP_EXCLUDE | TNEF_PROP_CONTAINED | TNEF_PROP_MESSAGE_ONLY, {});
  ASSERT_EQ(messageOnly.hr, S_OK);
  EXPECT_EQ(Value(messageOnly.message.get(), PR_SUBJECT), "Quarterly figures");
  EXPECT_EQ(AttachmentCount(messageOnly.message.get()), 0u);
  EXPECT_EQ(Recipients(messageOnly.message.get())->cRows, 0u);

  Decoded attachmentsOnly = encode(TNEF_PROP_INCLUDE | TNEF_PROP_ATTACHMENTS_ONLY, {PR_ATTACH_LONG_FILENAME});
  ASSERT_EQ(attachmentsOnly.hr, S_OK);
  EXPECT_FALSE(Value(attachmentsOnly.message.get(), PR_SUBJECT));
  // Both attachments appear although just the first has a long file name: the list filters their
  // properties, not the attachments themselves.
  ASSERT_EQ(AttachmentCount(attachmentsOnly.message.get()), 2u);
  ComPtr<IAttach> a = Attachment(attachmentsOnly.message.get(), 0);
  EXPECT_EQ(Value(a.get(), PR_ATTACH_LONG_FILENAME), "figures for Q3.xls");
  EXPECT_FALSE(Value(a.get(), PR_ATTACH_DATA_BIN));
}

TEST(TnefSelection, ExtractLeavesOutTheListedTags) {
  Fixture f;
  std::string bytes = EncodeLikeTheKit(f.message.get(), {});
  // PR_MESSAGE_ATTACHMENTS stands for the whole attachment table, so excluding it drops both
  // attachments while the recipients stay.
  Decoded d = Decode(bytes, TNEF_PROP_EXCLUDE, {PR_SUBJECT, PR_MESSAGE_ATTACHMENTS});
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_FALSE(Value(d.message.get(), PR_SUBJECT));
  EXPECT_EQ(Value(d.message.get(), PR_PRIORITY), "1");
  EXPECT_EQ(AttachmentCount(d.message.get()), 0u);
  EXPECT_EQ(Recipients(d.message.get())->cRows, 2u);
}

TEST(TnefSelection, BadCallsAreRefused) {
  ComPtr<IMessage> m = NewMessage();
  ComPtr<IStream> stream;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("", stream.put()), S_OK);
  ComPtr<ITnef> tnef;
  EXPECT_EQ(OpenTnefStreamEx(nullptr, nullptr, nullptr, TNEF_ENCODE, m.get(), 1, nullptr, tnef.put()),
            MAPI_E_INVALID_PARAMETER);
  ASSERT_EQ(OpenTnefStreamEx(nullptr, stream.get(), nullptr, TNEF_ENCODE, m.get(), 1, nullptr, tnef.put()), S_OK);
  // Include and exclude contradict each other, and the next call includes without giving a list;
  // both are parameter errors.
  EXPECT_EQ(tnef->AddProps(TNEF_PROP_INCLUDE | TNEF_PROP_EXCLUDE, 0, nullptr, nullptr), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(tnef->AddProps(TNEF_PROP_INCLUDE, 0, nullptr, nullptr), MAPI_E_INVALID_PARAMETER);
  // The object was opened with TNEF_ENCODE, so extracting from it is unsupported, which is a
  // different answer from a bad parameter.
  EXPECT_EQ(tnef->ExtractProps(TNEF_PROP_EXCLUDE, nullptr, nullptr), MAPI_E_NO_SUPPORT);
  EXPECT_EQ(tnef->FinishComponent(0, 0, nullptr, nullptr, nullptr, nullptr), MAPI_E_NO_SUPPORT);
  ITnef* raw = nullptr;
  EXPECT_EQ(tnef->QueryInterface(IID_ITNEF, reinterpret_cast<void**>(&raw)), S_OK);
  // QueryInterface added a reference to the raw pointer, and no smart pointer owns it.
  raw->Release();
}

TEST(TnefTaggedBody, OpensTheBodyWithoutDiscardingIt) {
  Fixture f;
  Decoded d = Decode(EncodeLikeTheKit(f.message.get(), {}));
  ASSERT_EQ(d.hr, S_OK);
  // Decode() has opened the tagged body with flags 3 and released it.
  EXPECT_EQ(Value(d.message.get(), PR_BODY), "Dear all,\r\nsee attached.\r\n");
}

}  // namespace

namespace {

TEST(TnefPure, NoLegacyAttributesAndTheSameMessage) {
  Fixture f;
  ComPtr<IStream> stream;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("", stream.put()), S_OK);
  ComPtr<ITnef> tnef;
  // TNEF_PURE makes the writer carry values as MAPI properties instead of legacy attributes, which
  // the searches below confirm for two of them.
  ASSERT_EQ(OpenTnefStreamEx(nullptr, stream.get(), nullptr, TNEF_ENCODE | TNEF_PURE, f.message.get(), 9, nullptr,
                             tnef.put()),
            S_OK);
  SizedSPropTagArray(1, none) = {0, {0}};
  ASSERT_EQ(tnef->AddProps(TNEF_PROP_EXCLUDE | TNEF_PROP_CONTAINED, 0, nullptr, LPSPropTagArrayOf(none)), S_OK);
  ASSERT_EQ(tnef->Finish(0, nullptr, nullptr), S_OK);
  std::string bytes = zel::mapi::MemoryStreamBytes(stream.get());
  // Searches for level and tag without the length, so an attribute of whatever size would be
  // found.
  EXPECT_EQ(bytes.find(std::string("\x01\x04\x80\x01\x00", 5)), std::string::npos);  // attSubject
  EXPECT_EQ(bytes.find(std::string("\x02\x0F\x80\x06\x00", 5)), std::string::npos);  // attAttachData
  Decoded d = Decode(bytes);
  ASSERT_EQ(d.hr, S_OK);
  // Nothing was excluded this time, so the arrival time that EnvelopeComesBackWhole skips must
  // come back too.
  ExpectValuesKept(f.message.get(), d.message.get());
  ExpectValuesKept(Attachment(f.message.get(), 0).get(), Attachment(d.message.get(), 0).get());
}

}  // namespace
