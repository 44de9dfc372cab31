// The compressor against the former one (reference_compressor.cpp): the
// same bytes for random inputs of every kind of repetition, for RTF as
// documents and the text-to-RTF reader make it, for the bodies of real
// files, and whatever the sizes of the Writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rtf/tests/body_sync_test_util.h"
#include "rtf/tests/compressed_test_util.h"
#include "rtf/tests/reference_compressor.h"
#include "rtf/tests/tnef_rtf_blob.h"
#include "testsupport/testdata.h"

using namespace rtftest;

namespace {

// Random Write sizes, small and large, ending in one that takes the rest.
std::vector<size_t> Pieces(std::mt19937& gen) {
  std::vector<size_t> pieces;
  const int n = 1 + int(gen() % 6);
  for (int i = 0; i < n; ++i) pieces.push_back(gen() % 3 == 0 ? 1 + gen() % 20 : 1 + gen() % 9000);
  return pieces;
}

void ExpectReferenceBytes(const std::string& raw, std::mt19937& gen, const std::string& what) {
  const std::string expected = ReferenceCompress(raw);
  const std::vector<size_t> pieces = Pieces(gen);
  ASSERT_TRUE(Compress(raw) == expected) << what << ": " << raw.size() << " bytes";
  ASSERT_TRUE(Compress(raw, pieces) == expected) << what << " in pieces starting " << pieces[0];
}

// Bytes from a few symbols, with runs and copies of earlier stretches, so
// that equal strings, ties between matches and full 17-byte matches come
// up often; the alphabet runs from two symbols to all 256.
std::string RandomInput(std::mt19937& gen) {
  static const unsigned kAlphabets[] = {2, 3, 4, 16, 64, 256};
  const unsigned alphabet = kAlphabets[gen() % 6];
  const size_t size = gen() % 4 == 0 ? gen() % 40 : gen() % 20000;
  std::string s;
  while (s.size() < size) {
    const unsigned r = gen() % 10;
    if (r < 6 || s.size() < 20) {
      s.push_back(char('a' + gen() % alphabet));
    } else if (r < 8) {
      s.append(1 + gen() % 40, s.back());
    } else {
      const size_t from = s.size() - 1 - gen() % std::min<size_t>(s.size(), 5000);
      const size_t n = std::min<size_t>(1 + gen() % 60, s.size() - from);
      s += s.substr(from, n);
    }
  }
  s.resize(size);
  return s;
}

TEST(RtfCompressedReference, RandomInputsGiveTheSameBytes) {
  std::mt19937 gen(2024);
  for (int i = 0; i < 300; ++i) ExpectReferenceBytes(RandomInput(gen), gen, "input " + std::to_string(i));
}

TEST(RtfCompressedReference, RtfDocumentsGiveTheSameBytes) {
  std::mt19937 gen(7);
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += "Line " + std::to_string(gen() % 500) + " of the {report} for C:\\GW\t\xE9t\xE9";
    text += gen() % 3 ? "\r\n" : " ";
  }
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"sample 1", SampleRtf(150000, 1)},
      {"sample 2", SampleRtf(30000, 2)},
      {"sample 3", SampleRtf(70000, 3)},
      {"text to RTF", synctest::TextToRtf(text)},
      {"prefix repeated", std::string(zel::rtf::kRtfPrefix) + SampleRtf(5000, 4) + std::string(zel::rtf::kRtfPrefix)},
      {"one byte", std::string(30000, '\\')},
      {"period 17",
       [] {
         std::string s;
         while (s.size() < 20000) s += "{\\b bold}\\par\r\n\\pa";
         return s;
       }()},
  };
  for (const auto& [what, raw] : inputs) ExpectReferenceBytes(raw, gen, what);
}

TEST(RtfCompressedReference, WritesOfEverySmallSizeGiveTheSameBytes) {
  // Writes ending at every place in and around a token, and around the
  // point where the window moves its last part to the front.
  std::vector<size_t> pieces;
  for (size_t n = 1; n <= 40; ++n) pieces.push_back(n);
  for (const std::string& raw : {SampleRtf(70000, 5), std::string(40000, 'x')}) {
    const std::string expected = ReferenceCompress(raw);
    ASSERT_TRUE(Compress(raw, pieces) == expected) << raw.size() << " bytes";
    ASSERT_TRUE(Compress(raw, {33, 34, 35, 16, 17, 18}) == expected) << raw.size() << " bytes";
  }
}

TEST(RtfCompressedReference, RealBodiesGiveTheSameBytes) {
  ZEL_NEED_TESTDATA();
  std::mt19937 gen(11);
  int found = 0;
  for (const char* name : kTnefFilesWithRtf) {
    const std::string blob = FindCompressedRtf(ReadWholeFile(zel::testdata::File(std::string("tnef/") + name)));
    if (blob.empty()) continue;
    Decompressed body = Decompress(blob);
    ASSERT_EQ(body.hrRead, S_OK) << name;
    ExpectReferenceBytes(body.bytes, gen, name);
    ++found;
  }
  if (found == 0) {
    if (zel::testdata::InCi()) FAIL() << "no RTF bodies in " << zel::testdata::Folder();
    GTEST_SKIP() << "no RTF bodies in " << zel::testdata::Folder();
  }
}

}  // namespace
