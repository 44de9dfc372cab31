// CTextToRtfReader: the document's exact bytes, placeholders, round trips
// through compression and the RTF-to-text reader, and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtf/tests/body_sync_test_util.h"

namespace {

using rtftest::Compress;
using rtftest::FaultyStream;
using synctest::Header;
using synctest::kArialHeader;
using synctest::RtfToText;
using synctest::TextToRtf;
using zel::mapi::ComPtr;

struct EscapeCase {
  const char* name;
  std::string text;
  std::string body;  // what follows the header, closing brace included
};

TEST(TextToRtf, EscapesEachKindOfByte) {
  const std::vector<EscapeCase> cases = {
      {"empty", "", "}"},
      {"plain", "Hello", "Hello}"},
      {"braces", "a{b}", "a\\{b\\}}"},
      {"backslash", "C:\\GW", "C:\\\\GW}"},
      {"tab", "x\ty", "x\\tab y}"},
      {"crlf", "A\r\nB", "A\\par \r\nB}"},
      {"lone lf", "A\nB", "A\\par \nB}"},
      {"lone cr", "A\rB", "A\\par \rB}"},
      {"lf cr", "A\n\rB", "A\\par \n\rB}"},
      {"two crlf", "\r\n\r\n", "\\par \r\n\\par \r\n}"},
      {"high bytes", "\xE9\x80\xFF", "\\'e9\\'80\\'ff}"},
      {"control bytes", std::string("\x01\x1F\x7F\0z", 5), std::string("\x01\x1F\x7F\0z}", 6)},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToRtf(c.text, 1252), kArialHeader + c.body) << c.name;
}

TEST(TextToRtf, HeaderNamesTheCodePagesFont) {
  // 94 bytes up to "{\f2", then the entry with its character set.
  EXPECT_EQ(
      kArialHeader.substr(0, 94),
      "{\\rtf1\\ansi\\deff0\\deftab720\\fromtext{\\fonttbl{\\f0\\fswiss MS Sans Serif;}{\\f1\\fnil Symbol;}{\\f2");
  EXPECT_EQ(TextToRtf("", 1251), Header("\\fswiss\\fcharset204{\\*\\fname Arial;}Arial Cyr;") + "}");
  EXPECT_EQ(TextToRtf("", 1250), Header("\\fswiss\\fcharset238{\\*\\fname Arial;}Arial CE;") + "}");
  EXPECT_EQ(TextToRtf("", 1255), Header("\\fswiss\\fcharset177 Arial;") + "}");
  EXPECT_EQ(TextToRtf("", 437), Header("\\fswiss\\fcharset1 Arial;") + "}");
  EXPECT_EQ(TextToRtf("", 932), Header("\\froman\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;") + "}");
  EXPECT_EQ(TextToRtf("", 949), Header("\\fmodern\\fcharset129 \\'b1\\'bc\\'b8\\'b2;") + "}");
  // Code page 0 is the ANSI page, 1252.
  EXPECT_EQ(TextToRtf("", 0), kArialHeader + "}");
}

TEST(TextToRtf, CyrillicAndJapaneseText) {
  // "Привет" in 1251.
  EXPECT_EQ(TextToRtf("\xCF\xF0\xE8\xE2\xE5\xF2", 1251),
            Header("\\fswiss\\fcharset204{\\*\\fname Arial;}Arial Cyr;") + "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}");
  // 932: a pair whose trail byte is a backslash (0x5C) or a brace (0x7B) is
  // two escapes, never an escaped backslash; a lone byte below 0x80 stays.
  EXPECT_EQ(
      TextToRtf("\x95\x5C\x82\x7B"
                "A\x82\xA0",
                932),
      Header("\\froman\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;") + "\\'95\\'5c\\'82\\'7bA\\'82\\'a0}");
}

struct PlaceholderCase {
  const char* name;
  std::string text;
  std::vector<LONG> positions;
  std::string body;
};

TEST(TextToRtf, PlaceholdersAtTheirPositions) {
  const std::vector<PlaceholderCase> cases = {
      // A blank at the position is the placeholder's own character.
      {"on a blank", "ab cd", {2}, "ab\\objattph  cd}"},
      {"before a letter", "ab cd", {1}, "a\\objattph  b cd}"},
      {"leading -1 passed over", "ab cd", {-1, 3}, "ab \\objattph  cd}"},
      {"two at one spot", "x", {0, 0}, "\\objattph  \\objattph  x}"},
      // CR LF counts two positions.
      {"after a line end", "a\r\nb", {3}, "a\\par \r\n\\objattph  b}"},
      {"beyond the text", "ab", {7}, "ab}"},
      // Deep inside long runs of plain bytes, across the reader's blocks.
      {"inside long runs",
       std::string(5000, 'x'),
       {2500, 4999},
       std::string(2500, 'x') + "\\objattph  " + std::string(2499, 'x') + "\\objattph  x}"},
  };
  for (const auto& c : cases) {
    for (ULONG chunk : {1u, 7u, 65536u})
      EXPECT_EQ(TextToRtf(c.text, 1252, c.positions, chunk), kArialHeader + c.body) << c.name << " chunk " << chunk;
  }
}

// Text with every escape, long enough to cross the reader's blocks, and
// (when asked) high bytes; none that the text reader shows as a symbol
// ("(c)" for 0xA9 and the like).
std::string SampleText(size_t size, bool high) {
  static const char* pieces[] = {"Hello", " ",       "world",   "\r\n",     "\t", "{braces}", "C:\\GW\\IN", ",",
                                 ".",     "gateway", "message", "\r\n\r\n", "a",  "-",        "!"};
  static const char* highPieces[] = {"\xE9t\xE9", "\xFC", "\xE4 ", "na\xEFve"};
  std::string out;
  unsigned x = 12345;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const unsigned r = x >> 16;
    out += high && r % 7 == 0 ? highPieces[r % 4] : pieces[r % 15];
  }
  // The round trip turns a last line end into a paragraph mark either way.
  return out;
}

TEST(TextToRtf, RoundTripsThroughCompressionAndTheTextReader) {
  struct Case {
    const char* name;
    std::string text;
    UINT codePage;
  };
  const std::vector<Case> cases = {
      {"empty", "", 1252},
      {"short", "Hello world\r\nSecond line\r\n", 1252},
      {"escapes", "{a}\\b\tc\r\n\\par {\\rtf1}", 1252},
      {"long", SampleText(20000, false), 1252},
      {"long with high bytes", SampleText(9000, true), 1252},
      {"cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!\r\n", 1251},
      {"japanese", "\x95\x5C\x82\xA0\x82\xA2 ASCII \x93\xFA\x96\x7B\r\n", 932},
  };
  for (const auto& c : cases) {
    for (ULONG chunk : {1u, 7u, 4096u, 65536u}) {
      const std::string rtf = TextToRtf(c.text, c.codePage, {}, chunk);
      const auto back = RtfToText(Compress(rtf), c.codePage);
      EXPECT_EQ(back.hr, S_OK) << c.name;
      EXPECT_EQ(back.text, c.text) << c.name << " read in chunks of " << chunk;
    }
  }
}

TEST(TextToRtf, RefusesBadArguments) {
  ComPtr<IStream> text;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("x", text.put()), S_OK);
  IStream* out = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(HrOpenTextToRtfReader(nullptr, &out, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(HrOpenTextToRtfReader(text.get(), nullptr, 0, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(HrOpenTextToRtfReader(text.get(), &out, 0, 2, nullptr), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

TEST(TextToRtf, ReadErrorsOfTheTextStream) {
  // At creation: nothing is made.
  ComPtr<FaultyStream> broken(new FaultyStream("abc"));
  broken->readableBytes = 0;
  broken->readError = STG_E_READFAULT;
  IStream* out = nullptr;
  EXPECT_EQ(HrOpenTextToRtfReader(broken.get(), &out, 1252, 0, nullptr), STG_E_READFAULT);
  EXPECT_EQ(out, nullptr);

  // Later: Read returns the error with the bytes it still delivered.
  ComPtr<FaultyStream> later(new FaultyStream(std::string(5000, 'x')));
  later->readableBytes = 3000;
  later->readError = STG_E_READFAULT;
  ComPtr<IStream> reader;
  ASSERT_EQ(HrOpenTextToRtfReader(later.get(), reader.put(), 1252, 0, nullptr), S_OK);
  std::string got(8000, '\0');
  ULONG n = 0;
  EXPECT_EQ(reader->Read(got.data(), ULONG(got.size()), &n), STG_E_READFAULT);
  got.resize(n);
  EXPECT_EQ(got.size(), kArialHeader.size() + 3000);
  EXPECT_TRUE(got == kArialHeader + std::string(3000, 'x'));
}

TEST(TextToRtf, StreamOperations) {
  ComPtr<IStream> text;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("hi", text.put()), S_OK);
  ComPtr<IStream> reader;
  ASSERT_EQ(HrOpenTextToRtfReader(text.get(), reader.put(), 1252, 0, nullptr), S_OK);
  ULONG written = 7;
  EXPECT_EQ(reader->Write("x", 1, &written), E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(reader->Seek(zel::mapi::Offset(0), STREAM_SEEK_SET, nullptr), E_NOTIMPL);
  EXPECT_EQ(reader->Commit(0), E_NOTIMPL);
  ComPtr<IStream> again;
  EXPECT_EQ(reader->QueryInterface(IID_IStream, again.put_void()), S_OK);

  // CopyTo hands out the whole document, then Read gives nothing more.
  ComPtr<IStream> target;
  ASSERT_EQ(zel::mapi::CreateMemoryStream({}, target.put()), S_OK);
  EXPECT_EQ(reader->CopyTo(target.get(), zel::mapi::Size(~0ULL), nullptr, nullptr), S_OK);
  EXPECT_EQ(zel::mapi::MemoryStreamBytes(target.get()), kArialHeader + "hi}");
  char b;
  ULONG n = 9;
  EXPECT_EQ(reader->Read(&b, 1, &n), S_OK);
  EXPECT_EQ(n, 0u);
}

}  // namespace
