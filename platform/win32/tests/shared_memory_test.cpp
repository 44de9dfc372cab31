// Conformance: named file mappings are shared between processes and exist
// while some process holds them, as the platform's paging-file sections do.
#include "platform/win32/shared_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/tests/cross_process.h"

using zel::win32::UniqueHandle;
using zel::win32::test::Peer;
using zel::win32::test::Signal;

namespace {

// Checks named memory sections through the mapping calls: sharing between two processes, lifetime,
// refused arguments and the file names derived from section names. A section is created or opened
// as a handle, and a view mapped from it gives access to the bytes. UniqueHandle and UniqueView
// release the two separately, which matters because either one alone keeps a section's name alive.
// Tests with a second process run it as a Peer whose return value tells the parent which step
// failed, with 0 for success.
struct ViewDeleter {
  void operator()(void* view) const {
    if (view != nullptr) UnmapViewOfFile(view);
  }
};
using UniqueView = std::unique_ptr<void, ViewDeleter>;

BYTE* Bytes(const UniqueView& view) { return static_cast<BYTE*>(view.get()); }

}  // namespace

// The peer waits for the signal before opening the name, so the section and its first bytes are
// there by then. It answers by writing near the end of the section, and the parent reads that only
// after the join.
TEST(FileMapping, PeerProcessReadsAndWritesTheSameBytes) {
  Signal written, done;
  Peer peer([&] {
    if (!written.Await()) return 1;
    UniqueHandle reader(OpenFileMappingA(FILE_MAP_READ, FALSE, "zel test mapping peer"));
    if (!reader) return 2;
    UniqueView in(MapViewOfFile(reader.get(), FILE_MAP_READ, 0, 0, 0));
    // Six bytes take in the terminating null as well as the five letters.
    if (!in || std::memcmp(in.get(), "hello", 6) != 0) return 3;
    // The handle was opened for reading, so a view can't gain write access through it; the peer
    // opens a second handle to write.
    if (MapViewOfFile(reader.get(), FILE_MAP_WRITE, 0, 0, 0) != nullptr || GetLastError() != ERROR_ACCESS_DENIED)
      return 4;
    UniqueHandle writer(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "zel test mapping peer"));
    UniqueView out(MapViewOfFile(writer.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!out) return 5;
    // The bytes end at 4000 + 6 = 4006, inside the 4024 that were asked for.
    std::memcpy(Bytes(out) + 4000, "world", 6);
    return 0;
  });
  UniqueHandle mapping(
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4024, "zel test mapping peer"));
  ASSERT_TRUE(mapping);
  // Creating succeeds for an existing name too, so the last error is what shows that this section
  // is new.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 4024));
  ASSERT_TRUE(view);
  for (int i = 0; i < 4024; ++i) ASSERT_EQ(Bytes(view)[i], 0) << "a new section is zero-filled";
  std::memcpy(view.get(), "hello", 6);
  written.Raise();
  EXPECT_EQ(peer.Join(), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(Bytes(view) + 4000), "world");
}

TEST(FileMapping, ExistingNameAnswersTheExistingSectionWithItsOwnSize) {
  UniqueHandle first(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, "zel test existing"));
  ASSERT_TRUE(first);
  // Asks for 100 bytes but joins the section above, whose 8192 bytes stay as they are.
  UniqueHandle second(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, "zel test existing"));
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  UniqueView a(MapViewOfFile(first.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  // The size is spelled out because 0 would map whatever the section holds and so would not show a
  // section of only 100 bytes.
  UniqueView b(MapViewOfFile(second.get(), FILE_MAP_ALL_ACCESS, 0, 0, 8192));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b) << "the second handle has the first one's 8192 bytes";
  Bytes(a)[8191] = 0x5A;
  EXPECT_EQ(Bytes(b)[8191], 0x5A);
}

TEST(FileMapping, NameLastsWhileAHandleOrViewHoldsIt) {
  const char* name = "zel test lifetime";
  {
    UniqueHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name));
    UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(view);
    Bytes(view)[0] = 7;
    // Closes the only handle while the view is still mapped, so the open that follows can succeed
    // only through the view's hold. Leaving the block then releases the view and the new handle,
    // and the name must be gone.
    mapping.reset();
    UniqueHandle again(OpenFileMappingA(FILE_MAP_READ, FALSE, name));
    ASSERT_TRUE(again) << "the view keeps the section";
  }
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A process that dies holding the name leaves nothing behind.
  Peer peer([&] {
    // A plain HANDLE, since a UniqueHandle would close it on return and the case of a process
    // ending with it open would not be tested.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name);
    return mapping != nullptr ? 0 : 1;  // exits without closing
  });
  ASSERT_EQ(peer.Join(), 0);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  UniqueHandle fresh(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name));
  // ERROR_ALREADY_EXISTS here would mean that the dead peer's section had survived.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
}

TEST(FileMapping, RefusesWhatThePlatformRefuses) {
  // 70000 bytes is a little over 64 KB, so the section has one valid offset besides 0, which the
  // cases below need.
  UniqueHandle mapping(
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 70000, "zel test refusals"));
  UniqueHandle readOnly(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr));
  ASSERT_TRUE(mapping);
  ASSERT_TRUE(readOnly);
  // Each row breaks one rule. 4096 is inside the section but not a multiple of 65536, 70001 is one
  // byte too many, and 131072 is 2 * 65536, aligned but beyond the 70000 bytes.
  struct Case {
    const char* what;
    HANDLE handle;
    DWORD access, offset;
    SIZE_T bytes;
    DWORD error;
  } cases[] = {
      {"offset not on 64 KB", mapping.get(), FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
      {"more bytes than the section", mapping.get(), FILE_MAP_READ, 0, 70001, ERROR_ACCESS_DENIED},
      {"offset past the end", mapping.get(), FILE_MAP_READ, 131072, 0, ERROR_ACCESS_DENIED},
      {"write view of a read-only section", readOnly.get(), FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
      {"no access asked", mapping.get(), 0, 0, 0, ERROR_INVALID_PARAMETER},
      {"not a mapping", nullptr, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapViewOfFile(c.handle, c.access, 0, c.offset, c.bytes), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // The accepted counterpart: an aligned offset with size 0 maps the rest of the section, 70000 -
  // 65536 = 4464 bytes.
  UniqueView tail(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 65536, 0));
  EXPECT_TRUE(tail) << "the 4464 bytes after 64 KB";

  // No row may create anything, so the rows can share the name "zel x". The long name has 261
  // characters, one more than MAX_PATH.
  struct CreateCase {
    const char* what;
    HANDLE file;
    DWORD protect, size;
    std::string name;
    DWORD error;
  } creates[] = {
      {"a file handle", reinterpret_cast<HANDLE>(0x10), PAGE_READWRITE, 64, "zel x", ERROR_NOT_SUPPORTED},
      {"size 0", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, "zel x", ERROR_INVALID_PARAMETER},
      {"executable page", INVALID_HANDLE_VALUE, 0x10, 64, "zel x", ERROR_INVALID_PARAMETER},
      {"name over MAX_PATH", INVALID_HANDLE_VALUE, PAGE_READWRITE, 64, std::string(261, 'n'),
       ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : creates) {
    EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, 0, c.size, c.name.c_str()), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "zel test never made"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A valid address, but not one that MapViewOfFile returned.
  int local = 0;
  EXPECT_FALSE(UnmapViewOfFile(&local));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST(FileMapping, UnnamedSectionsAreDistinctAndNamesNeverNameAPath) {
  UniqueHandle a(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr));
  UniqueHandle b(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, ""));
  UniqueView va(MapViewOfFile(a.get(), FILE_MAP_WRITE, 0, 0, 0));
  UniqueView vb(MapViewOfFile(b.get(), FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(va);
  ASSERT_TRUE(vb);
  // If the two creations had met in one section, this byte would show up in the other view.
  Bytes(va)[0] = 1;
  EXPECT_EQ(Bytes(vb)[0], 0);

  using zel::win32::SharedSectionFileName;
  // Spaces and dots stay, while a slash, a percent sign and a tab become % and two hex digits.
  // With no slash left, "../up" can't lead out of a folder. Escaping the percent sign keeps a name
  // that already contains "%2F" apart from one with a slash.
  struct Case {
    std::string name, file;
  } cases[] = {
      {"ZEL PERFMON MAPPING ZEL GATEWAY SERVICE", "mapping.ZEL PERFMON MAPPING ZEL GATEWAY SERVICE"},
      {"../up/and%out", "mapping...%2Fup%2Fand%25out"},
      {std::string("tab\there"), "mapping.tab%09here"},
  };
  for (const auto& c : cases) EXPECT_EQ(SharedSectionFileName("mapping", c.name), c.file);
  // Both names have 260 characters and differ only in the last, so shortening by cutting off the
  // end would make them collide.
  std::string longA(260, 'a'), longB = std::string(259, 'a') + "b";
  EXPECT_NE(SharedSectionFileName("mapping", longA), SharedSectionFileName("mapping", longB));
  // Escaped one by one, 260 slashes would need 780 characters, yet the result must fit in 200.
  EXPECT_LE(SharedSectionFileName("mapping", std::string(260, '/')).size(), 200u);
}
