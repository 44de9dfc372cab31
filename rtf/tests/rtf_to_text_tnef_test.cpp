// The RTF-to-text reader on the compressed RTF bodies of real TNEF files
// (found in the file's bytes by their header, tnef_rtf_blob.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rtf/tests/rtf_test_support.h"
#include "rtf/tests/tnef_rtf_blob.h"
#include "testsupport/testdata.h"

using namespace rtftest;

namespace {

// Loads the named file, cuts the compressed RTF out of it and converts it in code page 1252, the
// default of Options. The checks do not stop the function, because it returns a value and ASSERT
// would not compile here; an empty blob therefore goes on to Convert and fails there as well.
// count must be the number of elements behind positions.
std::string TnefText(const char* name, LONG* positions = nullptr, ULONG count = 0) {
  const std::string file = ReadWholeFile(zel::testdata::File(std::string("tnef/") + name));
  EXPECT_FALSE(file.empty()) << name;
  const std::string blob = FindCompressedRtf(file);
  EXPECT_FALSE(blob.empty()) << name;
  const Text t = Convert(blob, {.positionCount = count, .positions = positions});
  EXPECT_EQ(t.hr, S_OK) << name;
  // Any value of the variable turns the printout on, even an empty one, since only its presence is
  // tested.
  if (std::getenv("ZEL_SHOW_TEXT")) std::printf("== %s\n%s\n==\n", name, t.bytes.c_str());
  return t.bytes;
}

}  // namespace

TEST(RtfToTextTnef, PlainRtfBody) {
  ZEL_NEED_TESTDATA();
  // Blank lines at the start and end and the blank before a line end are part of the expected
  // text, so the reader must not trim anything. "\\hge" is a single backslash in the output.
  EXPECT_EQ(TnefText("rtf.tnef"),
            "\r\n"
            "aafgag'alga'kgk\r\n"
            "\r\n"
            "agka;kgag\r\n"
            "\r\n"
            "\r\n"
            "af;kafkk'g\r\n"
            "ahakg'akgq[arja'kmba'hgmpgkjaqpgbmdvb\r\n"
            "ad\r\n"
            "\\hge\r\n"
            "rgtad\r\n"
            "adfhadhadhb\r\n"
            "-- Greg\r\n"
            "Greg Allen\r\n"
            "Senior Engineer/QADirector Team\r\n"
            "Compuware Corporation\r\n"
            "gallen@numega.com\r\n"
            "978-287-4494 (Office)\r\n"
            "978-318-6939 (Fax) \r\n"
            "\r\n");
}

TEST(RtfToTextTnef, ForwardedMessage) {
  ZEL_NEED_TESTDATA();
  // The first paragraph is one long line: breaks come only from the RTF's own marks, never from
  // wrapping. Runs of blanks are kept as they are, which preserves the columns of the signature.
  EXPECT_EQ(TnefText("long-filename.tnef"),
            "I've attached a temp. license for QARun 4.7.  Do you need something more permanent?  If so, give me "
            "your host id and host name of the machine you want to put it on and indicate whether you want a single "
            "user perm. license or a concurrent user perm. license.\r\n"
            "\r\n"
            "Heather\r\n"
            "\r\n"
            "\r\n"
            "-----Original Message-----\r\n"
            "From: Mark Simpson [mailto:msimpson@numega.com]\r\n"
            "Sent: Wednesday, November 17, 1999 2:57 PM\r\n"
            "To: Heather_Phillips@compuware.com\r\n"
            "Subject: license file\r\n"
            "\r\n"
            "\r\n"
            "\r\n"
            "Who should i talk to about getting a valid license for qarun 4.7?  I need\r\n"
            "to install it and cannot.\r\n"
            "\r\n"
            "-- \r\n"
            "Mark Simpson                                                 Software Engineer\r\n"
            "Compuware Corporation                                      msimpson@numega.com\r\n");
}

TEST(RtfToTextTnef, HtmlEncapsulatedBodies) {
  ZEL_NEED_TESTDATA();
  // The HTML tags are starred destinations; a HYPERLINK field shows its result.
  EXPECT_EQ(TnefText("multi-value-attribute.tnef"),
            "You received a voice mail from Curie Conf Room at 208225.\r\n\r\n");
  // The umlauts are single bytes of code page 1252. A0, the no-break space, stays A0 and is not
  // replaced by a plain blank, so the seemingly empty lines hold one character each.
  EXPECT_EQ(TnefText("umlaut.tnef"),
            "TEST \xE4\xF6\xFC +-*/~\r\n\r\n"
            "\xA0\r\n\r\n"
            "cid:image003.jpg@01D2EE6A.85652C70\r\n\r\n"
            "\xA0\r\n\r\n"
            "\xA0\r\n\r\n"
            "\xA0\r\n\r\n");
}

TEST(RtfToTextTnef, AttachmentPlaceholderAndDoubleByteFont) {
  ZEL_NEED_TESTDATA();
  // Both slots start at 0 and are open, so the -1 expected in the first must have been written by
  // the reader.
  LONG positions[2] = {0, 0};
  const std::string text = TnefText("MAPI_OBJECT.tnef", positions, 2);
  const std::string expected =
      "Attached is the updated October Discounted Price List of refurbished HP products available to staff "
      "members.\r\n"
      "As these items are highly sought after, please be quick if you really want the product.\r\n"
      "Please contact either Cherie or Claudio on (03) 9848 8110 or email <mailto:cspencer@leading.com.au> or "
      "<mailto:cmaio@leading.com.au>.\r\n"
      "\r\n"
      "\r\n"
      " \r\n"
      "\r\n";
  EXPECT_EQ(text, expected);
  // One placeholder, at the blank that stands for the attachment; it pairs
  // with the last slot.
  EXPECT_EQ(positions[0], -1);
  // The text ends in a blank and two CR LF pairs, 1 + 4 = 5 bytes, so size - 5 is the index of
  // that blank. Byte index and character position agree because the text is single-byte and CR LF
  // counts as two.
  EXPECT_EQ(positions[1], static_cast<LONG>(expected.size() - 5));
}
