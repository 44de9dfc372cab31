// What both editors share: the start directory and the bounded wait on a
// held file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "addressbook/editor_files.h"
#include "addressbook/start_dir.h"

namespace {

namespace stdfs = std::filesystem;

class HostDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = stdfs::temp_directory_path() / ("zel_startdir_" + std::to_string(::getpid()));
    stdfs::remove_all(root_);
    stdfs::create_directories(root_ / "po" / "Gates" / "MsMail");
    stdfs::create_directories(root_ / "po" / "a*b");
    stdfs::create_directories(root_ / "mach" / "drives" / "q" / "Kit");
    stdfs::create_directories(root_ / "outside");
    stdfs::create_symlink(root_ / "po" / "Gates", root_ / "outside" / "link");
    ::setenv("ZEL_DRIVES", ("M=" + (root_ / "po").string() + ";N=" + (root_ / "po" / "Gates").string() + "/").c_str(), 1);
    const char* machine = std::getenv("ZEL_MACHINE");
    machine_ = machine ? machine : "";
    ::setenv("ZEL_MACHINE", (root_ / "mach").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZEL_DRIVES");
    if (machine_.empty()) ::unsetenv("ZEL_MACHINE");
    else ::setenv("ZEL_MACHINE", machine_.c_str(), 1);
    stdfs::remove_all(root_);
  }
  stdfs::path root_;
  std::string machine_;
};

TEST_F(HostDirTest, NamedBackThroughTheLongestDriveRoot) {
  struct Case {
    stdfs::path host;
    const char* dos;  // nullptr: no drive holds it
  } cases[] = {
      {root_ / "po", "M:\\"},
      {root_ / "po" / "Gates" / "MsMail", "N:\\MsMail"},
      {root_ / "outside" / "link" / "MsMail", "N:\\MsMail"},
      {root_ / "mach" / "drives" / "q" / "Kit", "Q:\\Kit"},
      {root_ / "outside", nullptr},
      {root_ / "po" / "a*b", nullptr},
      {root_ / "missing", nullptr},
  };
  for (const auto& c : cases) {
    auto dos = zeladdr::HostDirAsDosPath(c.host.string());
    EXPECT_EQ(dos ? dos->ToString() : "none", c.dos ? c.dos : "none") << c.host;
  }
  EXPECT_FALSE(stdfs::exists(root_ / "mach" / "drives" / "r"));  // looking creates nothing
}

TEST(OpenWhileHeld, OnlyAHeldFileIsTriedAgainAndOnlySoOften) {
  int opens = 0, steps = 0;
  auto held = [&] {
    ++opens;
    return static_cast<WORD>(ERROR_SHARING_VIOLATION);
  };
  EXPECT_EQ(zeladdr::OpenWhileHeld(held, {4, std::chrono::milliseconds(1)}, [&] { ++steps; }), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(opens, 4);
  EXPECT_EQ(steps, 3);
  opens = 0;
  auto denied = [&] {
    ++opens;
    return static_cast<WORD>(ERROR_ACCESS_DENIED);
  };
  EXPECT_EQ(zeladdr::OpenWhileHeld(denied, {4, std::chrono::milliseconds(1)}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(opens, 1);
}

}  // namespace
