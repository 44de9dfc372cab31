// CRtfCompressedStream: exact bytes of hand-built streams in both
// directions, round trips, the "MELA" form, CopyTo, and refusal of bad
// input and misuse.
#include <gtest/gtest.h>

#include <random>

#include "platform/mapi/buffer.h"
#include "rtf/compressed_stream.h"
#include "rtf/crc32.h"
#include "rtf/tests/compressed_test_util.h"

using namespace rtftest;
using zel::mapi::ComPtr;

namespace {

// Header fields: compressed size (data + 12), raw size, magic, CRC.
struct Fixture {
  // Used as the suffix of the test name, so it has to be unique and made of characters that
  // GoogleTest accepts there.
  const char* name;
  std::string raw;
  // Spaces just group the digits. The header numbers are little-endian while references are
  // big-endian: 2D000000 is 45, that is 33 data bytes plus 12, but 0AF3 is read as it stands.
  const char* compressedHex;
};

// Built token by token from the format (see the comments), not from our
// own output. The dictionary starts with the 207-byte prefix, so the write
// position is 207 (0xCF).
const Fixture kFixtures[] = {
    // No bytes: one run holding only the end reference to 207
    // (0xCF0 = 207 << 4, length bits 0); control 0x01.
    {"Empty", "", "0F000000 00000000 4C5A4675 27D7CA10  01 0CF0"},
    // 'A' is a literal (the prefix has no "AA"); then a reference to 207,
    // the 'A' just written, 17 long (0xCFF), overlapping its own output;
    // then the end reference to 225 (0xE10). Control bits 0,1,1 = 0x06.
    {"SelfOverlap", std::string(18, 'A'), "12000000 12000000 4C5A4675 5B24B0C4  06 41 0CFF 0E10"},
    // "{\rtf1\ansi\" is the prefix's first 12 bytes: reference (0, 12) =
    // 000A. "ansi" is at 7 and at 214 (just written); the walk meets 7
    // first, so (7, 4) = 0072. Literals "cpg125" complete the first run
    // (control 0x03). Run 2: '2', "\pard" at 175 (0AF3), " hel", "lo" at
    // 144 (in "\colortbl", 0900), ' ' -> control 0x42. Run 3: 'w', "or" at
    // 91 (05B0), "ld}", CR LF at 168 (0A80), end at 250 (0FA0) -> 0x62.
    {"PrefixReferences", "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n",
     "2D000000 2B000000 4C5A4675 F1C5C7A7"
     " 03 000A 0072 63 70 67 31 32 35"
     " 42 32 0AF3 20 68 65 6C 0900 20"
     " 62 77 05B0 6C 64 7D 0A80 0FA0"},
};

class CompressedFixture : public testing::TestWithParam<Fixture> {};

TEST_P(CompressedFixture, CompressesToTheExpectedBytes) {
  const Fixture& f = GetParam();
  // Passing the expected text through Hex and ToHex gives both sides the same spacing, and a
  // mismatch prints as readable hex.
  EXPECT_EQ(ToHex(Compress(f.raw)), ToHex(Hex(f.compressedHex)));
}

TEST_P(CompressedFixture, CompressesToTheSameBytesInOneByteWrites) {
  const Fixture& f = GetParam();
  // A 17-byte match cannot be seen from one byte, so the compressor has to hold input over between
  // Writes to reach the same tokens as with a single Write.
  EXPECT_EQ(ToHex(Compress(f.raw, {1})), ToHex(Hex(f.compressedHex)));
}

TEST_P(CompressedFixture, DecompressesToTheRawBytes) {
  const Fixture& f = GetParam();
  // Chunks of 1 and 3 bytes end inside references, so the decoder must carry the rest of a match
  // from one Read to the next.
  for (ULONG chunk : {1u, 3u, 4096u}) {
    Decompressed d = Decompress(Hex(f.compressedHex), chunk);
    EXPECT_EQ(d.hrOpen, S_OK);
    EXPECT_EQ(d.hrRead, S_OK) << "chunk " << chunk;
    EXPECT_EQ(d.bytes, f.raw) << "chunk " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Format, CompressedFixture, testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

// Assembles compressed data token by token, straight from the format:
// control byte first, bit 0 for the first token, references big-endian.
class TokenWriter {
 public:
  // A literal is its own byte, marked by a 0 bit in the control byte.
  void Literal(char c) { Token(false, {c}); }
  // Packs the position into the upper 12 bits and length - 2 into the lower 4, so positions run
  // from 0 to 4095 and lengths from 2 to 17. Reference(4095, 5) gives 0xFFF0 | 3 = 0xFFF3, stored
  // as FF F3.
  void Reference(ULONG position, ULONG length) {
    ULONG v = position << 4 | (length - 2);
    Token(true, {char(v >> 8), char(v)});
  }
  // A reference to the current write position marks the end. The caller works that position out as
  // 207 plus the raw size, modulo 4096; the length of 2 merely makes the low bits 0.
  void End(ULONG position) { Reference(position, 2); }
  // Header and data; the CRC is over the data.
  std::string Stream(ULONG rawSize) {
    // Token shifts flags in from the top, so a run of fewer than eight tokens leaves its first
    // flag too high. Two references give 0x80, then 0xC0, and the shift by 6 makes that 0x03. A
    // full run is shifted by 0.
    if (count_ > 0) data_[control_] = char(BYTE(data_[control_]) >> (8 - count_));
    // Clearing the count keeps a second call from shifting the same control byte again.
    count_ = 0;
    std::string header(16, '\0');
    // The size field does not count its own four bytes, but does count the 12 header bytes that
    // follow it.
    zel::rtf::WriteLe32(reinterpret_cast<BYTE*>(header.data()), ULONG(data_.size() + 12));
    zel::rtf::WriteLe32(reinterpret_cast<BYTE*>(header.data() + 4), rawSize);
    header.replace(8, 4, "LZFu");
    zel::rtf::WriteLe32(reinterpret_cast<BYTE*>(header.data() + 12),
                        RtfCrc32(0, reinterpret_cast<const BYTE*>(data_.data()), ULONG(data_.size())));
    return header + data_;
  }

 private:
  // Opens a new run with a zero control byte before the first token and after every eighth, then
  // records the token's kind in that byte and appends its bytes.
  void Token(bool reference, std::string bytes) {
    if (count_ == 8) count_ = 0;
    if (count_ == 0) {
      // An offset is kept rather than a pointer, because data_ may move in memory as it grows.
      control_ = data_.size();
      data_ += '\0';
    }
    // After eight shifts the first token's flag has reached bit 0. The cast to BYTE keeps a signed
    // char from bringing copies of its top bit down with the shift.
    data_[control_] = char(BYTE(data_[control_]) >> 1 | (reference ? 0x80 : 0));
    data_ += bytes;
    ++count_;
  }
  std::string data_;
  size_t control_ = 0;
  // Tokens in the current run, 0 to 8; at 8 the run is full and the next token starts another.
  int count_ = 0;
};

TEST(RtfCompressedRead, ReferenceAcrossTheRingEnd) {
  // 3889 literals move the write position from 207 to 4096, which wraps
  // to 0; 'x' and 'y' land at 0 and 1, and a reference to 4095 of length
  // 5 reads 4095, 0, 1, 2, 3 across the end while it writes 2 to 6, so
  // its last two bytes are its own first two.
  TokenWriter w;
  std::string raw;
  for (int i = 0; i < 3889; ++i) {
    char c = char('a' + i % 26);
    w.Literal(c);
    raw += c;
  }
  w.Literal('x');
  w.Literal('y');
  w.Reference(4095, 5);
  raw += "xy";
  raw += raw[3888];  // position 4095
  raw += "xy";       // positions 0 and 1
  raw += raw[3888];  // position 2, written by this same reference
  raw += "x";        // position 3, likewise
  // The raw size is 3889 + 2 + 5 = 3896, and 207 + 3896 - 4096 = 7.
  w.End(7);
  Decompressed d = Decompress(w.Stream(ULONG(raw.size())));
  EXPECT_EQ(d.hrRead, S_OK);
  EXPECT_EQ(d.bytes, raw);
}

TEST(RtfCompressedRead, ReferenceToTheUnwrittenDictionaryGivesZeros) {
  // The dictionary behind the prefix starts as zeros.
  TokenWriter w;
  // Position 1000 lies well past the 207-byte prefix and nothing has been written there.
  w.Reference(1000, 3);
  // The three zeros moved the write position from 207 to 210.
  w.End(210);
  Decompressed d = Decompress(w.Stream(3));
  EXPECT_EQ(d.hrRead, S_OK);
  EXPECT_EQ(d.bytes, std::string(3, '\0'));
}

TEST(RtfCompressedRead, RestOfAReferenceWaitsForTheNextRead) {
  // 'A' and a 17-byte reference: a 2-byte Read gets "AA", the other 16
  // come first in the next Read, which then reaches the end.
  ComPtr<IStream> memory;
  // Taken by index, so SelfOverlap must stay the second entry of kFixtures.
  ASSERT_EQ(zel::mapi::CreateMemoryStream(Hex(kFixtures[1].compressedHex), memory.put()), S_OK);
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()), S_OK);
  char buffer[64] = {};
  ULONG got = 0;
  ASSERT_EQ(rtf->Read(buffer, 2, &got), S_OK);
  EXPECT_EQ(std::string(buffer, got), "AA");
  // Five of the 16 bytes left over from the reference; the remaining 11 come from the following
  // Read, although it asks for 64.
  ASSERT_EQ(rtf->Read(buffer, 5, &got), S_OK);
  EXPECT_EQ(std::string(buffer, got), "AAAAA");
  ASSERT_EQ(rtf->Read(buffer, sizeof buffer, &got), S_OK);
  EXPECT_EQ(std::string(buffer, got), std::string(11, 'A'));
  // Finished: no more bytes, no error; a null count is allowed.
  ASSERT_EQ(rtf->Read(buffer, sizeof buffer, nullptr), S_OK);
  ASSERT_EQ(rtf->Read(buffer, sizeof buffer, &got), S_OK);
  EXPECT_EQ(got, 0u);
}

TEST(RtfCompressedRead, BytesAfterTheDataDoNotSpoilTheCrc) {
  // The header still gives the size without the trailing text, and the end reference comes before
  // that text, so neither the output nor the CRC may take it in.
  std::string stream = Hex(kFixtures[2].compressedHex) + "trailing bytes of the property";
  Decompressed d = Decompress(stream);
  EXPECT_EQ(d.hrRead, S_OK);
  EXPECT_EQ(d.bytes, kFixtures[2].raw);
}

// --- Round trips -------------------------------------------------------

struct RoundTrip {
  const char* name;
  std::string raw;
};

// The seed is fixed at each call, so a failure can be repeated. Such bytes hardly ever match
// earlier ones and come out almost wholly as literals.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

std::vector<RoundTrip> RoundTrips() {
  // Moves from text that compresses well to noise, then to one long run of zeros and back to text,
  // so the dictionary has to cope with a change of content.
  std::string mixed = SampleRtf(30000, 7) + RandomBytes(5000, 3) + std::string(9000, '\0') + SampleRtf(20000, 9);
  std::string runs;
  // Run lengths go from 1 to 40 and start over, which puts runs below, at and above the longest
  // reference of 17 bytes. The letter changes from run to run.
  for (int i = 0; i < 300; ++i) runs += std::string(1 + i % 40, char('a' + i % 3));
  return {
      {"Rtf100K", SampleRtf(100000)},
      {"Random9000", RandomBytes(9000, 1)},
      {"ByteRun20000", std::string(20000, 'x')},
      {"ShortRuns", runs},
      {"Mixed", mixed},
      {"Exactly4096", SampleRtf(4096, 4)},
      {"Sixteen", "{\\rtf1\\ansi xyz}"},
      {"Seventeen", "{\\rtf1\\ansi wxyz}"},
      {"PrefixItself", std::string(zel::rtf::kRtfPrefix) + std::string(zel::rtf::kRtfPrefix)},
  };
}

class CompressedRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CompressedRoundTrip, ReadsBackWhatWasWritten) {
  const std::string& raw = GetParam().raw;
  std::string compressed = Compress(raw);
  // The smallest stream is the 16-byte header, one control byte and the two-byte end reference.
  ASSERT_GE(compressed.size(), 19u);
  // The first field counts everything after itself, hence the total less 4.
  EXPECT_EQ(zel::rtf::ReadLe32(reinterpret_cast<const BYTE*>(compressed.data())), compressed.size() - 4);
  EXPECT_EQ(zel::rtf::ReadLe32(reinterpret_cast<const BYTE*>(compressed.data()) + 4), raw.size());
  Decompressed d = Decompress(compressed);
  EXPECT_EQ(d.hrRead, S_OK);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of up to 100,000 bytes.
  EXPECT_TRUE(d.bytes == raw) << "decompressed " << d.bytes.size() << " of " << raw.size() << " bytes";
}

TEST_P(CompressedRoundTrip, SameBytesWhateverTheWriteSizes) {
  const std::string& raw = GetParam().raw;
  std::string whole = Compress(raw);
  // The sizes lie around the limits of the format: 16 and 17 at the longest reference, 4095 to
  // 4097 at the dictionary size, and large Writes that span several dictionaries.
  for (const std::vector<size_t>& pieces :
       {std::vector<size_t>{1}, {7}, {16, 1, 17}, {4095}, {4096}, {4097}, {3, 5000, 1, 30000}}) {
    EXPECT_TRUE(Compress(raw, pieces) == whole) << "pieces starting " << pieces[0];
  }
}

TEST_P(CompressedRoundTrip, ReadsBackInOneByteReads) {
  const std::string& raw = GetParam().raw;
  if (raw.size() > 30000) GTEST_SKIP() << "the small inputs cover this";
  Decompressed d = Decompress(Compress(raw), 1);
  EXPECT_EQ(d.hrRead, S_OK);
  EXPECT_TRUE(d.bytes == raw);
}

TEST(RtfCompressedRead, ReadsOfAnySizeOverALongStream) {
  // Long enough for the dictionary's window to move many times; Reads of
  // one byte, of sizes that end inside references, and large ones.
  const std::string raw = SampleRtf(100000, 8) + std::string(5000, 'z') + SampleRtf(30000, 9);
  const std::string compressed = Compress(raw);
  std::mt19937 gen(3);
  for (int pass = 0; pass < 3; ++pass) {
    ComPtr<IStream> memory;
    ASSERT_EQ(zel::mapi::CreateMemoryStream(compressed, memory.put()), S_OK);
    ComPtr<IStream> rtf;
    ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()), S_OK);
    std::string out;
    std::vector<char> buffer(20000);
    for (;;) {
      // Pass 0 reads single bytes, pass 1 takes 1 to 40, and pass 2 mixes sizes up to 17 with
      // sizes up to 20000, the length of the buffer.
      const ULONG want = pass == 0 ? 1 : pass == 1 ? 1 + gen() % 40 : (gen() % 2 ? 1 + gen() % 17 : 1 + gen() % 20000);
      ULONG got = 0;
      ASSERT_EQ(rtf->Read(buffer.data(), want, &got), S_OK) << "at " << out.size();
      ASSERT_LE(got, want);
      if (got == 0) break;
      // A Read may fall short just where the RTF ends; anywhere else it has to fill the request,
      // even if that takes several refills from the wrapped stream.
      ASSERT_TRUE(got == want || out.size() + got == raw.size()) << "short Read at " << out.size();
      out.append(buffer.data(), got);
    }
    EXPECT_TRUE(out == raw) << "pass " << pass;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, CompressedRoundTrip, testing::ValuesIn(RoundTrips()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RtfCompressedWrite, RepeatedBytesUseSelfOverlappingReferences) {
  std::string compressed = Compress(std::string(1000, 'q'));
  // Literal 'q' at 207, then a 17-byte reference to 207 that overlaps its
  // own output, and 17-byte references after it.
  ASSERT_GE(compressed.size(), 20u);
  // One literal followed by seven references gives the control bits 11111110 = 0xFE, and 0CFF is
  // position 207 with length 15 + 2.
  EXPECT_EQ(ToHex(compressed.substr(16, 4)), "FE 71 0C FF");
  // Offsets 20 to 31 hold the other six references of the first run; a low nibble of F in the
  // second byte means 17 bytes.
  for (size_t i = 20; i < 32; i += 2) EXPECT_EQ(compressed[i + 1] & 0x0F, 0x0F) << i;
  // After the literal, 999 bytes need 58 references of 17 and one of 13. With the end reference
  // that is 61 tokens in 8 runs: 16 + 8 + 1 + 120 = 145 bytes.
  EXPECT_LT(compressed.size(), 150u);
}

// --- "MELA" ------------------------------------------------------------

TEST(RtfCompressedMela, WritesTheRawBytesBehindItsHeader) {
  std::string raw = "{\\rtf1 plain}";
  std::string stored = Compress(raw, {5}, RTFCOMP_WRITE | RTFCOMP_UNCOMPRESSED);
  // The raw text has 13 bytes (0D), so the size field is 13 + 12 = 25 (19). The CRC field stays 0
  // in this form.
  EXPECT_EQ(ToHex(stored), ToHex(Hex("19000000 0D000000 4D454C41 00000000") + raw));
}

TEST(RtfCompressedMela, ReadsTheStoredBytesUnchanged) {
  std::string stored = Hex("19000000 0D000000 4D454C41 00000000") + "{\\rtf1 plain}";
  Decompressed d = Decompress(stored, 4);
  EXPECT_EQ(d.hrRead, S_OK);
  EXPECT_EQ(d.bytes, "{\\rtf1 plain}");
}

// --- Header at creation ------------------------------------------------

TEST(RtfCompressedOpen, RefusesBadHeaders) {
  // The short case stops one byte before the end of the 16-byte header. The magic cases show that
  // the match is exact, including letter case, and the last one sets bit 31 of the compressed
  // size.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short", Hex("0F000000 00000000 4C5A4675 27D7CA")},
      {"magic", Hex("0F000000 00000000 4C5A4676 27D7CA10 010CF0")},
      {"lowercase", Hex("0F000000 00000000 6C7A6675 27D7CA10 010CF0")},
      {"negative size", Hex("0F000080 00000000 4C5A4675 27D7CA10 010CF0")},
  };
  for (const auto& c : cases) {
    ComPtr<IStream> memory;
    ASSERT_EQ(zel::mapi::CreateMemoryStream(c.bytes, memory.put()), S_OK);
    // Starts as a non-null value, so the check after the call proves that a refused open clears
    // the output.
    IStream* rtf = reinterpret_cast<IStream*>(0x1);
    EXPECT_EQ(HrWrapRtfCompressedStream(memory.get(), 0, &rtf), MAPI_E_CORRUPT_DATA) << c.name;
    EXPECT_EQ(rtf, nullptr) << c.name;
  }
}

TEST(RtfCompressedOpen, ReturnsTheReadErrorOfTheHeader) {
  ComPtr<FaultyStream> source(new FaultyStream(Hex(kFixtures[0].compressedHex)));
  // The source fails before its first byte. Its own error has to come through, and not the
  // corrupt-data result that a merely short header gets.
  source->readableBytes = 0;
  source->readError = STG_E_READFAULT;
  ComPtr<IStream> rtf;
  EXPECT_EQ(HrWrapRtfCompressedStream(source.get(), 0, rtf.put()), STG_E_READFAULT);
  EXPECT_FALSE(rtf);
}

TEST(RtfCompressedOpen, RefusesMissingPointers) {
  ComPtr<IStream> memory;
  ASSERT_EQ(zel::mapi::CreateMemoryStream({}, memory.put()), S_OK);
  IStream* rtf = nullptr;
  EXPECT_EQ(HrWrapRtfCompressedStream(nullptr, RTFCOMP_WRITE, &rtf), E_INVALIDARG);
  EXPECT_EQ(rtf, nullptr);
  EXPECT_EQ(HrWrapRtfCompressedStream(memory.get(), RTFCOMP_WRITE, nullptr), E_INVALIDARG);
  // The arguments are checked before the placeholder is written, so a refused call leaves the
  // target stream untouched.
  EXPECT_EQ(zel::mapi::MemoryStreamBytes(memory.get()), "");
}

TEST(RtfCompressedOpen, AllocationFailuresCreateNothingAndLeakNothing) {
  for (ULONG flags : {0u, ULONG(RTFCOMP_WRITE)}) {
    // Object, buffer, and in write mode the tree.
    for (ULONG n = 1; n <= (flags ? 3u : 2u); ++n) {
      ComPtr<FaultyStream> source(new FaultyStream(Hex(kFixtures[0].compressedHex)));
      // Counted after the source was made, so any difference at the end comes from the failed
      // open.
      long live = zel::mapi::LiveBufferCount();
      // Makes the n-th allocation fail, so each round gets one step further and has one more
      // earlier allocation to undo.
      zel::mapi::FailAllocationAfter(n);
      IStream* rtf = nullptr;
      EXPECT_EQ(HrWrapRtfCompressedStream(source.get(), flags, &rtf), MAPI_E_NOT_ENOUGH_MEMORY) << n;
      zel::mapi::FailAllocationAfter(0);
      EXPECT_EQ(rtf, nullptr);
      EXPECT_EQ(zel::mapi::LiveBufferCount(), live);
      // Two means the test's own pointer plus this AddRef.
      EXPECT_EQ(source->AddRef(), 2u);  // no reference was kept
      source->Release();
      // In write mode the placeholder may go out only after every allocation has succeeded;
      // otherwise a failed open would leave 16 stray bytes in the caller's stream.
      EXPECT_EQ(source->writeCalls, 0);
    }
  }
}

TEST(RtfCompressedOpen, WritesItsHeaderAtTheStreamPosition) {
  ComPtr<IStream> memory;
  ASSERT_EQ(zel::mapi::CreateMemoryStream("lead", memory.put()), S_OK);
  // The wrapper starts at the stream's current position, here 4, and must remember it in order to
  // come back and fill in the header.
  ASSERT_EQ(memory->Seek(zel::mapi::Offset(0), STREAM_SEEK_END, nullptr), S_OK);
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), RTFCOMP_WRITE, rtf.put()), S_OK);
  // The placeholder before Commit is zeros.
  EXPECT_EQ(zel::mapi::MemoryStreamBytes(memory.get()), "lead" + std::string(16, '\0'));
  ASSERT_EQ(rtf->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(ToHex(zel::mapi::MemoryStreamBytes(memory.get())), ToHex("lead" + Hex(kFixtures[0].compressedHex)));
  ULARGE_INTEGER at{};
  ASSERT_EQ(memory->Seek(zel::mapi::Offset(0), STREAM_SEEK_CUR, &at), S_OK);
  // Commit goes back to write the header and then returns to the end of the data, 16 + 3 bytes
  // after the lead, so a caller can go on writing behind it.
  EXPECT_EQ(at.QuadPart, 4u + 19u);
}

TEST(RtfCompressedOpen, ShortPlaceholderWriteFails) {
  ComPtr<FaultyStream> target(new FaultyStream);
  // One byte less than the header. The target reports success with a short count, which the open
  // must treat as a failure.
  target->writeLimit = 15;
  ComPtr<IStream> rtf;
  EXPECT_EQ(HrWrapRtfCompressedStream(target.get(), RTFCOMP_WRITE, rtf.put()), E_FAIL);
  EXPECT_FALSE(rtf);
}

// --- Interface -----------------------------------------------------------

TEST(RtfCompressedObject, AnswersIUnknownAndIStreamOnly) {
  ComPtr<IStream> memory;
  ASSERT_EQ(zel::mapi::CreateMemoryStream({}, memory.put()), S_OK);
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), RTFCOMP_WRITE, rtf.put()), S_OK);
  void* p = nullptr;
  ASSERT_EQ(rtf->QueryInterface(IID_IUnknown, &p), S_OK);
  // COM identifies an object by its IUnknown pointer, so this query has to give the same address
  // whenever it is asked.
  EXPECT_EQ(p, static_cast<void*>(rtf.get()));
  static_cast<IUnknown*>(p)->Release();
  ASSERT_EQ(rtf->QueryInterface(IID_IStream, &p), S_OK);
  // The successful query added a reference, which is given back here and leaves the one held by
  // rtf.
  EXPECT_EQ(static_cast<IStream*>(p)->Release(), 1u);
  // Any non-null value will do; it shows that a refused interface clears the output pointer.
  p = &p;
  EXPECT_EQ(rtf->QueryInterface(IID_IMessage, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(rtf->QueryInterface(IID_IStream, nullptr), E_INVALIDARG);
  EXPECT_EQ(rtf->AddRef(), 2u);
  EXPECT_EQ(rtf->Release(), 1u);
}

TEST(RtfCompressedObject, UnsupportedOperations) {
  ComPtr<IStream> memory;
  ASSERT_EQ(zel::mapi::CreateMemoryStream({}, memory.put()), S_OK);
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), RTFCOMP_WRITE, rtf.put()), S_OK);
  STATSTG stat{};
  IStream* clone = nullptr;
  // The wrapper is strictly sequential. These calls are refused and not handed on to the wrapped
  // stream, whose positions and sizes count compressed bytes.
  EXPECT_EQ(rtf->Seek(zel::mapi::Offset(0), STREAM_SEEK_SET, nullptr), E_NOTIMPL);
  EXPECT_EQ(rtf->SetSize(zel::mapi::Size(0)), E_NOTIMPL);
  EXPECT_EQ(rtf->Revert(), E_NOTIMPL);
  EXPECT_EQ(rtf->LockRegion(zel::mapi::Size(0), zel::mapi::Size(1), 0), E_NOTIMPL);
  EXPECT_EQ(rtf->UnlockRegion(zel::mapi::Size(0), zel::mapi::Size(1), 0), E_NOTIMPL);
  EXPECT_EQ(rtf->Stat(&stat, STATFLAG_NONAME), E_NOTIMPL);
  EXPECT_EQ(rtf->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
}

TEST(RtfCompressedObject, HoldsTheWrappedStreamUntilTheLastRelease) {
  ComPtr<FaultyStream> source(new FaultyStream(Hex(kFixtures[0].compressedHex)));
  long live = zel::mapi::LiveBufferCount();
  IStream* rtf = nullptr;
  ASSERT_EQ(HrWrapRtfCompressedStream(source.get(), 0, &rtf), S_OK);
  // Three references: the test's pointer, the wrapper and this AddRef.
  EXPECT_EQ(source->AddRef(), 3u);
  source->Release();
  EXPECT_EQ(rtf->Release(), 0u);
  // Back to two, so the wrapper gave up its reference on its last Release.
  EXPECT_EQ(source->AddRef(), 2u);
  source->Release();
  EXPECT_EQ(zel::mapi::LiveBufferCount(), live);
}

// --- Write rules -------------------------------------------------------

TEST(RtfCompressedWrite, RefusesEmptyWritesAndWritesAfterCommit) {
  ComPtr<FaultyStream> target(new FaultyStream);
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(target.get(), RTFCOMP_WRITE, rtf.put()), S_OK);
  ULONG written = 99;
  // A zero count is an error here and not an empty success, and the count of written bytes is
  // still set to 0.
  EXPECT_EQ(rtf->Write("x", 0, &written), E_INVALIDARG);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(rtf->Write("", 0, nullptr), E_INVALIDARG);
  ASSERT_EQ(rtf->Commit(STGC_DEFAULT), S_OK);
  // Commit on the wrapper also commits the wrapped stream.
  EXPECT_EQ(target->commits, 1);
  EXPECT_EQ(rtf->Write("x", 1, &written), E_ACCESSDENIED);
  EXPECT_EQ(written, 0u);
  // A second Commit adds nothing to the data.
  ASSERT_EQ(rtf->Commit(STGC_DEFAULT), S_OK);
  // The bytes equal the Empty fixture, so the end reference was written once and the refused
  // Writes left no trace.
  EXPECT_EQ(ToHex(target->Bytes()), ToHex(Hex(kFixtures[0].compressedHex)));
}

TEST(RtfCompressedWrite, CommitPassesTheWrappedStreamsResult) {
  ComPtr<FaultyStream> target(new FaultyStream);
  target->commitResult = STG_E_MEDIUMFULL;
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(target.get(), RTFCOMP_WRITE, rtf.put()), S_OK);
  EXPECT_EQ(rtf->Commit(STGC_DEFAULT), STG_E_MEDIUMFULL);
}

TEST(RtfCompressedWrite, FailedBlockWriteIsNeverReportedAsSuccess) {
  // The placeholder goes through; the first 4096-byte block of data fails.
  for (HRESULT error : {STG_E_WRITEFAULT, S_OK}) {
    ComPtr<FaultyStream> target(new FaultyStream);
    ComPtr<IStream> rtf;
    ASSERT_EQ(HrWrapRtfCompressedStream(target.get(), RTFCOMP_WRITE, rtf.put()), S_OK);
    // The fault is set after the wrapper was opened, so the 16-byte placeholder has already gone
    // through. In this loop S_OK stands for the short-write case.
    if (error == S_OK)
      target->writeLimit = 100;  // a short write instead of an error
    else
      target->writeError = error;
    // Random bytes barely compress, so 20000 of them are sure to fill a 4096-byte block during the
    // Write itself and not first at Commit.
    std::string raw = RandomBytes(20000, 5);
    HRESULT hr = rtf->Write(raw.data(), ULONG(raw.size()), nullptr);
    HRESULT expected = error == S_OK ? E_FAIL : error;
    EXPECT_EQ(hr, expected);
    // The error sticks: further Writes and Commit report it and write no
    // header.
    EXPECT_EQ(rtf->Write("x", 1, nullptr), expected);
    EXPECT_EQ(rtf->Commit(STGC_DEFAULT), expected);
    EXPECT_EQ(target->commits, 0);
    // With the placeholder still zero there is no valid magic, so an unfinished stream is refused
    // when someone tries to open it for reading.
    EXPECT_EQ(target->Bytes().substr(0, 16), std::string(16, '\0'));
  }
}

TEST(RtfCompressedWrite, ReadingAWriteStreamAndWritingAReadStreamAreRefused) {
  ComPtr<IStream> memory;
  ASSERT_EQ(zel::mapi::CreateMemoryStream(Hex(kFixtures[2].compressedHex), memory.put()), S_OK);
  ComPtr<IStream> reader;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), 0, reader.put()), S_OK);
  ULONG n = 9;
  EXPECT_EQ(reader->Write("x", 1, &n), E_ACCESSDENIED);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(reader->Commit(STGC_DEFAULT), S_OK);  // nothing to finish
  char buffer[8];
  // The refused Write and the Commit must not disturb decoding, which still starts at the first
  // byte.
  EXPECT_EQ(reader->Read(buffer, sizeof buffer, &n), S_OK);
  EXPECT_EQ(std::string(buffer, n), kFixtures[2].raw.substr(0, 8));
  EXPECT_EQ(zel::mapi::MemoryStreamBytes(memory.get()), Hex(kFixtures[2].compressedHex));

  ComPtr<IStream> writer;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), RTFCOMP_WRITE, writer.put()), S_OK);
  EXPECT_EQ(writer->Read(buffer, sizeof buffer, &n), E_ACCESSDENIED);
  EXPECT_EQ(n, 0u);
}

// --- Bad compressed data -----------------------------------------------

TEST(RtfCompressedRead, EveryCutOfTheDataEndsWithAbort) {
  std::string whole = Compress(SampleRtf(3000));
  // Cuts below 16 would already fail at opening. From 16 on the header is complete, so the loss
  // shows up while reading, and even a cut of just the last byte must be noticed.
  for (size_t cut = 16; cut < whole.size(); ++cut) {
    Decompressed d = Decompress(whole.substr(0, cut), 1000);
    ASSERT_EQ(d.hrRead, E_ABORT) << "cut at " << cut;
  }
}

TEST(RtfCompressedRead, AnyChangedByteOfTheDataIsNeverAccepted) {
  // The extra bytes give a decoder that misses its damaged end reference something to run on into.
  std::string whole = Hex(kFixtures[2].compressedHex) + "\x01\x02\x03";
  // Starts at the CRC field, because the two size fields are not covered by the CRC and a changed
  // magic is refused at opening. The three extra bytes at the end are left alone, since changes
  // there do no harm.
  for (size_t at = 12; at < whole.size() - 3; ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = whole;
      bad[at] = char(bad[at] ^ (1 << bit));
      Decompressed d = Decompress(bad, 7);
      EXPECT_EQ(d.hrRead, E_ABORT) << "byte " << at << " bit " << bit;
    }
  }
}

TEST(RtfCompressedRead, GarbageEndsWithAnErrorNeverAHang) {
  std::mt19937 gen(11);
  for (int i = 0; i < 300; ++i) {
    // A well-formed header, giving 4096 as the compressed size and 0 as the CRC, gets the random
    // data past the open and into the decoder.
    std::string bytes = Hex("00100000 00000000 4C5A4675 00000000") + RandomBytes(1 + gen() % 3000, gen());
    Decompressed d = Decompress(bytes, 1 + gen() % 5000);
    EXPECT_TRUE(d.hrRead == E_ABORT) << i;
    // A two-byte reference yields at most 17 bytes, or 8.5 for each byte of input, so a factor of
    // 9 bounds the output of any data.
    EXPECT_LE(d.bytes.size(), bytes.size() * 9);
  }
}

TEST(RtfCompressedRead, ReadErrorsAreStickyAndBytesStillCounted) {
  std::string compressed = Compress(SampleRtf(50000));
  ComPtr<FaultyStream> source(new FaultyStream(compressed));
  // The header and 5000 bytes of data can be read before the source fails.
  source->readableBytes = 16 + 5000;
  source->readError = STG_E_READFAULT;
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(source.get(), 0, rtf.put()), S_OK);
  std::string out(100000, '\0');
  ULONG got = 0;
  EXPECT_EQ(rtf->Read(out.data(), ULONG(out.size()), &got), STG_E_READFAULT);
  // The bytes decoded before the fault are delivered and counted along with the error, so a caller
  // must look at the count even when Read fails.
  EXPECT_GT(got, 5000u);
  EXPECT_EQ(out.substr(0, got), SampleRtf(50000).substr(0, got));
  // The source works again from here on, but the wrapper keeps its first error and returns no more
  // bytes.
  source->readError = S_OK;
  source->readableBytes = ~0ull;
  EXPECT_EQ(rtf->Read(out.data(), ULONG(out.size()), &got), STG_E_READFAULT);
  EXPECT_EQ(got, 0u);
}

TEST(RtfCompressedRead, RefusesCountsAboveTheSignedRange) {
  ComPtr<IStream> memory;
  ASSERT_EQ(zel::mapi::CreateMemoryStream(Hex(kFixtures[0].compressedHex), memory.put()), S_OK);
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()), S_OK);
  char c;
  // The first count with bit 31 set. It has to be refused before anything is stored, as the buffer
  // holds a single char.
  EXPECT_EQ(rtf->Read(&c, 0x80000000u, nullptr), E_INVALIDARG);
}

// --- CopyTo --------------------------------------------------------------

TEST(RtfCompressedCopyTo, CopiesTheWholeRtf) {
  std::string raw = SampleRtf(70000, 3);
  std::string compressed = Compress(raw);
  // All four counts exceed the RTF, so the copy stops at its end. They lie around the 31-bit and
  // 32-bit limits: 0x100000010 cut to 32 bits would be 16 and copy just 16 bytes.
  for (ULONGLONG count : {0x7FFFFFFFull, 0x80000000ull, 0x100000010ull, ~0ull}) {
    ComPtr<IStream> memory, target;
    ASSERT_EQ(zel::mapi::CreateMemoryStream(compressed, memory.put()), S_OK);
    ASSERT_EQ(zel::mapi::CreateMemoryStream({}, target.put()), S_OK);
    ComPtr<IStream> rtf;
    ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()), S_OK);
    ULARGE_INTEGER read{}, written{};
    EXPECT_EQ(rtf->CopyTo(target.get(), zel::mapi::Size(count), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, raw.size());
    EXPECT_EQ(written.QuadPart, raw.size());
    EXPECT_TRUE(zel::mapi::MemoryStreamBytes(target.get()) == raw);
  }
}

TEST(RtfCompressedCopyTo, CopiesAPartAndRepeatsShortWrites) {
  std::string raw = SampleRtf(40000, 5);
  ComPtr<IStream> memory;
  ASSERT_EQ(zel::mapi::CreateMemoryStream(Compress(raw), memory.put()), S_OK);
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()), S_OK);
  ComPtr<FaultyStream> target(new FaultyStream);
  // The target takes at most 1000 bytes per Write and reports success, so CopyTo has to offer the
  // remainder again until the whole buffer is gone.
  target->writeLimit = 1000;
  // The 16384-byte buffer cannot be had; the copy goes on with a quarter.
  zel::mapi::FailAllocationAfter(1);
  ULARGE_INTEGER read{}, written{};
  EXPECT_EQ(rtf->CopyTo(target.get(), zel::mapi::Size(25000), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 25000u);
  EXPECT_EQ(written.QuadPart, 25000u);
  EXPECT_TRUE(target->Bytes() == raw.substr(0, 25000));
  // The rest follows.
  EXPECT_EQ(rtf->CopyTo(target.get(), zel::mapi::Size(~0ull), &read, &written), S_OK);
  // 40000 - 25000. The first copy must not take more from the decoder than it was asked for, or
  // bytes would be missing here.
  EXPECT_EQ(read.QuadPart, 15000u);
  EXPECT_TRUE(target->Bytes() == raw);
}

TEST(RtfCompressedCopyTo, TargetThatTakesNothingEndsTheCopy) {
  ComPtr<IStream> memory;
  ASSERT_EQ(zel::mapi::CreateMemoryStream(Compress(SampleRtf(5000)), memory.put()), S_OK);
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()), S_OK);
  ComPtr<FaultyStream> target(new FaultyStream);
  // A target that accepts 0 bytes and reports success would keep a loop over short writes going
  // for ever, so CopyTo turns this into an error after one call.
  target->writeLimit = 0;
  ULARGE_INTEGER read{}, written{};
  EXPECT_EQ(rtf->CopyTo(target.get(), zel::mapi::Size(~0ull), &read, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written.QuadPart, 0u);
  EXPECT_EQ(target->writeCalls, 1);
}

TEST(RtfCompressedCopyTo, ReportsBadDataAndTargetErrors) {
  std::string compressed = Compress(SampleRtf(5000));
  // Flips one bit in the middle of the compressed data; the header stays intact, so opening
  // succeeds and the damage comes out during the copy.
  compressed[compressed.size() / 2] ^= 0x20;
  ComPtr<IStream> memory, target;
  ASSERT_EQ(zel::mapi::CreateMemoryStream(compressed, memory.put()), S_OK);
  ASSERT_EQ(zel::mapi::CreateMemoryStream({}, target.put()), S_OK);
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()), S_OK);
  // Both count pointers may be null, and the decoder's error is passed on unchanged.
  EXPECT_EQ(rtf->CopyTo(target.get(), zel::mapi::Size(~0ull), nullptr, nullptr), E_ABORT);

  ComPtr<IStream> memory2;
  ASSERT_EQ(zel::mapi::CreateMemoryStream(Compress(SampleRtf(5000)), memory2.put()), S_OK);
  ComPtr<IStream> rtf2;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory2.get(), 0, rtf2.put()), S_OK);
  ComPtr<FaultyStream> failing(new FaultyStream);
  failing->writeError = STG_E_WRITEFAULT;
  ULARGE_INTEGER read{}, written{};
  EXPECT_EQ(rtf2->CopyTo(failing.get(), zel::mapi::Size(~0ull), &read, &written), STG_E_WRITEFAULT);
  // Nothing reached the target, so the written count is 0 even though RTF had already been read
  // for it.
  EXPECT_EQ(written.QuadPart, 0u);
  EXPECT_EQ(rtf2->CopyTo(nullptr, zel::mapi::Size(1), nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
