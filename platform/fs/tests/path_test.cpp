// Conformance of the path mapping: what a DOS or Windows path names on the host.
#include "platform/fs/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace stdfs = std::filesystem;
using zel::fs::CurrentDirectories;
using zel::fs::DosPath;

// Runs the path mapping against real directories in the temporary folder. For each PathTest case
// SetUp builds a new tree holding po/Glb/Master.glb and points ZEL_DRIVES at it, and TearDown
// removes both. FixedDirs plays the caller's current drive and directories, which a test moves by
// setting its public members. The mixed-case names on disk differ from the spellings asked for, so
// a result in the disk's spelling shows that the lookup took place.
class FixedDirs : public CurrentDirectories {
 public:
  char drive = 'C';
  std::vector<std::string> mdir;
  char CurrentDrive() const override { return drive; }
  std::vector<std::string> CurrentDirOf(char d) const override { return d == 'M' ? mdir : std::vector<std::string>{}; }
};

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's trees; the
    // remove_all clears what an earlier run with the same id may have left.
    root_ = stdfs::temp_directory_path() / ("zel_fs_" + std::to_string(::getpid()));
    stdfs::remove_all(root_);
    stdfs::create_directories(root_ / "po" / "Glb");
    std::ofstream(root_ / "po" / "Glb" / "Master.glb") << "x";
    // The xdrive folder is not created here, as DriveRoot returns a mapped root without checking
    // that it exists.
    std::string drives = "M=" + (root_ / "po").string() + ";x=" + (root_ / "xdrive").string();
    ::setenv("ZEL_DRIVES", drives.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZEL_DRIVES");
    stdfs::remove_all(root_);
  }
  stdfs::path root_;
  FixedDirs cwd_;
};

TEST_F(PathTest, MappedDriveResolvesEveryComponentWithoutCase) {
  auto host = zel::fs::MapToHost("M:\\GLB\\MASTER.GLB", cwd_);
  ASSERT_TRUE(host);
  EXPECT_EQ(*host, (root_ / "po" / "Glb" / "Master.glb").string());
  EXPECT_EQ(*zel::fs::MapToHost("m:/glb/master.GLB", cwd_), *host);
}

TEST_F(PathTest, NewNamesKeepTheSpellingGiven) {
  auto host = zel::fs::MapToHost("M:\\glb\\NETWORK.BK", cwd_);
  ASSERT_TRUE(host);
  // "glb" takes the disk's spelling Glb, while NETWORK.BK matches no entry and stays as written.
  EXPECT_EQ(*host, (root_ / "po" / "Glb" / "NETWORK.BK").string());
}

TEST_F(PathTest, DriveRelativePathStartsAtThatDrivesCurrentDirectory) {
  cwd_.mdir = {"GLB"};
  // The current drive is still C here, so GLB can only have come from M's own directory.
  EXPECT_EQ(*zel::fs::MapToHost("M:MASTER.GLB", cwd_), (root_ / "po" / "Glb" / "Master.glb").string());
  cwd_.drive = 'M';
  EXPECT_EQ(*zel::fs::MapToHost("master.glb", cwd_), (root_ / "po" / "Glb" / "Master.glb").string());
  // The leading backslash sets M's current directory aside; otherwise the result would end in a
  // second GLB below Glb.
  EXPECT_EQ(*zel::fs::MapToHost("\\GLB", cwd_), (root_ / "po" / "Glb").string());
}

TEST_F(PathTest, DotDotNeverClimbsAboveTheDriveRoot) {
  // The two ".." at the root remove nothing, "." is skipped and X is taken back by the ".." after
  // it. X need not exist, since parsing does not look at the disk.
  auto parsed = zel::fs::ParseDosPath("M:\\..\\..\\GLB\\.\\X\\..\\MASTER.GLB", cwd_);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->ToString(), "M:\\GLB\\MASTER.GLB");
}

TEST_F(PathTest, HostAbsolutePathPassesThroughWithBackslashTail) {
  // The leading slash makes this a host path with no drive, yet its backslashes still split it and
  // GLB is matched to Glb.
  std::string given = (root_ / "po").string() + "\\GLB\\MASTER.GLB";
  EXPECT_EQ(*zel::fs::MapToHost(given, cwd_), (root_ / "po" / "Glb" / "Master.glb").string());
}

TEST_F(PathTest, UnmappedLetterGetsMachineFolderCreatedOnFirstUse) {
  std::string machine = (root_ / "mach").string();
  ::setenv("ZEL_MACHINE", machine.c_str(), 1);
  auto root = zel::fs::DriveRoot('q');
  ASSERT_TRUE(root);
  // The folder is named by the lower-case letter, whichever case was asked for.
  EXPECT_EQ(*root, machine + "/drives/q");
  EXPECT_TRUE(stdfs::is_directory(*root));
  // A lower-case letter in ZEL_DRIVES maps too.
  EXPECT_EQ(*zel::fs::DriveRoot('X'), (root_ / "xdrive").string());
}

TEST_F(PathTest, BadPathsAreRefused) {
  // The empty path and the digit used as a drive fail before any component is read; the others
  // hold a character or a colon that a component of a drive path may not have.
  for (const char* bad : {"", "1:\\A", "M:\\A*B", "M:\\A?", "M:\\A\x01", "M:\\A|B", "M:\\A:B"})
    EXPECT_FALSE(zel::fs::ParseDosPath(bad, cwd_)) << bad;
}

TEST_F(PathTest, HostDirectoryIsNamedBackThroughTheLongestDriveRoot) {
  stdfs::create_directories(root_ / "po" / "Glb" / "Sub");
  stdfs::create_directories(root_ / "po" / "a*b");
  stdfs::create_directories(root_ / "mach" / "drives" / "q" / "Kit");
  stdfs::create_directories(root_ / "outside");
  // The link lies outside both drive roots, but it resolves to po/Glb, so a directory reached
  // through it belongs to N.
  stdfs::create_symlink(root_ / "po" / "Glb", root_ / "outside" / "link");
  ::setenv("ZEL_DRIVES", ("M=" + (root_ / "po").string() + ";N=" + (root_ / "po" / "Glb").string() + "/").c_str(), 1);
  const char* saved = std::getenv("ZEL_MACHINE");
  // Copied into a string because the setenv below may invalidate the pointer getenv returned.
  std::string machine = saved ? saved : "";
  ::setenv("ZEL_MACHINE", (root_ / "mach").c_str(), 1);
  struct Case {
    stdfs::path host;
    const char* dos;  // nullptr: no drive holds it
  } cases[] = {
      {root_ / "po", "M:\\"},
      {root_ / "po" / "Glb", "N:\\"},
      {root_ / "po" / "Glb" / "Sub", "N:\\Sub"},
      {root_ / "outside" / "link" / "Sub", "N:\\Sub"},
      {root_ / "mach" / "drives" / "q" / "Kit", "Q:\\Kit"},
      {root_ / "outside", nullptr},
      {root_ / "po" / "a*b", nullptr},
      {root_ / "missing", nullptr},
  };
  for (const auto& c : cases) {
    auto dos = zel::fs::HostToDosPath(c.host.string());
    if (c.dos == nullptr) {
      EXPECT_FALSE(dos) << c.host;
    } else {
      ASSERT_TRUE(dos) << c.host;
      EXPECT_EQ(dos->ToString(), c.dos) << c.host;
    }
  }
  // Looking creates no default folder.
  EXPECT_FALSE(stdfs::exists(root_ / "mach" / "drives" / "r"));
  if (saved)
    ::setenv("ZEL_MACHINE", machine.c_str(), 1);
  else
    ::unsetenv("ZEL_MACHINE");
}

TEST(PlainComponent, OnlySinglePlainNamesPass) {
  struct Case {
    const char* name;
    bool plain;
  };
  const Case cases[] = {
      {"0000001A", true}, {"MASTER.GLB", true}, {"a b", true},  {"", false},     {".", false},    {"..", false},
      {"..\\X", false},   {"A/B", false},       {"C:X", false}, {"A\\B", false}, {"A\tB", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zel::fs::IsPlainComponent(c.name), c.plain) << c.name;
  // The explicit length keeps the NUL inside the name; built from the bare literal, the view would
  // end after "A" and count as plain.
  EXPECT_FALSE(zel::fs::IsPlainComponent(std::string_view("A\0B", 3)));
}

}  // namespace
