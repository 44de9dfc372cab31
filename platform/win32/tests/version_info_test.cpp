// Conformance: version blocks of the deliverables, of libraries without
// one, and of files that are no program.
#include "platform/win32/version_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/version_resource.h"

using namespace std::string_literals;

// Checks the version block from both ends: the bytes the builder lays out, and what the file
// readers make of real libraries, a text file, a missing file and a damaged ELF header. The
// reading tests follow the callers' order: ask for the size, allocate that much, copy the block,
// then query its root value. Error codes are read straight after the failing call, before another
// call can replace them.
TEST(VersionInfo, TheEmbeddedBlockByteForByte) {
  auto b = zel::win32::BuildVersionResource(0x00040000, 0x00010000, 0x00040000, 0, zel::win32::VFT_DLL);
  std::string bytes(b.begin(), b.end());
  // The s suffix keeps the embedded NULs, which a plain C string would end at. The first two
  // fields are 0x5C = 92 and 0x34 = 52.
  const std::string expected = "\x5C\x00\x34\x00\x00\x00"s + "V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0"s +
                               "\x00\x00"s + "\xBD\x04\xEF\xFE\x00\x00\x01\x00\x00\x00\x04\x00\x00\x00\x01\x00"s +
                               "\x00\x00\x04\x00\x00\x00\x00\x00\x3F\x00\x00\x00\x00\x00\x00\x00"s +
                               "\x04\x00\x04\x00\x02\x00\x00\x00"s + std::string(12, '\0');
  EXPECT_EQ(bytes, expected);
}

TEST(VersionInfo, ADeliverableCarriesItsVersion) {
  std::string file = std::string(ZEL_BINDIR) + "/zel_test_module.so";
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
  // 40 bytes of header, key and padding, then the 52-byte fixed value.
  ASSERT_EQ(size, 92u);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(info->dwFileVersionMS, 0x00040000u);
  EXPECT_EQ(info->dwFileVersionLS, 0x00010000u);
  EXPECT_EQ(info->dwProductVersionMS, 0x00040000u);
  EXPECT_EQ(info->dwFileType, 2u) << "a library";
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length));
}

TEST(VersionInfo, ALibraryWithoutOneHasNoRootBlock) {
  std::string file = std::string(ZEL_BINDIR) + "/advapi32.so";
  DWORD size = GetFileVersionInfoSizeA(file.c_str(), nullptr);
  // The header and key alone, with a value length of zero, so the root query below finds nothing.
  ASSERT_EQ(size, 40u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));
  LPVOID value = nullptr;
  UINT length = 0;
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\", &value, &length));
  // One byte short, 39 for a block of 40, is refused instead of being cut off.
  EXPECT_FALSE(GetFileVersionInfoA(file.c_str(), 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(VersionInfo, FilesThatAreNoProgram) {
  std::filesystem::path text = zel::win32::MachineFolder() / "readme.txt";
  // 100 bytes pass the reader's 64-byte minimum, so it is the missing ELF signature that rejects
  // the file.
  std::ofstream(text) << std::string(100, 'x');
  EXPECT_EQ(GetFileVersionInfoSizeA(text.string().c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(GetFileVersionInfoSizeA("C:\\missing.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A damaged section table is not followed.
  std::string elf =
      "\x7F"
      "ELF\x02\x01\x01"s +
      std::string(57, '\0');
  elf[0x28] = '\x40';  // section table at 64, which is the end
  elf[0x3A] = 64;
  // The table would start at byte 64 of 64, so (64 - 64) / 64 = 0 entries fit where 9 are claimed.
  elf[0x3C] = 9;
  std::string block;
  DWORD error = 0;
  EXPECT_FALSE(zel::win32::VersionBlockOf(elf, &block, &error));
}
