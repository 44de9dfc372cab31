// CRtfToTextReader: text out of stored and compressed RTF, fonts and code
// pages, symbol fonts, fields, attachment positions, the fingerprint, and
// refusal of malformed input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mapi/buffer.h"
#include "rtf/tests/rtf_test_support.h"

using namespace rtftest;

namespace {

// "{\rtf1\ansi Hi\par}": a reference to "{\rtf1\ansi" at 0 in the preloaded
// dictionary, literals " Hi", a reference to "\par" at 170, a literal "}",
// the end reference at write position 226.
const std::string kHiCompressed =
    Hex("17 00 00 00  13 00 00 00  4C 5A 46 75  0F 8C EC E0"
        "51  00 09  20  48  69  0A A2  7D  0E 20");

}  // namespace

// The blank after \ansi only ends the control word and gives no text, while \par becomes CR LF.
// Stored data follows the header uncompressed, so this case exercises the parser without any token
// decoding.
TEST(RtfToText, StoredDocument) {
  const Text t = Convert(Mela("{\\rtf1\\ansi Hello\\par World}"));
  EXPECT_EQ(t.hr, S_OK);
  EXPECT_EQ(t.bytes, "Hello\r\nWorld");
}

// Control byte 51 has bits 0, 4 and 6 set, counted from the lowest, so the first, fifth and
// seventh tokens are two-byte references and the rest literals. 00 09 is position 0 with length 9
// + 2 = 11; 0A A2 is position 0xAA = 170 with length 2 + 2 = 4. The document has 19 (0x13)
// characters, so the end reference 0E 20 names position 207 + 19 = 226 = 0xE2.
TEST(RtfToText, CompressedDocument) {
  const Text t = Convert(kHiCompressed);
  EXPECT_EQ(t.hr, S_OK);
  EXPECT_EQ(t.bytes, "Hi\r\n");
}

// Output starts at position 207, so the 11 dictionary bytes fill 207 to 217, the blank goes to 218
// and the "a" to 219. 0D B3 is position 0xDB = 219 with length 3 + 2 = 5, though only one byte has
// been written from there on. The copy has to go byte by byte and read what it has just written; a
// block copy would pick up old dictionary content.
TEST(RtfToText, ReferenceOverlappingItsOwnOutput) {
  // "{\rtf1\ansi", " ", "a", then 5 bytes copied from the "a" just written.
  const std::string blob =
      Hex("16 00 00 00  13 00 00 00  4C 5A 46 75  D2 05 81 AE"
          "29  00 09  20  61  0D B3  7D  0E 20");
  const Text t = Convert(blob);
  EXPECT_EQ(t.hr, S_OK);
  EXPECT_EQ(t.bytes, "aaaaaa");
}

TEST(RtfToText, DataAfterTheLastBraceIsCoveredByTheCrc) {
  // "{\rtf1\ansi Hi\par}xyz": the CRC covers the bytes after the brace too.
  std::string blob =
      Hex("1B 00 00 00  16 00 00 00  4C 5A 46 75  46 CD 89 C6"
          "11  00 09  20  48  69  0A A2  7D  78  79"
          "02  7A  0E 50");
  Text t = Convert(blob);
  EXPECT_EQ(t.hr, S_OK);
  EXPECT_EQ(t.bytes, "Hi\r\n");
  // The last two bytes are the end reference, so size - 3 is the final literal. Changing a literal
  // leaves the tokens and lengths as they were and lies outside the document's text, so only the
  // CRC can reveal it.
  blob[blob.size() - 3] = 'q';  // the "z" after the document
  t = Convert(blob);
  EXPECT_EQ(t.hr, MAPI_E_CORRUPT_DATA);
}

// The document itself is well formed, so the nonzero CRC field alone causes the refusal. Convert
// folds open and read errors into one hr, so this test does not fix which of the two calls reports
// it.
TEST(RtfToText, StoredDocumentWithCrcFieldEndsCorrupt) {
  const Text t = Convert(Mela("{\\rtf1 Hello}", 0x12345678));
  EXPECT_EQ(t.hr, MAPI_E_CORRUPT_DATA);
}

TEST(RtfToText, ControlWordsSymbolsAndDestinations) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  const Case cases[] = {
      {"{\\rtf1 a\\tab b\\cell c\\line d\\row e}", "a\tb\tc\r\nd\r\ne"},
      {"{\\rtf1 \\bullet\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote}", "*--''\"\""},
      {"{\\rtf1 \\{\\}\\\\\\~\\-\\_\\|\\:x}", "{}\\ -_|:x"},
      {"{\\rtf1 \\'41\\'e9\\'Fc\\'zz}", "A\xE9\xFC\x53"},
      {"{\\rtf1 a\\'4}b}", "ab"},  // a broken escape drops the byte that broke it
      {"{\\rtf1 \\'a9 \\'ae\\'99\\'85}", "(c) (r)(tm)..."},
      {"{\\rtf1 \\u8226?x}", "?x"},
      {"{\\rtf1 a\\\r\nb}", "a\r\nb"},
      {"{\\rtf1\r\na\r\nb\nc}", "abc"},
      {"{\\rtf1 {\\info{\\title T}}{\\stylesheet{\\s1 S;}}{\\colortbl;\\red1;}x}", "x"},
      {"{\\rtf1 {\\header H}{\\footer F}{\\headerf H}{\\footerf F}{\\pntxta .}{\\pntxtb .}y}", "y"},
      {"{\\rtf1 {\\*\\bkmkstart b}{\\*\\bkmkend b}{\\*\\generator G;}z}", "z"},
      {"{\\rtf1 {\\pict\\bin4 }{\\}}z}", "z"},  // \bin data holds braces unread
      {"{\\rtf1 \\bin3 {}}ok}", "ok"},
      {"{\\rtf1 \\unknownword123 kept}", "kept"},
      {"{\\rtf1 \\par-x}", "\r\nx"},
      {"{\\rtf1 \\abcdefghijklmnopqrstuvwxyzabcdefghijklmnop1234567890123456789 v}", "v"},
      {"before{\\rtf1 in}", "in"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed RTF
  // tells which row it was.
  for (const auto& c : cases) {
    const Text t = Convert(Mela(c.rtf));
    EXPECT_EQ(t.hr, S_OK) << c.rtf;
    EXPECT_EQ(t.bytes, c.text) << c.rtf;
  }
}

// The 64-byte buffer could hold the whole text, so the breaks between the three reads come from
// the font changes and not from lack of room.
TEST(RtfToText, FontOfAnotherCharsetIsConvertedInAReadOfItsOwn) {
  const std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fswiss\\fcharset238 Arial CE;}}"
      "\\f0 ab\\f1\\'e9\\'e8\\f0 cd}";
  auto source = MemoryStream(Mela(rtf));
  zel::mapi::ComPtr<IStream> reader;
  ASSERT_EQ(HrOpenRtfToTextReaderShort(source.get(), reader.put(), nullptr, 1252), S_OK);
  std::vector<std::string> reads;
  char buffer[64];
  for (;;) {
    ULONG got = 0;
    // ASSERT also ends the loop on an error; with EXPECT, a reader that kept failing while
    // delivering bytes would never leave it.
    ASSERT_EQ(reader->Read(buffer, sizeof buffer, &got), S_OK);
    if (got == 0) break;
    reads.emplace_back(buffer, got);
  }
  // é stays é; č has no place in 1252 and becomes the default character.
  EXPECT_EQ(reads, (std::vector<std::string>{"ab", "\xE9?", "cd"}));

  // Code page 1200 gives UTF-16 with the low byte first, so č (U+010D) survives as 0D 01. The
  // explicit length 12 is needed because of the zero bytes, and the literal is split so that "c"
  // is not read as another hex digit of \x01.
  const Text wide = Convert(Mela(rtf), {.codePage = 1200});
  EXPECT_EQ(wide.bytes, std::string("a\0b\0\xE9\0\x0D\x01"
                                    "c\0d\0",
                                    12));
  const Text latin2 = Convert(Mela(rtf), {.codePage = 1250});
  // Charset 238 corresponds to code page 1250, so here the bytes E9 and E8 come out as they went
  // in.
  EXPECT_EQ(latin2.bytes,
            "ab\xE9\xE8"
            "cd");
}

// The same byte E0 appears four times and shows which font is in force: \f0, then \f1 inside the
// group, \f0 again once the group closes, and after \plain the default font, which \deff1 makes
// f1.
TEST(RtfToText, FontStateFollowsGroupsDefaultFontAndPlain) {
  const std::string rtf =
      "{\\rtf1\\deff1{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}"
      "\\f0\\'e0{\\f1\\'e0}\\'e0\\plain\\'e0}";
  // f1 is 1251: à in 1252 but а (U+0430) in 1251.
  const Text t = Convert(Mela(rtf), {.codePage = 1200});
  EXPECT_EQ(t.hr, S_OK);
  EXPECT_EQ(t.bytes, std::string("\xE0\0\x30\x04\xE0\0\x30\x04", 8));
}

TEST(RtfToText, SymbolFontsAndSymbolFields) {
  struct Case {
    const char* rtf;
    const char* text;
  };
  // A symbol font turns single bytes into ASCII drawings: in Wingdings J, K and L become ":-)",
  // ":-|" and ":-(", and DF becomes "<--". A SYMBOL field carries the code in decimal, 183 being
  // 0xB7 and 74 being "J", and its drawing replaces the field result. Where no drawing comes out,
  // as for 1834 or for 65 in Symbol, the result text is shown instead. Within \info neither
  // appears.
  const Case cases[] = {
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fnil\\fcharset2 Wingdings;}}\\f1 JKL\\'df\\'e0\\'e7\\'e8\\'f3\\f0 J}",
       ":-):-|:-(<----><====><=>J"},
      {"{\\rtf1{\\fonttbl{\\f2\\fnil\\fcharset2 Symbol;}}\\f2\\'b7 x}", "* x"},
      {"{\\rtf1{\\fonttbl{\\f2\\fnil\\fcharset2 Other;}}\\f2\\'b7}", "\xB7"},
      // A name longer than ten characters is no name at all.
      {"{\\rtf1{\\fonttbl{\\f1\\fcharset2 Wingdings Extra;}}\\f1 J}", "J"},
      {"{\\rtf1{\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Symbol\" }{\\fldrslt x}}!}", "*!"},
      {"{\\rtf1{\\field{\\*\\fldinst SYMBOL 74 \\\\f \"Wingdings\" \\\\s 10}{\\fldrslt J}}!}", ":-)!"},
      {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}!}", "link!"},
      {"{\\rtf1{\\field{\\*\\fldinst SYMBOL 1834 \\\\f \"Symbol\" }{\\fldrslt r}}!}", "r!"},
      {"{\\rtf1{\\field{\\*\\fldinst SYMBOL 65 \\\\f \"Symbol\" }{\\fldrslt r}}!}", "r!"},
      {"{\\rtf1{\\info{\\field{\\*\\fldinst SYMBOL 183 \\\\f \"Symbol\" }}}!}", "!"},
  };
  for (const auto& c : cases) {
    const Text t = Convert(Mela(c.rtf));
    EXPECT_EQ(t.hr, S_OK) << c.rtf;
    EXPECT_EQ(t.bytes, c.text) << c.rtf;
  }
}

TEST(RtfToText, DoubleByteFont) {
  // 日本 in a \fcharset128 font, then a placeholder: the pair counts one.
  const std::string rtf =
      "{\\rtf1{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset128 MS Mincho;}}\\f1\\'93\\'fa\\'96\\'7b\\objattph\\f0 "
      "a}";
  // A slot holding 0 is open to be filled; -1 would mark it as one to pass over.
  LONG positions[1] = {0};
  Text t = Convert(Mela(rtf), {.codePage = 932, .positionCount = 1, .positions = positions});
  EXPECT_EQ(t.hr, S_OK);
  EXPECT_EQ(t.bytes,
            "\x93\xFA\x96\x7B"
            "a");
  // Two characters precede the placeholder although they take four bytes in code page 932, so a
  // byte count would give 4 here.
  EXPECT_EQ(positions[0], 2);
  t = Convert(Mela(rtf), {.codePage = 1200});
  EXPECT_EQ(t.bytes, std::string("\xE5\x65\x2C\x67"
                                 "a\0",
                                 6));
}

// The document mixes what a small buffer can cut in half: double-byte characters, UTF-16 units, CR
// LF and the replacements ":-)" and "(c)". The reader has to keep the unsent remainder for the
// next Read.
TEST(RtfToText, SmallBuffersGiveTheSameText) {
  const std::string rtf =
      "{\\rtf1{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset128 MS Mincho;}{\\f2\\fcharset238 Arial CE;}"
      "{\\f3\\fcharset2 Wingdings;}}\\f0 Hello\\par\\f1\\'93\\'fa\\'96\\'7b x\\'93\\'fa\\f2\\'e8\\f3 J\\f0\\'a9 "
      "end\\par}";
  for (UINT cp : {1252u, 932u, 1200u}) {
    const Text whole = Convert(Mela(rtf), {.codePage = cp});
    ASSERT_EQ(whole.hr, S_OK);
    // ReadAll stops at the first Read that returns no byte, so a reader answering S_OK with
    // nothing because a character does not fit would show up here as cut-off text.
    for (ULONG count : {1u, 2u, 3u, 5u}) {
      const Text t = Convert(Mela(rtf), {.codePage = cp, .count = count});
      EXPECT_EQ(t.hr, S_OK) << cp << " " << count;
      EXPECT_EQ(t.bytes, whole.bytes) << cp << " " << count;
    }
  }
  // The comparisons above only prove the sizes agree with each other; this pins the text itself.
  // The "?" is č, which code page 932 lacks.
  EXPECT_EQ(Convert(Mela(rtf), {.codePage = 932}).bytes, "Hello\r\n\x93\xFA\x96\x7B x\x93\xFA?:-)(c) end\r\n");
}

TEST(RtfToText, Utf16OutputAndNoFingerprint) {
  BodySyncInfo sync;
  // The 0xAB fill makes sure that the zeros checked below were written by the reader and were not
  // there by chance.
  std::memset(&sync, 0xAB, sizeof sync);
  const Text t = Convert(Mela("{\\rtf1 Hello}"), {.codePage = 1200, .sync = &sync});
  EXPECT_EQ(t.hr, S_OK);
  EXPECT_EQ(t.bytes, std::string("H\0e\0l\0l\0o\0", 10));
  EXPECT_EQ(sync.ulCount, 0u);
  EXPECT_EQ(sync.ulCrc, 0u);
  EXPECT_EQ(sync.szPrefix[0], 0);
}

// Of the three blanks after \rtf1 the first is the delimiter, so two reach the text. Reading 3
// bytes at a time makes the fingerprint build up over several Reads.
TEST(RtfToText, Fingerprint) {
  BodySyncInfo sync;
  const Text t = Convert(Mela("{\\rtf1   Hello, world! }"), {.count = 3, .sync = &sync});
  EXPECT_EQ(t.bytes, "  Hello, world! ");
  // Count, prefix and CRC all cover the same 11 characters, 5 + 1 + 5: the letters in upper case
  // and the comma. The blanks and the "!" are left out, and the two leading blanks do not show in
  // ulPrefixCount either.
  EXPECT_EQ(sync.ulCount, 11u);
  EXPECT_EQ(sync.ulPrefixCount, 0u);
  EXPECT_EQ(sync.ulTrailingCount, 1u);
  EXPECT_STREQ(sync.szPrefix, "HELLO,WORLD");
  EXPECT_EQ(sync.ulCrc, RtfCrc32(0, reinterpret_cast<const BYTE*>("HELLO,WORLD"), 11));
}

TEST(RtfToText, AttachmentPositions) {
  struct Case {
    const char* rtf;
    std::vector<LONG> in;
    std::vector<LONG> out;
  };
  // Slots holding -1 on input are passed over. With fewer placeholders than open slots, the last
  // slots are filled and the earlier ones become -1, as in the second row, where the single
  // position 5 lands in the third slot. With more placeholders than slots, the surplus at the end
  // is dropped: the fourth row has them at 3, 4 and 5 and keeps 3 and 4. CR LF counts as two, so
  // "a\par" puts the first at 3.
  const Case cases[] = {
      {"{\\rtf1 Hello\\objattph\\'20 Wo\\objattph\\'20!}", {0, -1, 0}, {5, -1, 9}},
      {"{\\rtf1 Hello\\objattph\\'20!}", {0, -1, 0}, {-1, -1, 5}},
      {"{\\rtf1 Hello}", {0, 0}, {-1, -1}},
      {"{\\rtf1 a\\par\\objattph b\\objattph c\\objattph}", {7, 7}, {3, 4}},
      {"{\\rtf1 {\\*\\objattph}x\\objattph}", {-1, 0, 0}, {-1, 0, 1}},
  };
  for (const auto& c : cases) {
    // The array is both input and output, so each row works on a copy of its constant input.
    std::vector<LONG> positions = c.in;
    const Text t =
        Convert(Mela(c.rtf), {.positionCount = static_cast<ULONG>(positions.size()), .positions = positions.data()});
    EXPECT_EQ(t.hr, S_OK) << c.rtf;
    EXPECT_EQ(positions, c.out) << c.rtf;
  }
}

// Each line has a run of 23 dashes, which RunLengthLzfu turns into overlapping references, and the
// document is long enough to wrap the 4096-byte dictionary many times.
TEST(RtfToText, ManyBlocksThroughATricklingSource) {
  std::string rtf = "{\\rtf1\\ansi ";
  std::string text;
  for (int i = 0; i < 900; ++i) {
    const std::string line = "Line " + std::to_string(i) + " ----------------------- end";
    rtf += line + "\\par ";
    text += line + "\r\n";
  }
  rtf += "}";
  const std::string blob = RunLengthLzfu(rtf);
  // Guards the test's own premise: without more than three blocks of 4096 compressed bytes, the
  // block changes would go untested.
  ASSERT_GT(blob.size(), 3u * 4096);
  // Step 1 splits even the header and the two-byte references, 4095 falls just short of a block so
  // that the pieces drift against its limits, and 100000 leaves the size of a Read to the reader's
  // own request.
  for (ULONG step : {1u, 3u, 4095u, 100000u}) {
    zel::mapi::ComPtr<IStream> source(new TrickleStream(blob, step));
    zel::mapi::ComPtr<IStream> reader;
    ASSERT_EQ(HrOpenRtfToTextReaderShort(source.get(), reader.put(), nullptr, 0), S_OK);
    const Text t = ReadAll(reader.get(), 1000);
    EXPECT_EQ(t.hr, S_OK) << step;
    EXPECT_EQ(t.bytes, text) << step;
  }
  // Stored, the same document spans several raw blocks.
  EXPECT_EQ(Convert(Mela(rtf)).bytes, text);
}

TEST(RtfToText, MalformedInputIsRefused) {
  struct Case {
    const char* what;
    std::string fixture;
    HRESULT open;
    HRESULT read;
  };
  const Case cases[] = {
      {"empty source", "", MAPI_E_NOT_FOUND, S_OK},
      {"short header", std::string("\x05\0\0\0MELA", 8), MAPI_E_CORRUPT_DATA, S_OK},
      {"unknown magic", WithHeader("ABCD", 0, 0, "{\\rtf1 x}"), MAPI_E_CORRUPT_DATA, S_OK},
      {"group closed below depth 0", Mela("}{\\rtf1 x}"), S_OK, MAPI_E_CORRUPT_DATA},
      {"document never closed", Mela("{\\rtf1 {x}"), S_OK, MAPI_E_CORRUPT_DATA},
      {"data ends in a word", Mela("{\\rtf1 x\\par"), S_OK, MAPI_E_CORRUPT_DATA},
      {"star without a word", Mela("{\\rtf1 {\\*x}}"), S_OK, MAPI_E_CORRUPT_DATA},
      {"star before a symbol", Mela("{\\rtf1 {\\*\\'41}}"), S_OK, MAPI_E_CORRUPT_DATA},
      {"bin beyond the data", Mela("{\\rtf1 \\bin99999999999 }"), S_OK, MAPI_E_CORRUPT_DATA},
      {"compressed data cut short", kHiCompressed.substr(0, kHiCompressed.size() - 2), S_OK, MAPI_E_CORRUPT_DATA},
      {"compressed, no data", WithHeader("LZFu", 0, 0, ""), S_OK, MAPI_E_CORRUPT_DATA},
  };
  for (const auto& c : cases) {
    auto source = MemoryStream(c.fixture);
    zel::mapi::ComPtr<IStream> reader;
    EXPECT_EQ(HrOpenRtfToTextReaderShort(source.get(), reader.put(), nullptr, 0), c.open) << c.what;
    // When opening is meant to fail, the row's read value is just a filler; the out pointer must
    // be null and there is nothing to read.
    if (FAILED(c.open)) {
      EXPECT_FALSE(reader) << c.what;
      continue;
    }
    ASSERT_TRUE(reader) << c.what;
    const Text t = ReadAll(reader.get());
    EXPECT_EQ(t.hr, c.read) << c.what;
    // Once refused, the reader stays refused.
    char b[8];
    // Starting at 1 shows that the failing Read itself sets the count to zero.
    ULONG got = 1;
    EXPECT_EQ(reader->Read(b, sizeof b, &got), c.read) << c.what;
    EXPECT_EQ(got, 0u) << c.what;
  }
}

TEST(RtfToText, ArgumentsAndSourceErrors) {
  zel::mapi::ComPtr<IStream> reader;
  BodySyncInfo sync;
  std::memset(&sync, 0x5A, sizeof sync);
  EXPECT_EQ(HrOpenRtfToTextReaderShort(nullptr, reader.put(), &sync, 0), E_INVALIDARG);
  EXPECT_EQ(sync.ulCrc, 0u);  // zero-filled even then
  auto source = MemoryStream(Mela("{\\rtf1 x}"));
  // Two positions are announced but no array is given, which is refused at opening and not when
  // the first placeholder turns up.
  EXPECT_EQ(HrOpenRtfToTextReader(source.get(), reader.put(), nullptr, 0, 2, nullptr), E_INVALIDARG);
  EXPECT_EQ(HrOpenRtfToTextReaderShort(source.get(), nullptr, nullptr, 0), E_INVALIDARG);

  // A read error of the source at creation and later on.
  zel::mapi::ComPtr<IStream> failing(new TrickleStream(Mela("{\\rtf1 x}"), 4096, 0, STG_E_READFAULT));
  // The source fails on its very first Read, so opening already reads from it and passes its error
  // on unchanged, leaving no reader behind.
  EXPECT_EQ(HrOpenRtfToTextReaderShort(failing.get(), reader.put(), nullptr, 0), STG_E_READFAULT);
  EXPECT_FALSE(reader);
  std::string big = "{\\rtf1 " + std::string(5000, 'a') + "}";
  // The source delivers its first 4096 bytes and then fails. That is enough for opening to
  // succeed, and since the document is longer, the error arrives during reading.
  zel::mapi::ComPtr<IStream> later(new TrickleStream(Mela(big), 4096, 4096, STG_E_READFAULT));
  ASSERT_EQ(HrOpenRtfToTextReaderShort(later.get(), reader.put(), nullptr, 0), S_OK);
  const Text t = ReadAll(reader.get());
  EXPECT_EQ(t.hr, STG_E_READFAULT);
  // Text decoded before the error is still delivered: the 4096 bytes less the 16-byte header and
  // the 7 bytes of "{\rtf1 ".
  EXPECT_EQ(t.bytes, std::string(4096 - 16 - 7, 'a'));
}

TEST(RtfToText, StreamOperations) {
  auto source = MemoryStream(Mela("{\\rtf1 Hello\\par World}"));
  zel::mapi::ComPtr<IStream> reader;
  ASSERT_EQ(HrOpenRtfToTextReaderShort(source.get(), reader.put(), nullptr, 0), S_OK);
  zel::mapi::ComPtr<IStream> again;
  EXPECT_EQ(reader->QueryInterface(IID_IStream, again.put_void()), S_OK);
  EXPECT_EQ(again.get(), reader.get());
  // A non-null start value shows that a refused interface clears the out pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(reader->QueryInterface(IID_IMessage, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(reader->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  ULONG written = 7;
  EXPECT_EQ(reader->Write("x", 1, &written), STG_E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(reader->Seek(zel::mapi::Offset(0), STREAM_SEEK_SET, nullptr), E_NOTIMPL);
  EXPECT_EQ(reader->SetSize(zel::mapi::Size(0)), E_NOTIMPL);
  EXPECT_EQ(reader->Commit(0), E_NOTIMPL);
  EXPECT_EQ(reader->Stat(nullptr, 0), E_NOTIMPL);

  zel::mapi::ComPtr<IStream> target = MemoryStream("");
  ULARGE_INTEGER read{}, copied{};
  // The largest possible size stands for "until the end". Both counters are in bytes, 5 + 2 + 5 =
  // 12 with CR LF.
  EXPECT_EQ(reader->CopyTo(target.get(), zel::mapi::Size(~0ull), &read, &copied), S_OK);
  EXPECT_EQ(zel::mapi::MemoryStreamBytes(target.get()), "Hello\r\nWorld");
  EXPECT_EQ(read.QuadPart, 12u);
  EXPECT_EQ(copied.QuadPart, 12u);
  char b[4];
  ULONG got = 9;
  // The end of the text is S_OK with zero bytes, not an error.
  EXPECT_EQ(reader->Read(b, sizeof b, &got), S_OK);
  EXPECT_EQ(got, 0u);
}

TEST(RtfToText, AllocationFailureIsReportedAndReadingGoesOn) {
  // Taken before any stream exists and compared after the inner block has released them all, so a
  // buffer leaked on the failure path shows as a difference.
  const long live = zel::mapi::LiveBufferCount();
  {
    const std::string rtf = "{\\rtf1{\\fonttbl{\\f1\\fcharset238 Arial CE;}}\\f1 ab{x}}";
    auto source = MemoryStream(Mela(rtf));
    zel::mapi::ComPtr<IStream> reader;
    ASSERT_EQ(HrOpenRtfToTextReaderShort(source.get(), reader.put(), nullptr, 0), S_OK);
    // Set after opening, so that the failure strikes during Read.
    zel::mapi::FailAllocationAfter(1);  // the font array
    char b[64];
    ULONG got = 0;
    // The group stack fails to grow; the text is still all there.
    EXPECT_EQ(reader->Read(b, sizeof b, &got), MAPI_E_NOT_ENOUGH_MEMORY);
    zel::mapi::FailAllocationAfter(0);
    // The failing Read also delivers bytes, so a caller that drops the buffer on an error would
    // lose text.
    EXPECT_EQ(std::string(b, got), "abx");
    // Unlike corrupt data, which is reported again on each further Read, the memory error is
    // reported once and then the normal end follows.
    EXPECT_EQ(reader->Read(b, sizeof b, &got), S_OK);
    EXPECT_EQ(got, 0u);
  }
  EXPECT_EQ(zel::mapi::LiveBufferCount(), live);
}

namespace {

// A target whose Write takes nothing and reports no error.
class FullTarget final : public zel::mapi::RefCounted<IStream> {
 public:
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  // S_OK with a count of 0 is the case a copy loop cannot detect from the result code; it has to
  // look at the count.
  HRESULT Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IStream; }
};

}  // namespace

TEST(RtfToText, CopyToLimitsAndFallbacks) {
  const std::string rtf = "{\\rtf1 " + std::string(20000, 'x') + "}";
  // EXPECT is used because ASSERT needs a function returning void. The local source pointer is
  // released on return, so the reader must itself hold on to the stream it still reads from.
  auto open = [&] {
    auto source = MemoryStream(Mela(rtf));
    zel::mapi::ComPtr<IStream> reader;
    EXPECT_EQ(HrOpenRtfToTextReaderShort(source.get(), reader.put(), nullptr, 0), S_OK);
    return reader;
  };
  // The 16 384-byte buffer fails; a quarter of it still copies everything.
  auto reader = open();
  auto target = MemoryStream("");
  ULARGE_INTEGER read{}, written{};
  zel::mapi::FailAllocationAfter(1);
  // The limit 1 << 32 would become 0 if cut to 32 bits, and nothing would be copied. The 20000
  // bytes exceed both buffer sizes, so the loop runs several times; with 4096 bytes it needs five
  // rounds.
  EXPECT_EQ(reader->CopyTo(target.get(), zel::mapi::Size(1ull << 32), &read, &written), S_OK);
  zel::mapi::FailAllocationAfter(0);
  EXPECT_EQ(written.QuadPart, 20000u);
  EXPECT_EQ(zel::mapi::MemoryStreamBytes(target.get()), std::string(20000, 'x'));

  // A count stops the copy.
  reader = open();
  target = MemoryStream("");
  // read and written still hold the earlier 20000, so the 10 below shows that CopyTo sets them
  // afresh.
  EXPECT_EQ(reader->CopyTo(target.get(), zel::mapi::Size(10), &read, &written), S_OK);
  EXPECT_EQ(written.QuadPart, 10u);

  // A target that takes nothing ends the copy instead of looping.
  reader = open();
  zel::mapi::ComPtr<IStream> full(new FullTarget);
  EXPECT_EQ(reader->CopyTo(full.get(), zel::mapi::Size(100), &read, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written.QuadPart, 0u);
}
