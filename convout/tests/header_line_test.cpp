// Header lines on exact bytes: what the writer puts out and what the reader
// takes from hand-made file bytes.
#include <gtest/gtest.h>

#include <string>

#include "convout/format/header_line.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/stream.h"

using zel::mapi::ComPtr;
using zel::mapi::MapiBuffer;

namespace {

// Exchanges exact bytes with the header line writer and reader through memory streams. Written
// returns what one write puts out, while ReadAll reads lines until a call gives anything but S_OK
// and keeps that last result too. The tests thus see the byte count and the error of the failing
// read as well as the good lines.
std::string Written(const char* name, const char* value) {
  ComPtr<IStream> s;
  EXPECT_EQ(zel::mapi::CreateMemoryStream("", s.put()), S_OK);
  EXPECT_EQ(HrWriteHeaderLine(name, value, s.get()), S_OK);
  return zel::mapi::MemoryStreamBytes(s.get());
}

struct Line {
  HRESULT hr;
  std::string name, value;
  ULONG consumed;
};

// Reads lines from bytes until one fails; returns each result.
std::vector<Line> ReadAll(std::string_view bytes) {
  ComPtr<IStream> s;
  EXPECT_EQ(zel::mapi::CreateMemoryStream(bytes, s.put()), S_OK);
  std::vector<Line> lines;
  for (;;) {
    ULONG consumed = 0;
    LPSTR name = nullptr, value = nullptr;
    HRESULT hr = HrReadHeaderLine(s.get(), &consumed, &name, &value);
    // Both pointers get an owner before the result is examined, so buffers are freed on the last,
    // failing read as well. A null pointer is recorded as an empty string.
    MapiBuffer<char> n(name), v(value);
    lines.push_back({hr, n ? n.get() : "", v ? v.get() : "", consumed});
    // A malformed line ends the loop just as the end of the data does. The failing result is
    // already stored, so the list has at least one element even for empty input.
    if (hr != S_OK) return lines;
  }
}

}  // namespace

TEST(HeaderLineWriter, WritesNameColonValueCrLfWithNoBlank) {
  EXPECT_EQ(Written("Subject", "Re: a: b"), "Subject:Re: a: b\r\n");
  EXPECT_EQ(Written("Date", ""), "Date:\r\n");
  EXPECT_EQ(Written("Date", nullptr), "Date:\r\n");
}

TEST(HeaderLineWriter, LineBreaksInAValueBecomeBlanksSoNoLineCanBeForged) {
  // Each break character becomes one blank, so CR LF leaves two and the value's length does not
  // change.
  EXPECT_EQ(Written("Subject", "hi\r\nRCPT TO:evil@x"), "Subject:hi  RCPT TO:evil@x\r\n");
  EXPECT_EQ(Written("From", "a\nb\rc"), "From:a b c\r\n");
}

TEST(HeaderLineReader, ReadsNamesToTheFirstColonAndValuesUntrimmed) {
  auto lines = ReadAll("Subject:Re: hello : x \r\nRCPT TO:bob\r\n\r\nDate:\r\n");
  // Four lines and the closing ZEL_E_END. The empty line succeeds with an empty name and value, so
  // a caller can tell it from the end of the data by the result.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].name, "Subject");
  EXPECT_EQ(lines[0].value, "Re: hello : x ");
  // The count includes the line end: 8 bytes for the name and colon, 14 for the value with its
  // trailing blank, 2 for CR LF.
  EXPECT_EQ(lines[0].consumed, 24u);
  EXPECT_EQ(lines[1].name, "RCPT TO");
  EXPECT_EQ(lines[1].value, "bob");
  EXPECT_EQ(lines[2].hr, S_OK) << "the empty line";
  EXPECT_EQ(lines[2].name, "");
  EXPECT_EQ(lines[2].value, "");
  EXPECT_EQ(lines[2].consumed, 2u);
  EXPECT_EQ(lines[3].name, "Date");
  EXPECT_EQ(lines[3].value, "");
  EXPECT_EQ(lines[4].hr, ZEL_E_END);
}

TEST(HeaderLineReader, MalformedLinesAndTheEndOfData) {
  struct Case {
    const char* bytes;
    HRESULT hr;
    ULONG consumed;
  } cases[] = {
      {"no colon here\r\n", E_FAIL, 15},  // the line is consumed
      {"\n", E_FAIL, 1},                  // one byte is not the empty line
      {"Name:value", ZEL_E_END, 10},      // no line end
      {"Name", ZEL_E_END, 4},
      {"", ZEL_E_END, 0},
  };
  for (const auto& c : cases) {
    auto lines = ReadAll(c.bytes);
    EXPECT_EQ(lines[0].hr, c.hr) << c.bytes;
    EXPECT_EQ(lines[0].consumed, c.consumed) << c.bytes;
    EXPECT_EQ(lines[0].name, "") << "failed reads hand out nothing";
  }
}

TEST(HeaderLineReader, ALineEndingInLfAloneTakesTheNextLinesFirstByte) {
  auto lines = ReadAll("A:1\nB:2\r\n");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].value, "1");
  // The five bytes are A, colon, 1, LF and B. The next read therefore starts at the colon, which
  // gives an empty name and the value 2.
  EXPECT_EQ(lines[0].consumed, 5u);
  EXPECT_EQ(lines[1].name, "") << "the reading of the next line is broken: its B went with the first";
  EXPECT_EQ(lines[1].value, "2");
}

TEST(HeaderLineReader, LeavesNoBufferBehind) {
  long before = zel::mapi::LiveBufferCount();
  // The input covers a full line, the empty line and a line without a colon, so the failing path
  // is included in the count.
  ReadAll("A:1\r\nB:2\r\n\r\nbad\r\n");
  EXPECT_EQ(zel::mapi::LiveBufferCount(), before);
}
