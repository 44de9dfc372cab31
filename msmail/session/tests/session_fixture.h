// Test fixture of the MS Mail session driver: drive M: is the post office,
// G: the gateway directory, K: the kit's start directory, each a fresh
// folder; the current directory starts at K:\.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dirs.h"
#include "platform/dos/fault.h"
#include "platform/dos/files.h"
#include "testsupport/files.h"

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("zel_mlsess_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    for (const char* d : {"po/GLB", "po/NME", "gw/IN", "gw/OUT", "kit"}) std::filesystem::create_directories(root_ / d);
    ::setenv(
        "ZEL_DRIVES",
        ("M=" + (root_ / "po").string() + ";G=" + (root_ / "gw").string() + ";K=" + (root_ / "kit").string()).c_str(),
        1);
    zel::dos::ClearFaults();
    zel::dos::SetCurrentDrive('K');
    zel::dos::ChangeDir("K:\\");
  }
  void TearDown() override {
    zel::dos::ClearFaults();
    EXPECT_EQ(zel::dos::OpenHandleCount(), 0u);
    zel::dos::SetCurrentDrive('C');
    ::unsetenv("ZEL_DRIVES");
    std::filesystem::remove_all(root_);
  }
  void Put(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& rel) { return zel::testsupport::ReadWholeFile(root_ / rel); }
  bool Has(const std::string& rel) { return std::filesystem::exists(root_ / rel); }
  // A stand-in program in the kit directory: a shell script.
  void Script(const std::string& name, const std::string& body) {
    Put("kit/" + name, "#!/bin/sh\n" + body);
    ::chmod((root_ / "kit" / name).c_str(), 0755);
  }
  std::filesystem::path root_;
};

#include "msmail/session/programs.h"

// A session test with the outside programs stood in and a settings block
// aimed at the fixture's drives: DIR G:, MAILDATA M:\, start directory K:.
class KitTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ::setenv("ZEL_STANDIN_LOG", (root_ / "calls.log").c_str(), 1);
    ctx_.settings.dir = "G:";
    ctx_.settings.maildata = "M:\\";
    ctx_.settings.admin = "ADM";
    ctx_.settings.pw = "PW";
    ctx_.startDir = "K:";
  }
  void TearDown() override {
    ::unsetenv("ZEL_STANDIN_LOG");
    SessionTest::TearDown();
  }
  // Links the stand-in into the kit directory under a program's name.
  void Link(const std::string& name, const std::string& target = ZEL_BINDIR "/msmail_standin") {
    std::filesystem::create_symlink(target, root_ / "kit" / name);
  }
  void LinkAllOutside() {
    for (const char* n : {"MLPULL.EXE", "MHSPULL.EXE", "SMTPPULL.EXE", "MCIPULL.EXE", "MLPUSH.EXE", "MLCFG.EXE"})
      Link(n);
  }
  // The stand-ins' calls, one "NAME|cwd|tail" a line.
  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "calls.log");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::string CurrentDir() {
    std::string d;
    zel::dos::GetCurrentDir(0, &d);
    return std::string(1, zel::dos::GetCurrentDrive()) + ":" + d;
  }
  mlsess::SessionContext ctx_;
};
