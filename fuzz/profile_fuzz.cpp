// Fuzzes the profile (INI) file calls over an arbitrary file: the lists of
// sections and keys, a value and a number, each into a buffer of exactly the
// given size, then a write of a key and the read that must give it back, and a delete.
// The input: a mode byte, the section, key and value pieces, then the file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/win32/files.h"
#include "platform/win32/profile.h"

namespace {

constexpr char kFile[] = "FUZZ.INI";  // in the machine's Windows directory

// A call into a heap buffer of exactly `size` bytes, so that a byte written
// past it is seen. The count leaves out the NUL that ends the text.
std::string Get(const char* section, const char* key, const char* fallback, DWORD size) {
  std::vector<char> buffer(size, '\x7f');
  DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, kFile);
  if (size == 0) {
    if (n != 0) __builtin_trap();
    return {};
  }
  if (n >= size || buffer[n] != '\0') __builtin_trap();
  // A list ends in two NULs, the one behind its last name and one more; one
  // cut to the buffer's size ends in two after its last whole character.
  const bool twoNuls = (n > 0 && buffer[n - 1] == '\0') || (n + 1 < size && buffer[n + 1] == '\0') || size == 1;
  if (key == nullptr && !twoNuls) __builtin_trap();
  return std::string(buffer.data(), n);
}

bool Plain(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  static const DWORD kSizes[] = {0, 1, 2, 3, 5, 16, 256, 65536};
  const std::uint8_t mode = in.Byte();
  const DWORD bufferSize = kSizes[mode & 7];
  const std::string section(in.Piece()), key(in.Piece()), value(in.Piece());
  fuzz::Write(zel::win32::MachineSubfolder("windows") / kFile, in.Rest());

  Get(nullptr, nullptr, nullptr, bufferSize);
  Get(section.c_str(), nullptr, nullptr, bufferSize);
  Get(section.c_str(), key.c_str(), "default", bufferSize);
  (void)GetPrivateProfileIntA(section.c_str(), key.c_str(), -7, kFile);

  if (mode & 0x08) {
    const bool written = WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), kFile);
    // A plain name and value written must read back as written.
    if (Plain(section) && Plain(key) && Plain(value)) {
      if (!written) __builtin_trap();
      if (Get(section.c_str(), key.c_str(), nullptr, 65536) != value) __builtin_trap();
    }
    // A delete takes the first key of the name; a later one of the same name
    // then counts, so there is nothing to compare.
    if (mode & 0x10) (void)WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, kFile);
  }
  return 0;
}
