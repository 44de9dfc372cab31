// What the tests of the setup flows share: a fresh machine with an Exchange
// server made by zelexchange, setup run in this process from the setup
// folder with a script of answers (the program's own scripted run), and
// readers of what it left in the registry, the directory and the drives.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dapi/directory.h"
#include "platform/setupkit/copy_list.h"
#include "platform/setupkit/dialogs.h"
#include "platform/setupkit/symbols.h"
#include "platform/tools/tests/tool_run.h"
#include "platform/ui/message_box.h"
#include "platform/win32/computer_name.h"
#include "platform/win32/files.h"
#include "platform/win32/service.h"
#include "setupapi/answer_script.h"
#include "setupapi/exchinst/tests/registry_snapshot.h"
#include "setupapi/setup_calls.h"
#include "setupapi/setup_exits.h"
#include "setupapi/setup_flows.h"
#include "setupapi/system_helpers.h"
#include "setupapi/toolkit_layer.h"
#include "testsupport/files.h"

namespace setuptest {

namespace fs = std::filesystem;
using exchinst_test::KeyExists;
using exchinst_test::ReadValues;
using exchinst_test::Value;
using zel::setup::Calls;

inline const std::string kSite = "/o=ORG/ou=SITE";
inline const std::string kConfig = kSite + "/cn=Configuration";
inline const std::string kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\ZEL Gateway Service";
inline constexpr char kPassword[] = "s3cret-Pw";
inline const std::string kGatewayDn = kConfig + "/cn=Connections/cn=ZEL Gateway";
inline const std::string kAddressTypeDn = kConfig + "/cn=Addressing/cn=Address-Types/cn=ZEL:i386";
inline const std::string kTemplateDn = kConfig + "/cn=Addressing/cn=Address-Templates/cn=409/cn=ZEL";
inline const std::string kExtensionDn = kConfig + "/cn=Add-Ins/cn=ZEL:i386";
inline const std::string kPerformanceKey = "SYSTEM\\CurrentControlSet\\Services\\ZEL Exchange API";
inline const std::string kConverterKey = "Software\\Classes\\MAPI Conversions\\";
inline const std::string kEventSourceKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\ZEL3EPRX";

// The answers up to dialog 103 of an install on this computer's server.
inline std::string InstallAnswers(const char* siteKind = "1008") {
  return std::string("dialog 114\npress 1007\ndialog 117\npress ") + siteKind +
         "\ndialog 102\npress 1007\ndialog 101\nselect 1000 /o=ORG/ou=SITE\npress 1007\n";
}
// Dialog 103 with the defaults, a password and a service directory.
inline std::string ServiceAnswers(const std::string& directory = "C:\\G") {
  return std::string("dialog 103\ntext 1005 ") + kPassword + "\ntext 1006 " + directory + "\npress 1007\n";
}
inline std::string RemoveAnswers(const char* deleteDirectory = "yes") {
  return std::string("dialog 114\npress 1013\ndialog 105\nselect 1000 ZEL Gateway\npress 1007\nbox 0x800001F5 ") +
         deleteDirectory + "\n";
}

struct ProcessEnd {};

struct SetupRun {
  zel::setup::SetupOutcome outcome = zel::setup::SetupOutcome::kNone;
  bool scriptFailed = false;
  size_t answersLeft = 0;
  std::vector<std::string> boxes;  // the texts shown, in order
  bool Complete() const { return outcome == zel::setup::SetupOutcome::kComplete && !scriptFailed && answersLeft == 0; }
};

inline std::string ReadFile(const fs::path& path) { return zel::testsupport::ReadWholeFile(path); }

// The values of one attribute of a directory object ("<none>" for a missing
// object).
inline std::vector<std::string> DirValues(const std::string& dn, const char* attribute) {
  zel::dapi::DirObject o;
  if (zel::dapi::DirGetObject(dn, &o) != ERROR_SUCCESS) return {"<none>"};
  std::vector<std::string> out;
  if (const zel::dapi::DirAttribute* a = o.Find(attribute))
    for (const auto& v : a->values) out.push_back(v.bytes);
  return out;
}
// Every object of the directory, one line per value: what an install
// changed shows as a difference.
inline std::vector<std::string> DirDump() {
  std::vector<std::string> dns, lines;
  zel::dapi::DirListObjects("", &dns);
  for (const std::string& dn : dns) {
    zel::dapi::DirObject o;
    if (zel::dapi::DirGetObject(dn, &o) != ERROR_SUCCESS) continue;
    lines.push_back(dn + " " + o.objectClass);
    for (const auto& a : o.attributes)
      for (const auto& v : a.values) lines.push_back(dn + " " + a.name + "=" + v.bytes);
  }
  return lines;
}

inline bool DirExists(const std::string& dn) {
  zel::dapi::DirObject o;
  return zel::dapi::DirGetObject(dn, &o) == ERROR_SUCCESS;
}

class SetupFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    static int machines = 0;
    base_ = std::getenv("ZEL_MACHINE");
    // Short: the services' control sockets live in the machine folder.
    machine_ = base_ + "/m" + std::to_string(++machines);
    fs::remove_all(machine_);
    setenv("ZEL_MACHINE", machine_.c_str(), 1);
    auto server = tooltest::Run("zelexchange", {"install"}, true);
    ASSERT_EQ(server.exit, 0) << server.out;
    std::error_code ec;
    cwd_ = fs::current_path(ec);
    fs::current_path(ZEL_SETUP_FOLDER);
    zel::setup::SetProxyProgressPause(1);
    zel::setup::SetStopServiceWait(50);
  }
  void TearDown() override {
    zel::setup::ResetSetupToolkit();
    zel::setup::ResetSetupCalls();
    zel::setup::SetProxyProgressPause(1000);
    zel::setup::SetStopServiceWait(30000);
    zel::setupkit::SetDriveFreeSpace('C', -1);
    tooltest::Run("zelsc", {"stop", "ZEL Gateway Service", "--wait"});
    tooltest::Run("zelexchange", {"stop"});
    fs::current_path(cwd_);
    setenv("ZEL_MACHINE", base_.c_str(), 1);
  }

 public:
  // A copy of the setup folder in the machine folder to run from (its
  // links kept as links), for the tests that take a file away.
  void UseOwnSetupFolder() {
    fs::path own = fs::path(machine_) / "setup";
    fs::copy(ZEL_SETUP_FOLDER, own, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::current_path(own);
  }

 protected:
  // Setup in this process, answered from the script, until it ends.
  SetupRun Run(const std::string& answers) {
    SetupRun run;
    std::string error;
    auto script = zel::setup::AnswerScript::Parse(answers, &error);
    EXPECT_TRUE(script) << error;
    if (!script) return run;
    zel::setup::ResetSetupToolkit();
    zel::setup::ResetSetupExits();
    zel::setupkit::ResetSymbols();
    zel::ui::ClearMessageBoxes();
    script->Start();
    zel::setup::SetProcessEndHook([] { throw ProcessEnd{}; });
    try {
      zel::setup::SetupMain("");
    } catch (const ProcessEnd&) {
    }
    zel::setup::SetProcessEndHook(nullptr);
    script->Stop();
    run.outcome = script->Outcome();
    run.scriptFailed = script->Failed();
    run.answersLeft = script->Left();
    for (const auto& box : zel::ui::ShownMessageBoxes()) run.boxes.push_back(box.text);
    return run;
  }

  bool ServiceInstalled() {
    SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE s = m ? OpenServiceA(m, "ZEL Gateway Service", SERVICE_QUERY_STATUS) : nullptr;
    if (s) CloseServiceHandle(s);
    if (m) CloseServiceHandle(m);
    return s != nullptr || KeyExists(kServiceKey);
  }

  // A path on a drive as the host holds it.
  static fs::path Host(const std::string& windowsPath) { return zel::win32::HostPath(windowsPath); }

  std::string base_, machine_;
  fs::path cwd_;
};

}  // namespace setuptest
