// The two editor programs started from a shell, as a user starts them: in
// a folder of a mapped drive, on the headless face with nobody at the keys,
// so each sets itself up on that folder's files and ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/files.h"

namespace {

namespace stdfs = std::filesystem;

class ProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::temp_directory_path() / ("zel_editors_" + std::to_string(::getpid()));
    stdfs::remove_all(root_);
    stdfs::create_directories(root_ / "k" / "Users" / "Ann");
  }
  void TearDown() override { stdfs::remove_all(root_); }

  // Runs a program in `dir` (below drive K:) and returns what it wrote to
  // standard error; the headless face writes each box there.
  std::string Run(const std::string& program, const stdfs::path& dir, const std::string& args = "") {
    stdfs::path err = root_ / "stderr.txt";
    std::string command = "cd '" + dir.string() +
                          "' && env -u ZEL_DOS_CWD ZEL_UI_FACE=headless ZEL_DRIVES='K=" + (root_ / "k").string() +
                          "' '" + std::string(ZEL_BINDIR) + "/" + program + "' " + args + " </dev/null >/dev/null 2>'" +
                          err.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return zel::testsupport::ReadWholeFile(err);
  }
  void Write(const stdfs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

  stdfs::path root_;
};

TEST_F(ProgramsTest, ZelwaddrStartsWhereTheUserStands) {
  const stdfs::path here = root_ / "k" / "Users" / "Ann";
  Write(here / "ZEL.INI", "[MSMAIL]\r\nCHANNEL=NET1-PO1\r\n");
  stdfs::create_directories(here / "GATES");
  EXPECT_EQ(Run("ZELWADDR", here), "");
  // The address file was made in the gateway directory below where it stood.
  ASSERT_TRUE(stdfs::exists(here / "GATES" / "ZEL.ADR"));
  EXPECT_EQ(stdfs::file_size(here / "GATES" / "ZEL.ADR"), 0u);
}

TEST_F(ProgramsTest, ZeldaddrReadsItsBaseDirectoryFromWhereTheUserStands) {
  const stdfs::path here = root_ / "k" / "Users" / "Ann";
  stdfs::create_directories(here / "GW" / "GATES" / "MSMAIL");
  Write(here / "GW" / "ZEL3.INI", "no section\r\n");
  EXPECT_EQ(Run("ZELDADDR", here, "GW"), "[Error opening file] ZEL.ADR\n");
  Write(here / "GW" / "GATES" / "MSMAIL" / "ZEL.ADR", "");
  EXPECT_EQ(Run("ZELDADDR", here, "GW"), "");
}

}  // namespace
