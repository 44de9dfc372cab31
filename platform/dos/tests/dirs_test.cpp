// Conformance of the DOS directory services.
#include "dos_fixture.h"

namespace {

using namespace zel::dos;

// Exercises current directories, wildcard searches, plain-file tests, rename and delete on real
// files below the folder that stands for drive M:. Each test lays out its files by host path, then
// acts through DOS paths, often in another letter case, and compares the returned code or the
// files left behind. The current drive and directory outlive a single call, so the first test puts
// them back when it ends.
TEST_F(DosTest, CurrentDirectoryIsKeptPerDrive) {
  std::filesystem::create_directories(root_ / "Data" / "Sub");
  Put("Data/Sub/A.TXT", "a");
  ASSERT_EQ(ChangeDir("M:\\DATA"), 0);
  std::string dir;
  ASSERT_EQ(GetCurrentDir('m', &dir), 0);
  EXPECT_EQ(dir, "\\DATA");
  EXPECT_EQ(GetCurrentDrive(), 'C');  // changing M:'s directory keeps the drive
  // M:SUB has no backslash after the colon, so it starts from M:'s own directory, \DATA, although
  // C: is the current drive.
  EXPECT_TRUE(Exists("M:SUB\\A.TXT"));
  ASSERT_EQ(SetCurrentDrive('m'), 0);
  EXPECT_EQ(GetCurrentDrive(), 'M');
  EXPECT_TRUE(Exists("SUB\\A.TXT"));
  ASSERT_EQ(ChangeDir("SUB"), 0);
  EXPECT_TRUE(Exists("A.TXT"));
  EXPECT_TRUE(Exists("..\\SUB\\A.TXT"));
  // A failed change must report the missing path; the drive itself exists.
  EXPECT_EQ(ChangeDir("M:\\NOWHERE"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(SetCurrentDrive('1'), kErrInvalidDrive);
  // Back to the root and to C:, since later tests in this process would otherwise start in a
  // folder that teardown has removed.
  ASSERT_EQ(ChangeDir("M:\\"), 0);
  ASSERT_EQ(SetCurrentDrive('C'), 0);
}

TEST_F(DosTest, FindFirstMatchesWildcardsWithoutCaseInNameOrder) {
  Put("Data/zel2.txt", "22");
  Put("Data/ZEL1.TXT", "1");
  Put("Data/ZEL3.TMP", "");
  Put("Data/IMPORT.TXT", "");
  Put("Data/NOEXT", "");
  std::filesystem::create_directories(root_ / "Data" / "ZELDIR.TXT");
  FindData fd;
  std::vector<std::string> names;
  for (WORD rc = FindFirst("M:\\DATA\\ZEL*.TXT", 0, &fd); rc == 0; rc = FindNext(&fd)) names.push_back(fd.name);
  // ZELDIR.TXT fits the pattern but is a directory, which attribute 0 leaves out. ZEL3.TMP and
  // IMPORT.TXT do not fit. The order ignores case, as plain byte order would also put "ZEL1" first
  // but the match of "zel2" needs folding.
  EXPECT_EQ(names, (std::vector<std::string>{"ZEL1.TXT", "zel2.txt"}));
  ASSERT_EQ(FindFirst("M:\\DATA\\ZEL2.TXT", 0, &fd), 0);
  EXPECT_EQ(fd.size, 2u);
  EXPECT_EQ(fd.attributes & kAttrArchive, kAttrArchive);
  // No match in an existing directory and a missing directory give different codes.
  EXPECT_EQ(FindFirst("M:\\DATA\\*.BK", 0, &fd), ERROR_NO_MORE_FILES);
  EXPECT_EQ(FindFirst("M:\\NODIR\\*.*", 0, &fd), ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(FindFirst("M:\\DATA\\ZELDIR.*", kAttrDirectory, &fd), 0);
  EXPECT_EQ(fd.attributes & kAttrDirectory, kAttrDirectory);

  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // A question mark may stand for no character at the end of the name part, so ZEL?.TXT takes
  // ZEL.TXT, but ZEL12 has one character too many. A* has no extension part and so refuses A.TXT,
  // while a bare * takes it.
  const Case cases[] = {
      {"*.*", "NOEXT", true},
      {"*", "A.TXT", true},
      {"ZEL?????.TMP", "ZEL00001.TMP", true},
      {"ZEL?.TXT", "ZEL.TXT", true},
      {"ZEL?.TXT", "ZEL12.TXT", false},
      {"NOEXT", "noext", true},
      {"A*", "A.TXT", false},
      {"*.T?T", "x.txt", true},
      {"*.BK", "MASTER.BKX", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// A link is not plain even when its target is a regular file, and a dangling link or a missing
// name gives false rather than an error.
TEST_F(DosTest, OnlyRegularFilesArePlain) {
  Put("Data/A.TXT", "a");
  std::filesystem::create_directories(root_ / "Data" / "DIR.TXT");
  std::filesystem::create_symlink(root_ / "Data" / "A.TXT", root_ / "Data" / "LINK.TXT");
  std::filesystem::create_symlink(root_ / "Data" / "GONE.TXT", root_ / "Data" / "DANGLE.TXT");
  EXPECT_TRUE(IsPlainFile("M:\\DATA\\A.TXT"));
  for (const char* p : {"M:\\DATA\\DIR.TXT", "M:\\DATA\\LINK.TXT", "M:\\DATA\\DANGLE.TXT", "M:\\DATA\\NONE.TXT"})
    EXPECT_FALSE(IsPlainFile(p)) << p;
}

TEST_F(DosTest, DeleteRenameAndDirectories) {
  Put("Data/A.TXT", "a");
  EXPECT_EQ(Rename("M:\\DATA\\A.TXT", "M:\\DATA\\B.TXT"), 0);
  EXPECT_EQ(Get("Data/B.TXT"), "a");
  Put("Data/C.TXT", "c");
  // Without the third argument an existing target is refused; with it, the target is replaced and
  // now holds B's bytes.
  EXPECT_EQ(Rename("M:\\DATA\\B.TXT", "M:\\DATA\\C.TXT"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Rename("M:\\DATA\\B.TXT", "M:\\DATA\\c.txt", true), 0);
  EXPECT_EQ(Get("Data/C.TXT"), "a");
  EXPECT_FALSE(Exists("M:\\DATA\\B.TXT"));
  Handle h;
  ASSERT_EQ(Open("M:\\DATA\\C.TXT", Access::Read, Share::DenyNone, 0, &h), 0);
  Put("Data/D.TXT", "d");
  // An open handle on the target blocks replacing it as well as deleting it, until the Close
  // below.
  EXPECT_EQ(Rename("M:\\DATA\\D.TXT", "M:\\DATA\\C.TXT", true), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Delete("M:\\DATA\\C.TXT"), ERROR_SHARING_VIOLATION);
  Close(h);
  EXPECT_EQ(Delete("M:\\DATA\\C.TXT"), 0);
  EXPECT_EQ(Delete("M:\\DATA\\C.TXT"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(MakeDir("M:\\DATA\\NEW"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "Data" / "NEW"));
  // The name differs from NEW in case alone, so it counts as already there.
  EXPECT_EQ(MakeDir("M:\\DATA\\new"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RemoveDir("M:\\DATA\\NEW"), 0);
  EXPECT_EQ(Delete("M:\\DATA"), ERROR_ACCESS_DENIED);
}

}  // namespace
