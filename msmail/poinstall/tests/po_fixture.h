// Test fixture of MLINST: drive M: mapped to a fresh folder with the post
// office's subdirectories, trace captured to a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "msmail/poinstall/file_manager.h"
#include "msmail/poinstall/trace.h"
#include "platform/dos/dirs.h"
#include "platform/dos/fault.h"
#include "testsupport/files.h"

using Bytes = std::string;

// Gives a test its own post office in a temporary folder, with drive M: on its po subfolder and L:
// on its log subfolder. SetUp has to run before a DOS path is used, because it creates the folders
// and exports the drive map, so a derived SetUp calls it first. Tests lay files down and read them
// back through host paths, while the installer reaches the same files through M:. Fault and trace
// state outlive a test object, so both ends of a test reset them.
class PoTest : public ::testing::Test {
 public:
  void SetUp() override {
    // A parameterized test has a slash in its name, as in ChangesNothing/bad_flag, which makes the
    // root a nested folder; create_directories below makes the parents too.
    root_ = std::filesystem::temp_directory_path() / ("zel_mlinst_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    for (const char* d : {"po/GLB", "po/KEY", "po/MBG", "po/XTN", "po/NME", "log"})
      std::filesystem::create_directories(root_ / d);
    ::setenv("ZEL_DRIVES", ("M=" + (root_ / "po").string() + ";L=" + (root_ / "log").string()).c_str(), 1);
    zel::dos::ClearFaults();
    mlinst::TraceReset();
  }
  void TearDown() override {
    // Faults go first, so that one still armed cannot strike the cleanup that follows.
    zel::dos::ClearFaults();
    mlinst::FM_Term();
    mlinst::TraceReset();
    // Closed only after TraceReset has let go of the handle, and before the check that no handle
    // is left open.
    if (traceHandle_ >= 0) zel::dos::Close(traceHandle_);
    EXPECT_EQ(zel::dos::OpenHandleCount(), 0u);
    ::unsetenv("ZEL_DRIVES");
    std::filesystem::remove_all(root_);
  }
  // Starts the trace at a level into a log file; Trace() reads it back.
  void StartTrace(int level) {
    ASSERT_EQ(zel::dos::Open("L:\\TRACE.LOG", zel::dos::Access::Write, zel::dos::Share::DenyNone,
                             zel::dos::kCreate | zel::dos::kTruncate, &traceHandle_),
              0);
    mlinst::TRACEINIT(level, traceHandle_);
  }
  std::string Trace() { return ReadHost(root_ / "log" / "TRACE.LOG"); }

  void Put(const std::string& rel, const Bytes& bytes) { std::ofstream(root_ / "po" / rel, std::ios::binary) << bytes; }
  Bytes Get(const std::string& rel) { return ReadHost(root_ / "po" / rel); }
  bool Has(const std::string& rel) { return std::filesystem::exists(root_ / "po" / rel); }
  static std::string ReadHost(const std::filesystem::path& p) { return zel::testsupport::ReadWholeFile(p); }
  // Every file of the post office, by relative path.
  std::map<std::string, Bytes> Snapshot() {
    std::map<std::string, Bytes> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_ / "po"))
      if (e.is_regular_file()) all[std::filesystem::relative(e.path(), root_ / "po").string()] = ReadHost(e.path());
    return all;
  }

  std::filesystem::path root_;
  int traceHandle_ = -1;
};
