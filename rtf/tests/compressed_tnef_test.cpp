// Compressed RTF written by real mail programs: the blobs inside the TNEF
// test files are found by their header ("LZFu" at offset 8, the compressed
// size in front of it), read through CRtfCompressedStream, and compressed
// again to the same bytes.
#include <gtest/gtest.h>

#include "rtf/compressed_stream.h"
#include "rtf/tests/compressed_test_util.h"
#include "testsupport/files.h"
#include "testsupport/testdata.h"

using namespace rtftest;

namespace {

std::string ReadFile(const std::string& path) { return zel::testsupport::ReadWholeFile(path); }

class TnefRtf : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ZEL_NEED_TESTDATA(); }
};

TEST_P(TnefRtf, DecompressesWithAMatchingCrc) {
  std::string file = ReadFile(zel::testdata::File(std::string("tnef/") + GetParam()));
  ASSERT_FALSE(file.empty());
  size_t magic = file.find("LZFu");
  ASSERT_NE(magic, std::string::npos);
  ASSERT_GE(magic, 8u);
  size_t start = magic - 8;
  const BYTE* header = reinterpret_cast<const BYTE*>(file.data() + start);
  // The compressed size counts everything after its own 4 bytes.
  ULONG size = zel::rtf::ReadLe32(header);
  ULONG rawSize = zel::rtf::ReadLe32(header + 4);
  ASSERT_LE(start + 4 + size, file.size());
  std::string blob = file.substr(start, 4 + size);

  ComPtr<IStream> memory, target;
  ASSERT_EQ(zel::mapi::CreateMemoryStream(blob, memory.put()), S_OK);
  ASSERT_EQ(zel::mapi::CreateMemoryStream({}, target.put()), S_OK);
  ComPtr<IStream> rtf;
  ASSERT_EQ(HrWrapRtfCompressedStream(memory.get(), 0, rtf.put()), S_OK);
  ULARGE_INTEGER read{}, written{};
  ASSERT_EQ(rtf->CopyTo(target.get(), zel::mapi::Size(0x7FFFFFFF), &read, &written), S_OK);
  std::string text = zel::mapi::MemoryStreamBytes(target.get());
  EXPECT_EQ(text.size(), rawSize);
  EXPECT_EQ(text.substr(0, 5), "{\\rtf");
  EXPECT_NE(text.find('}'), std::string::npos);

  // Read again with the rest of the TNEF file behind the blob: the bytes
  // that follow the data do not count.
  Decompressed tail = Decompress(file.substr(start));
  EXPECT_EQ(tail.hrRead, S_OK);
  EXPECT_TRUE(tail.bytes == text);

  // Compressing it again gives the very bytes the mail program wrote:
  // the match finder makes the same choices, whatever the Write sizes.
  EXPECT_EQ(ToHex(Compress(text)), ToHex(blob));
  EXPECT_EQ(ToHex(Compress(text, {1})), ToHex(blob));
  EXPECT_EQ(ToHex(Compress(text, {333})), ToHex(blob));
}

INSTANTIATE_TEST_SUITE_P(Files, TnefRtf,
                         testing::Values("rtf.tnef", "umlaut.tnef", "long-filename.tnef", "multi-value-attribute.tnef",
                                         "MAPI_OBJECT.tnef"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::string out;
                           for (char c : name.substr(0, name.find('.')))
                             if (std::isalnum(static_cast<unsigned char>(c))) out += c;
                           return out;
                         });

}  // namespace
