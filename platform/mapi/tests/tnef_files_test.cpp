// Conformance: the TNEF reader decodes TNEF streams real clients and
// servers wrote, and what it puts into the message is what the files hold.
// Expected values were read out of the files' bytes.
#include <gtest/gtest.h>

#include "platform/mapi/tests/tnef_test_util.h"

namespace {

using namespace tnef_test;

constexpr ULONG PR_HTML = PROP_TAG(PT_BINARY, 0x1013);
// The type half of a tag takes part in the lookup: UnicodeProperties expects the 8-bit PR_SUBJECT
// to be absent from a message whose subject was stored as UTF-16. The _W tags therefore have to be
// asked for separately.
constexpr ULONG PR_SUBJECT_W = PROP_TAG(PT_UNICODE, 0x0037);
constexpr ULONG PR_SENDER_NAME_W = PROP_TAG(PT_UNICODE, 0x0C1A);
constexpr ULONG PR_ATTACH_LONG_FILENAME_W = PROP_TAG(PT_UNICODE, 0x3707);
constexpr ULONG PR_MV_0x1205 = PROP_TAG(PT_MV_I2, 0x1205);

// An empty title or longName skips that comparison, while size, leading bytes and method are
// compared for each attachment in the table.
struct AttachmentCase {
  std::string title;     // attAttachTitle, as PR_ATTACH_FILENAME; empty: not checked
  std::string longName;  // PR_ATTACH_LONG_FILENAME, empty: not checked
  size_t dataSize;       // attAttachData, as PR_ATTACH_DATA_BIN
  // A prefix, not the full data: its own length decides how many bytes are compared, four for
  // "\xff\xd8\xff\xe0". It is built from a plain literal, so it ends before the first zero byte.
  std::string dataStart;
  long method;
};

struct FileCase {
  const char* file;
  // Must match the encoding of subject: PR_SUBJECT_W goes with a Utf16() string, PR_SUBJECT with
  // 8-bit text. When subject is empty the tag is not used.
  ULONG subjectTag;
  std::string subject;
  std::string messageClass;  // PR_MESSAGE_CLASS (8-bit), empty: not checked
  // Unlike the empty strings, zero here is a claim that gets tested: the property must then be
  // missing.
  size_t rtfSize;            // PR_RTF_COMPRESSED, 0: absent
  // Rows are matched by position and their number is compared too, so an empty list states that
  // the message has no attachments.
  std::vector<AttachmentCase> attachments;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FileCase. Failures then show the file name instead of a dump of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.file; }

// A function-local static is built on first use, so the table does not depend on the
// initialization order of other globals.
const std::vector<FileCase>& Cases() {
  static const std::vector<FileCase> cases = {
      {"body.tnef", PR_SUBJECT_W, Utf16("Bill of Rights"), "", 0, {}},
      {"rtf.tnef", PR_SUBJECT, "", "IPM.Note", 409, {}},
      {"one-file.tnef",
       PR_SUBJECT,
       "one-file",
       "IPM.Note",
       0,
       {{"AUTHORS", "AUTHORS", 244, "\n        ", ATTACH_BY_VALUE}}},
      {"two-files.tnef",
       PR_SUBJECT,
       "two files",
       "IPM.Note",
       0,
       {{"AUTHORS", "AUTHORS", 244, "\n        ", ATTACH_BY_VALUE},
        {"README", "README", 893, "\n        ", ATTACH_BY_VALUE}}},
      {"long-filename.tnef",
       PR_SUBJECT,
       "RE: license file",
       "IPM.Note",
       670,
       {{"ALLPRO~1.DAT", "allproductsmar2000.dat", 279, "\r\nFEATURE QARun_Develope", ATTACH_BY_VALUE}}},
      {"multi-value-attribute.tnef",
       PR_SUBJECT,
       "",
       "IPM.Note.Microsoft.Voicemail.UM.CA",
       798,
       {{"208225~1.mp3", "208225__5_seconds__Voice_Mail.mp3", 10656, "\xff\xf3\x28\xc0", ATTACH_BY_VALUE}}},
      {"umlaut.tnef",
       PR_SUBJECT,
       "",
       "IPM.Note",
       1831,
       {{"TBZPAR~1.JPG", "TBZ PARIV GmbH.jpg", 44764, "\xff\xd8\xff\xe0", ATTACH_BY_VALUE},
        {"image003.jpg", "image003.jpg", 1001, "\xff\xd8\xff\xe0", ATTACH_BY_VALUE},
        {"UMLAUT~1.TXT", "UmlautAnhang-\xe4\xfc\xf6.txt", 14, "TEST \xe4\xf6\xfc +-*/~", ATTACH_BY_VALUE}}},
      {"unicode-mapi-attr.tnef",
       PR_SUBJECT_W,
       Utf16("example"),
       "",
       0,
       {{"", "", 1024, "\x84\x7c\x0e\x7a", ATTACH_BY_VALUE}}},
      {"garbage-at-end.tnef", PR_SUBJECT, "", "Report.IPM.Note.IPNRN", 0, {}},
  };
  return cases;
}

class TnefFiles : public ::testing::TestWithParam<FileCase> {
 protected:
  // Being in SetUp, the check for the test data comes before the parameterized body. The plain
  // TEST functions that read files have to invoke it themselves.
  void SetUp() override { ZEL_NEED_TESTDATA(); }
};

TEST_P(TnefFiles, DecodesWhatTheFileHolds) {
  const FileCase& c = GetParam();
  std::string bytes = ReadTestFile(c.file);
  // Stops here on an empty read, so that a file problem is not reported as a decoding failure.
  ASSERT_FALSE(bytes.empty()) << c.file;
  Decoded d = Decode(bytes);
  ASSERT_EQ(d.hr, S_OK) << c.file;
  IMessage* m = d.message.get();

  if (!c.subject.empty()) {
    EXPECT_EQ(Value(m, c.subjectTag), c.subject);
  }
  if (!c.messageClass.empty()) {
    EXPECT_EQ(Value(m, PR_MESSAGE_CLASS), c.messageClass);
  }
  // Fetched before the branch because both outcomes are tested: a given size demands the property,
  // zero demands its absence.
  auto rtf = Value(m, PR_RTF_COMPRESSED);
  if (c.rtfSize) {
    ASSERT_TRUE(rtf);
    EXPECT_EQ(rtf->size(), c.rtfSize);
    // Compressed RTF starts with two 4-byte sizes, which puts the compression signature at offset
    // 8.
    EXPECT_EQ(rtf->substr(8, 4), "LZFu");
  } else {
    EXPECT_FALSE(rtf);
  }

  // Fatal on a mismatch, because the loop below indexes the message's attachments by the rows of
  // the table.
  ASSERT_EQ(AttachmentCount(m), c.attachments.size());
  for (size_t i = 0; i < c.attachments.size(); ++i) {
    const AttachmentCase& a = c.attachments[i];
    ComPtr<IAttach> attach = Attachment(m, static_cast<ULONG>(i));
    ASSERT_TRUE(attach);
    if (!a.title.empty()) {
      EXPECT_EQ(Value(attach.get(), PR_ATTACH_FILENAME), a.title);
    }
    if (!a.longName.empty()) {
      EXPECT_EQ(Value(attach.get(), PR_ATTACH_LONG_FILENAME), a.longName);
    }
    auto data = Value(attach.get(), PR_ATTACH_DATA_BIN);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), a.dataSize);
    // substr from position 0 does not throw on short data; it yields fewer bytes, and the
    // comparison fails in the ordinary way.
    EXPECT_EQ(data->substr(0, a.dataStart.size()), a.dataStart);
    EXPECT_EQ(Value(attach.get(), PR_ATTACH_METHOD), std::to_string(a.method));
  }
  // The reader took the whole stream (garbage-at-end.tnef: all but its
  // trailing line feed).
  EXPECT_EQ(d.streamPosition, c.file == std::string("garbage-at-end.tnef") ? bytes.size() - 1 : bytes.size());
}

// Test names may hold only letters, digits and underscores, so "one-file.tnef" becomes
// "one_file_tnef". Two file names that differ just in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(RealFiles, TnefFiles, ::testing::ValuesIn(Cases()), [](const auto& info) {
  std::string name = info.param.file;
  std::string out;
  // isalnum is undefined for negative values, which a plain char may have, hence the cast.
  for (char ch : name) out.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
  return out;
});

TEST(TnefFileDetails, BodyTnefRecipientAndHtmlBody) {
  ZEL_NEED_TESTDATA();
  Decoded d = Decode(ReadTestFile("body.tnef"));
  ASSERT_EQ(d.hr, S_OK);
  auto html = Value(d.message.get(), PR_HTML);
  ASSERT_TRUE(html);
  EXPECT_EQ(html->size(), 5358u);
  EXPECT_EQ(html->substr(0, 14), "<!DOCTYPE HTML");
  // The class is stored as Unicode in this file. The table compares the 8-bit tag, so its row
  // leaves the class empty and the check is made here.
  EXPECT_EQ(Value(d.message.get(), PR_MESSAGE_CLASS_W), Utf16("IPM.Note"));
  // attPriority 2 (normal) and no PR_IMPORTANCE among the MAPI properties.
  EXPECT_EQ(Value(d.message.get(), PR_IMPORTANCE), std::to_string(IMPORTANCE_NORMAL));

  auto rows = Recipients(d.message.get());
  // Must be fatal, since the lines below read aRow[0].
  ASSERT_EQ(rows->cRows, 1u);
  EXPECT_EQ(RowValue(rows->aRow[0], PR_DISPLAY_NAME_W), Utf16("3kuser2"));
  EXPECT_EQ(RowValue(rows->aRow[0], PROP_TAG(PT_UNICODE, 0x3002)), Utf16("EX"));
  EXPECT_EQ(RowValue(rows->aRow[0], PR_RECIPIENT_TYPE), std::to_string(MAPI_TO));
  // PR_SEND_RICH_INFO is stored with garbage in its padding (00 00 F9 3F).
  EXPECT_EQ(RowValue(rows->aRow[0], PR_SEND_RICH_INFO), "0");
}

TEST(TnefFileDetails, RtfTnefPriorityAndSender) {
  ZEL_NEED_TESTDATA();
  Decoded d = Decode(ReadTestFile("rtf.tnef"));
  ASSERT_EQ(d.hr, S_OK);
  auto rtf = Value(d.message.get(), PR_RTF_COMPRESSED);
  ASSERT_TRUE(rtf);
  // The first size, 0x195 = 405, counts the bytes after itself: 405 + 4 = 409, the size given in
  // the table. The second, 0x251 = 593, is the uncompressed length. The explicit 8 keeps the zero
  // bytes in the string.
  EXPECT_EQ(rtf->substr(0, 8), std::string("\x95\x01\x00\x00\x51\x02\x00\x00", 8));
  // attPriority 1 is high importance; PR_PRIORITY comes from the MAPI list.
  EXPECT_EQ(Value(d.message.get(), PR_IMPORTANCE), std::to_string(IMPORTANCE_HIGH));
  // Urgent priority is 1 while high importance is 2, so mixing up the two properties would show.
  EXPECT_EQ(Value(d.message.get(), PR_PRIORITY), "1");
  EXPECT_EQ(Value(d.message.get(), PR_RECEIVED_BY_EMAIL_ADDRESS), "mark.simpson@numega.com");
}

TEST(TnefFileDetails, MultiValuedProperty) {
  ZEL_NEED_TESTDATA();
  Decoded d = Decode(ReadTestFile("multi-value-attribute.tnef"));
  ASSERT_EQ(d.hr, S_OK);
  LPSPropValue v = nullptr;
  // Reads the raw property instead of using Value, so that the element count and the array can be
  // inspected directly.
  ASSERT_EQ(HrGetOneProp(d.message.get(), PR_MV_0x1205, &v), S_OK);
  // Holds the returned allocation, so it is released even when a later ASSERT leaves the test
  // early.
  zel::mapi::MapiBuffer<SPropValue> owner(v);
  ASSERT_EQ(v->Value.MVi.cValues, 1u);
  EXPECT_EQ(v->Value.MVi.lpi[0], 60);
  // The in-memory message keeps no named properties: the file's named
  // properties are reported, not stored under made-up identifiers.
  EXPECT_FALSE(d.problems.empty());
  // Identifiers from 0x8000 up are MAPI's named range, so a problem with an ordinary property
  // fails here. An empty list would pass this loop unnoticed, hence the check before it.
  for (const STnefProblem& p : d.problems) EXPECT_GE(PROP_ID(p.ulPropTag), 0x8000u);
}

TEST(TnefFileDetails, UnicodeProperties) {
  ZEL_NEED_TESTDATA();
  Decoded d = Decode(ReadTestFile("unicode-mapi-attr.tnef"));
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_EQ(Value(d.message.get(), PR_SENDER_NAME_W), Utf16("Administrator"));
  // The legacy attSubject "example" does not displace the UTF-16 subject.
  EXPECT_FALSE(Value(d.message.get(), PR_SUBJECT));
  ComPtr<IAttach> a = Attachment(d.message.get(), 0);
  ASSERT_TRUE(a);
  EXPECT_EQ(Value(a.get(), PR_ATTACH_LONG_FILENAME_W), Utf16("example.dat"));
  // attAttachTitle gives way to the file's PR_ATTACH_FILENAME_W.
  EXPECT_EQ(Value(a.get(), PROP_TAG(PT_UNICODE, 0x3704)), Utf16("example.dat"));
  // Same identifier as the tag above, 0x3704, but with the 8-bit type. This is why the table
  // leaves the title of this file empty.
  EXPECT_FALSE(Value(a.get(), PR_ATTACH_FILENAME));
}

TEST(TnefFileDetails, OleObjectInMapiObjectTnef) {
  ZEL_NEED_TESTDATA();
  std::string bytes = ReadTestFile("MAPI_OBJECT.tnef");
  Decoded d = Decode(bytes);
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_EQ(Value(d.message.get(), PR_SUBJECT), "OCTOBER DISCOUNTED PRICE LIST");
  ASSERT_EQ(AttachmentCount(d.message.get()), 1u);
  ComPtr<IAttach> a = Attachment(d.message.get(), 0);
  EXPECT_EQ(Value(a.get(), PR_ATTACH_METHOD), std::to_string(ATTACH_OLE));
  EXPECT_EQ(Value(a.get(), PR_ATTACH_FILENAME), "Untitled_Attachment");
  EXPECT_EQ(Value(a.get(), PR_RENDERING_POSITION), std::to_string(0x152));
  // PR_ATTACH_DATA_OBJ: 628240 bytes, the 16-byte IID_IStorage and then
  // the compound file.
  auto data = Value(a.get(), PR_ATTACH_DATA_BIN);
  ASSERT_TRUE(data);
  // 628224 bytes remain once the interface identifier is taken off.
  EXPECT_EQ(data->size(), 628240u - 16u);
  // The compound file signature at offset 0 shows that the identifier was removed from the front
  // and not cut from the end.
  EXPECT_EQ(data->substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

TEST(TnefFileDetails, ReadReceiptWithTrailingByte) {
  ZEL_NEED_TESTDATA();
  Decoded d = Decode(ReadTestFile("garbage-at-end.tnef"));
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_EQ(Value(d.message.get(), PR_ORIGINAL_SUBJECT), "Test with lots of addresses");
  EXPECT_EQ(Value(d.message.get(), PR_REPORT_TEXT), "Message was read on:");
}

TEST(TnefFileDetails, ExtractOnlyTheRtf) {
  ZEL_NEED_TESTDATA();
  // Reports and notices take only PR_RTF_COMPRESSED (flags 1).
  Decoded d = Decode(ReadTestFile("rtf.tnef"), TNEF_PROP_INCLUDE, {PR_RTF_COMPRESSED});
  ASSERT_EQ(d.hr, S_OK);
  EXPECT_TRUE(Value(d.message.get(), PR_RTF_COMPRESSED));
  EXPECT_FALSE(Value(d.message.get(), PR_SUBJECT));
  // RtfTnefPriorityAndSender reads this property from the same file, so its absence here is the
  // work of the include list.
  EXPECT_FALSE(Value(d.message.get(), PR_PRIORITY));
  EXPECT_EQ(Recipients(d.message.get())->cRows, 0u);
}

}  // namespace
