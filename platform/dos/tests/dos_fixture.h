// Shared fixture of the DOS layer tests: drive M: mapped to a fresh folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dirs.h"
#include "platform/dos/fault.h"
#include "platform/dos/files.h"
#include "testsupport/files.h"

// Gives each test its own empty drive M: and checks afterwards that no DOS handle was left open.
// The folder name joins the process id and the test name, which keeps parallel runs apart. Put and
// Get go straight to the host files, so results can be checked without the DOS calls under test.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("zel_dos_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "Data");
    ::setenv("ZEL_DRIVES", ("M=" + root_.string()).c_str(), 1);
    // Faults outlive a test, so they are cleared on both sides.
    zel::dos::ClearFaults();
  }
  void TearDown() override {
    zel::dos::ClearFaults();
    EXPECT_EQ(zel::dos::OpenHandleCount(), 0u);
    ::unsetenv("ZEL_DRIVES");
    std::filesystem::remove_all(root_);
  }
  // The temporary stream closes at the end of the statement, so the bytes can be read at once.
  void Put(const std::string& rel, const std::string& bytes) { std::ofstream(root_ / rel, std::ios::binary) << bytes; }
  std::string Get(const std::string& rel) { return zel::testsupport::ReadWholeFile(root_ / rel); }
  std::filesystem::path root_;
};
