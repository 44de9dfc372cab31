// Version blocks read out of ELF files: the section ".zel_version".
#include "platform/win32/version_info.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/version_resource.h"

namespace zel::win32 {
namespace {

// Finds the version section in an ELF file, checks it and serves it through the Win32 version
// calls. The size and copy calls both go through ReadBlock, which loads the file and hands its
// bytes to VersionBlockOf; nothing is cached between them, so the file is read again each time.
// VerQueryValueA works on the copied block alone. Offsets and sizes taken from the file are
// compared with its length before they are followed.
constexpr size_t kMaxBlock = 65536;
// The terminating NUL counts in sizeof, so a longer section name that merely starts this way does
// not match.
constexpr char kSection[] = ".zel_version";

// Reads a little-endian number: bytes 5C 00 give 92. It checks no bounds, so callers must know
// that at + width fits. The unsigned char cast keeps bytes from 0x80 up from being sign-extended.
std::uint64_t Le(const std::string& b, size_t at, size_t width) {
  std::uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// The empty block of a file without a version resource: the header and
// key, no value.
std::string EmptyBlock() {
  std::string b(kVersionValueOffset, '\0');
  // The length 40 fits one byte; the value length at offset 2 stays zero, which is how
  // VerQueryValueA knows there is no value.
  b[0] = static_cast<char>(kVersionValueOffset);
  // The 16 key units fill offsets 6 to 37 and leave two zero bytes of padding.
  size_t at = 6;
  for (char16_t c : kVersionKey) {
    b[at++] = static_cast<char>(c & 0xFF);
    b[at++] = static_cast<char>(c >> 8);
  }
  return b;
}

// A block the build wrote: its stated length fits and its key is the one.
bool FBlockShape(const std::string& block) {
  if (block.size() < kVersionValueOffset) return false;
  size_t length = Le(block, 0, 2);
  if (length < kVersionValueOffset || length > block.size()) return false;
  // Covers the key's closing NUL as well.
  for (size_t i = 0; i < sizeof kVersionKey / sizeof kVersionKey[0]; ++i)
    if (Le(block, 6 + 2 * i, 2) != kVersionKey[i]) return false;
  return true;
}

}  // namespace

bool VersionBlockOf(const std::string& bytes, std::string* block, DWORD* error) {
  *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
  if (bytes.size() < 64 ||
      bytes.compare(0, 4,
                    "\x7F"
                    "ELF") != 0 ||
      bytes[5] != 1)
    return false;
  // The class byte, 2 for 64-bit and 1 for 32-bit, decides every header offset and width below.
  const bool wide = bytes[4] == 2;
  if (!wide && bytes[4] != 1) return false;
  std::uint64_t sectionTable = wide ? Le(bytes, 0x28, 8) : Le(bytes, 0x20, 4);
  size_t entrySize = Le(bytes, wide ? 0x3A : 0x2E, 2);
  size_t count = Le(bytes, wide ? 0x3C : 0x30, 2);
  // The index of the section that holds the section names.
  size_t names = Le(bytes, wide ? 0x3E : 0x32, 2);
  // The order matters: the entry size is known to be nonzero before the division, and the table
  // start lies within the file before the subtraction. Dividing avoids a product of count and
  // entrySize that could overflow.
  if (entrySize < (wide ? 64u : 40u) || names >= count || sectionTable > bytes.size() ||
      count > (bytes.size() - sectionTable) / entrySize)
    return false;
  // Reads one field of a section header; in the 32-bit layout these fields are 4 bytes wide,
  // whatever width64 says.
  auto field = [&](size_t index, size_t offset64, size_t offset32, size_t width64) {
    size_t at = sectionTable + index * entrySize;
    return wide ? Le(bytes, at + offset64, width64) : Le(bytes, at + offset32, 4);
  };
  std::uint64_t namesAt = field(names, 0x18, 0x10, 8), namesSize = field(names, 0x20, 0x14, 8);
  if (namesAt > bytes.size() || namesSize > bytes.size() - namesAt) return false;
  for (size_t i = 0; i < count; ++i) {
    std::uint64_t name = Le(bytes, sectionTable + i * entrySize, 4);
    // The name needs room for all 13 bytes, NUL included, inside the name table; the comparison
    // below relies on it.
    if (name >= namesSize || namesSize - name < sizeof kSection) continue;
    if (std::memcmp(bytes.data() + namesAt + name, kSection, sizeof kSection) != 0) continue;
    std::uint64_t at = field(i, 0x18, 0x10, 8), size = field(i, 0x20, 0x14, 8);
    if (at > bytes.size() || size > bytes.size() - at || size > kMaxBlock) return false;
    std::string found = bytes.substr(at, size);
    // A version section that is present but malformed fails the call and does not count as an
    // empty block. Bytes after the stated length are cut off below.
    if (!FBlockShape(found)) return false;
    *block = found.substr(0, Le(found, 0, 2));
    return true;
  }
  *block = EmptyBlock();
  return true;
}

}  // namespace zel::win32

namespace {

bool ReadBlock(LPCSTR file, std::string* block) {
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::ifstream in(zel::win32::HostPath(file), std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::string bytes;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  DWORD error = 0;
  if (!zel::win32::VersionBlockOf(bytes, block, &error)) {
    SetLastError(error ? error : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
  if (handle) *handle = 0;
  std::string block;
  if (!ReadBlock(file, &block)) return 0;
  return static_cast<DWORD>(block.size());
}

// The second parameter, the handle, is ignored. The size is checked against the block as read now,
// since the file may have changed after the size call.
BOOL GetFileVersionInfoA(LPCSTR file, DWORD, DWORD size, LPVOID data) {
  std::string block;
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ReadBlock(file, &block)) return FALSE;
  if (size < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

// The result points into the caller's block, so it lasts no longer than that buffer. No buffer
// size is passed in; the lengths stated in the block are what is checked.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length) {
  if (block == nullptr || subBlock == nullptr || value == nullptr || length == nullptr) return FALSE;
  if (std::strcmp(subBlock, "\\") != 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  const auto* b = static_cast<const unsigned char*>(block);
  auto le = [b](size_t at) {
    return static_cast<DWORD>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24));
  };
  DWORD blockLength = b[0] | (b[1] << 8), valueLength = b[2] | (b[3] << 8);
  // The signature is read last, once the stated lengths cover it. An empty block, with length 40
  // and value length 0, fails at the first test.
  if (valueLength < sizeof(VS_FIXEDFILEINFO) || blockLength < zel::win32::kVersionValueOffset + valueLength ||
      le(zel::win32::kVersionValueOffset) != zel::win32::VS_FFI_SIGNATURE) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *value = const_cast<unsigned char*>(b + zel::win32::kVersionValueOffset);
  *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}
