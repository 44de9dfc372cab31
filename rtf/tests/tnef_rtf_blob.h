// The compressed RTF body inside a TNEF test file, found by its header: a
// compressed size that fits the file, the magic "LZFu" at offset 8 and a
// CRC field equal to the CRC of the data behind the header. Shared by the
// tests and benchmarks that read the real files.
#pragma once

#include <string>
#include <string_view>

#include "rtf/compressed_stream_format.h"
#include "rtf/crc32.h"
#include "testsupport/files.h"

namespace rtftest {

// The TNEF test files that carry an RTF body.
inline constexpr const char* kTnefFilesWithRtf[] = {"rtf.tnef", "umlaut.tnef", "long-filename.tnef",
                                                    "multi-value-attribute.tnef", "MAPI_OBJECT.tnef"};

using zel::testsupport::ReadWholeFile;

// The compressed RTF (header and data), or "" when the file holds none.
inline std::string FindCompressedRtf(std::string_view file) {
  for (size_t at = file.find("LZFu"); at != std::string_view::npos; at = file.find("LZFu", at + 1)) {
    if (at < 8) continue;
    const size_t start = at - 8;
    const auto* header = reinterpret_cast<const BYTE*>(file.data() + start);
    const ULONG compressed = zel::rtf::ReadLe32(header);
    if (compressed < 12 || start + 4 + compressed > file.size()) continue;
    if (RtfCrc32(0, header + 16, compressed - 12) != zel::rtf::ReadLe32(header + 12)) continue;
    return std::string(file.substr(start, 4 + compressed));
  }
  return {};
}

}  // namespace rtftest
