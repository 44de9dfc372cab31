// zelmta's message descriptions: what a description file says, and what
// it may not.
#include "platform/tools/mta_description.h"

#include <gtest/gtest.h>

namespace {

using namespace zel::tools;

// Feeds description texts to ParseMessageDescription and checks the parsed fields or the exact
// error sentence. The first test runs one text through most of the header forms and compares the
// result field by field. The second runs a table of bad texts, then two inputs built to exceed the
// size limits. No files or tools are involved: attachment names are parsed, not opened.
TEST(MtaDescription, HeadersAddressesAndBody) {
  MessageDescription d;
  std::string error;
  // The text mixes CR LF with bare LF, and "from", "To" and "CC" differ in case; the parser has to
  // accept all of these.
  ASSERT_TRUE(
      ParseMessageDescription("# a comment\r\n"
                              "from: ASMITH\r\n"
                              "To: \"Smith, Bob\" <ZEL:bob@switch>, ZEL:carol@switch\n"
                              "CC: Bob Jones\n"
                              "Bcc: X400 : c=US;s=Dan\n"
                              "Subject:  Figures: Q3 \n"
                              "Attach: a.txt, \"b, c.txt\"\n"
                              "Attach: d.bin\n"
                              "Importance: HIGH\n"
                              "Class: IPM.Note.Custom\n"
                              "\n"
                              "line one\nline two\r\nlast",
                              &d, &error))
      << error;
  EXPECT_TRUE(d.hasFrom);
  // An address without a colon has no type, which is how a mailbox of the site is told from an
  // outside address.
  EXPECT_EQ(d.from.type, "");
  EXPECT_EQ(d.from.address, "ASMITH");
  // Three header lines give four recipients. The comma inside the quoted name does not split the
  // list; the one after ">" does.
  ASSERT_EQ(d.recipients.size(), 4u);
  struct Want {
    RecipientKind kind;
    const char *name, *type, *address;
  } want[] = {{RecipientKind::kTo, "Smith, Bob", "ZEL", "bob@switch"},
              {RecipientKind::kTo, "", "ZEL", "carol@switch"},
              {RecipientKind::kCc, "", "", "Bob Jones"},
              {RecipientKind::kBcc, "", "X400", "c=US;s=Dan"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.recipients[i].kind, want[i].kind) << i;
    EXPECT_EQ(d.recipients[i].address.displayName, want[i].name) << i;
    EXPECT_EQ(d.recipients[i].address.type, want[i].type) << i;
    EXPECT_EQ(d.recipients[i].address.address, want[i].address) << i;
  }
  // The line is split at its first colon, so the value keeps its own, and the blanks around it go.
  EXPECT_EQ(d.subject, "Figures: Q3");
  // Repeated Attach lines add up in order, whereas a second Subject is an error.
  EXPECT_EQ(d.attachments, (std::vector<std::string>{"a.txt", "b, c.txt", "d.bin"}));
  EXPECT_EQ(d.importance, 2);
  EXPECT_EQ(d.messageClass, "IPM.Note.Custom");
  // The text does not set this class, so the value is the default.
  EXPECT_EQ(d.envelopeClass, "ENVELOPE.IPM");
  // Bare LF in the body becomes CR LF, and no line end is added after the last line.
  EXPECT_EQ(d.body, "line one\r\nline two\r\nlast");
}

TEST(MtaDescription, RefusalsNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"To: ZEL:a\nno colon here\n", "line 2 is not a header"},
      {"Frobnicate: x\n", "line 1: unknown header \"Frobnicate\""},
      {"Subject: a\nSubject: b\n", "line 2: \"Subject\" is given twice"},
      {"To: ZEL:a,,ZEL:b\n", "line 1: an address is empty"},
      {"To: ZEL:\n", "line 1: address \"ZEL:\" lacks its type or address"},
      {"To: Bob <ZEL:b\n", "line 1: \"Bob <ZEL:b\" does not end its address with \">\""},
      {"To: Bob ZEL:b>\n", "line 1: \"Bob ZEL:b>\" has a lone \">\""},
      {"Subject: a\x01z\n", "line 1: \"Subject\" holds a control character"},
      {"Importance: urgent\n", "line 1: importance is low, normal or high"},
      {"Class: IPM Note\n", "line 1: \"Class\" is not a message class"},
      {"Attach: \n", "line 1: an attachment's file name is empty"},
      {"Bad Name: x\n", "line 1 is not a header"},
  };
  for (const Case& c : cases) {
    MessageDescription d;
    std::string error;
    EXPECT_FALSE(ParseMessageDescription(c.text, &d, &error)) << c.text;
    // The whole sentence is compared, so a change of wording in the parser shows up here.
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::string many = "To:";
  // The bound is inclusive, which makes one address more than kMaxRecipients.
  for (size_t i = 0; i <= kMaxRecipients; ++i) many += " ZEL:r" + std::to_string(i) + ",";
  // The last comma becomes the line end; left in place it would leave an empty address, a
  // different error.
  many.back() = '\n';
  MessageDescription d;
  std::string error;
  EXPECT_FALSE(ParseMessageDescription(many, &d, &error));
  EXPECT_EQ(error, "line 1: too many recipients");
  EXPECT_FALSE(ParseMessageDescription(std::string(kMaxDescription + 1, 'x'), &d, &error));
}

}  // namespace
