// The main routine's path helpers and the inbound archive with real files.
#include "gateway/flow/gateway_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/files.h"

namespace {

namespace fs = std::filesystem;

TEST(GatewayMain, ArchiveDirectoryBesideTheOutboundDirectory) {
  struct Case {
    const char* outbound;
    const char* archive;
  } cases[] = {
      {"C:\\GW\\IN\\", "C:\\GW\\ARCHIVE\\"}, {"C:\\GW\\IN", "C:\\GW\\ARCHIVE\\"},
      {"D:IN\\", "D:\\ARCHIVE\\"},           {"C:\\IN\\", "C:\\ARCHIVE\\"},
      {"IN\\", "IN"},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveDirectoryFor(c.outbound), c.archive) << c.outbound;
  char path[16] = "C:\\A";
  AppendBackslash(path);
  EXPECT_STREQ(path, "C:\\A\\");
  AppendBackslash(path);
  EXPECT_STREQ(path, "C:\\A\\");
}

TEST(GatewayMain, ArchiveMovesListedFilesUnderNewNamesAlsoIntoAnExistingDirectory) {
  fs::path root = zel::win32::MachineFolder() / "archive-test";
  fs::remove_all(root);
  fs::create_directories(root / "OUT");
  CRITICAL_SECTION lock;
  InitializeCriticalSection(&lock);
  InProgressList list{&lock, nullptr};
  std::string archive = (root / "ARCHIVE").string() + "\\";
  for (int run = 0; run < 2; ++run) {
    for (const char* name : {"A.TXT", "B.TXT"}) {
      std::ofstream(root / "OUT" / name) << name;
      InProgressItem* item = nullptr;
      ASSERT_EQ(HrAddListItem(&list, ((root / "OUT").string() + "\\" + name).c_str(), &item), S_OK);
    }
    InProgressItem* gone = nullptr;
    ASSERT_EQ(HrAddListItem(&list, ((root / "OUT").string() + "\\GONE.TXT").c_str(), &gone), S_OK);
    // The second run meets an existing directory; a vanished file fails alone.
    EXPECT_EQ(HrArchiveInboundTo(&list, archive.c_str()), E_FAIL);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_FALSE(fs::exists(root / "OUT" / "A.TXT"));
  }
  int moved = 0;
  for (const auto& e : fs::directory_iterator(root / "ARCHIVE")) {
    EXPECT_EQ(e.path().filename().string().substr(0, 3), "BAK");
    if (fs::file_size(e.path()) > 0) ++moved;
  }
  EXPECT_EQ(moved, 4);
  DeleteCriticalSection(&lock);
}

}  // namespace
