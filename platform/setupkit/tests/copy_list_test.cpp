// The copy list: sections of the INF, the cost per drive and the copy.
#include "platform/setupkit/copy_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/setupkit/inf.h"
#include "platform/setupkit/symbols.h"
#include "platform/win32/files.h"
#include "testsupport/files.h"

namespace {

using zel::win32::HostPath;

namespace fs = std::filesystem;

// Tests the copy list from an INF section to copied files, on paths that HostPath maps into the
// host's file system. The fixture writes an INF and one of its two source files, opens the INF and
// clears the copy list and the symbols, because these are shared by the whole process. The tests
// then add a section, ask for its cost or copy it, and read the per-drive results back as symbol
// lists.
void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(HostPath(path)).parent_path());
  std::ofstream(HostPath(path), std::ios::binary) << bytes;
}

std::string Item(const char* list, USHORT n) {
  char buffer[32];
  CbGetListItem(list, n, buffer, sizeof buffer);
  return buffer;
}

class CopyListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("C:\\src\\zel3eset.inf",
          "[Gateway]\r\n1, a.exe\r\n1, b.dll, SIZE=500, RENAME=c.dll\r\n[Evil]\r\n1, ..\\x.exe\r\n");
    // Only a.exe is created; b.dll stays absent so that tests can see how a missing source is
    // treated.
    Write("C:\\src\\a.exe", std::string(1000, 'a'));
    ASSERT_TRUE(FOpenInf("C:\\src\\zel3eset.inf", TRUE, FALSE));
    ResetCopyList();
    zel::setupkit::ResetSymbols();
  }
};

TEST_F(CopyListTest, CostPerDriveAndTheNeedBeyondFreeSpace) {
  ASSERT_TRUE(FAddSectionFilesToCopyList("Gateway", "C:\\src", "D:\\gw"));
  auto list = zel::setupkit::CopyList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].destination, "D:\\gw\\c.dll");
  // a.exe is 1000 bytes on disk, b.dll is missing: its SIZE= counts.
  zel::setupkit::SetDriveFreeSpace('D', 1200);
  // The files need 1000 + 500 = 1500 bytes and 1200 are free, so 300 are lacking.
  EXPECT_EQ(LcbGetCopyListCost("ExtraList", "CostList", "NeedList"), 300);
  // The list has one item for each drive letter, so D is item 4.
  EXPECT_EQ(UsGetListLength("NeedList"), 26);
  EXPECT_EQ(Item("CostList", 4), "1500");
  EXPECT_EQ(Item("NeedList", 4), "300");
  EXPECT_EQ(Item("NeedList", 3), "0");
  zel::setupkit::SetDriveFreeSpace('D', 5000);
  EXPECT_EQ(LcbGetCopyListCost("ExtraList", "CostList", "NeedList"), 0);
  // The list keeps the surplus as a negative number, 1500 - 5000 = -3500, while the returned total
  // is 0.
  EXPECT_EQ(Item("NeedList", 4), "-3500");
  zel::setupkit::SetDriveFreeSpace('D', -1);
}

TEST_F(CopyListTest, NamesThatLeaveTheirDirectoryAreRefused) {
  EXPECT_FALSE(FAddSectionFilesToCopyList("Evil", "C:\\src", "D:\\gw"));
  EXPECT_FALSE(FAddSectionFilesToCopyList("Missing", "C:\\src", "D:\\gw"));
  EXPECT_TRUE(zel::setupkit::CopyList().empty());
}

TEST_F(CopyListTest, CopyMakesDirectoriesAndFailsOnAMissingSource) {
  ASSERT_TRUE(FAddSectionFilesToCopyList("Gateway", "C:\\src", "D:\\gw\\deep"));
  EXPECT_EQ(GrcCopyFilesInCopyList(nullptr), grcNotOkay);  // b.dll is not there
  // The failure does not undo a.exe, which was copied.
  EXPECT_TRUE(fs::exists(HostPath("D:\\gw\\deep\\a.exe")));
  Write("C:\\src\\b.dll", "bb");
  // The list survives a failed copy, so the same call succeeds once the source is there.
  EXPECT_EQ(GrcCopyFilesInCopyList(nullptr), grcOkay);
  EXPECT_EQ(zel::testsupport::ReadWholeFile(HostPath("D:\\gw\\deep\\c.dll")), "bb");
}

}  // namespace
