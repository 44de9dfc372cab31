// A person at an 80 x 25 terminal: ZEL3ESET started under tmux in the setup
// folder on a server made with zelexchange, a gateway installed with the
// keyboard alone and removed again; a few whole screens are kept beside the
// test in screens/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tools/tests/tool_run.h"
#include "platform/ui/tests/tmux_session.h"
#include "platform/win32/registry.h"

namespace {

using zel::uitest::ExpectedScreen;
using zel::uitest::Quote;
using zel::uitest::TmuxSession;
using zel::uitest::Trimmed;

std::string Kept(const std::string& name) { return ExpectedScreen(__FILE__, name); }

bool ServiceKey() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZEL Gateway Service", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

class SetupOnTheTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same names on every host, in the screens and for the server.
    setenv("COMPUTERNAME", "EXSRV", 1);
    setenv("USERDOMAIN", "DOM", 1);
    setenv("USERNAME", "inst", 1);
    std::filesystem::create_directories(std::getenv("ZEL_MACHINE"));
    auto server = tooltest::Run("zelexchange", {"install"}, true);
    ASSERT_EQ(server.exit, 0) << server.out;
  }
  void TearDown() override { tooltest::Run("zelexchange", {"stop"}); }

  static std::string Command() {
    return "cd " + Quote(ZEL_SETUP_FOLDER) + " && env -u ZEL_UI_FACE ./ZEL3ESET; echo \"ZEL3ESET ended: $?\"; sleep 60";
  }
};

TEST_F(SetupOnTheTerminal, InstallsAGatewayAndRemovesItWithTheKeyboard) {
  ZEL_REQUIRE_TMUX();
  {
    TmuxSession tmux(Command(), 80, 25);
    EXPECT_EQ(Trimmed(tmux.WaitFor("Remove an instance")), Kept("setup_choice.txt"));
    tmux.Keys("Enter");  // Install, the default
    tmux.WaitFor("Choose type of site");
    tmux.Keys("Enter");  // Gateway
    tmux.WaitFor("[EXSRV");
    tmux.Keys("Enter");  // this computer's server
    tmux.WaitFor("/o=ORG/ou=SITE");
    tmux.Keys("Down Enter");  // the site, chosen with Enter
    tmux.WaitFor("Service Password:");
    tmux.Keys("Tab Tab Tab");
    tmux.Text("pw-123");
    EXPECT_EQ(Trimmed(tmux.WaitFor("******")), Kept("setup_install.txt"));
    tmux.Keys("Enter");
    EXPECT_EQ(Trimmed(tmux.WaitFor("Setup is complete.", 20)), Kept("setup_complete.txt"));
    tmux.Keys("Enter");
    std::string last = tmux.WaitFor("ZEL3ESET ended: 0");
    EXPECT_EQ(last.find("+-"), std::string::npos) << last;
  }
  EXPECT_TRUE(ServiceKey());

  TmuxSession tmux(Command(), 80, 25);
  tmux.WaitFor("Remove an instance");
  tmux.Keys("Tab Enter");  // Remove
  tmux.WaitFor("Choose Service");
  tmux.Keys("Down Enter");
  EXPECT_EQ(Trimmed(tmux.WaitFor("OK to delete")), Kept("setup_remove_directory.txt"));
  tmux.Keys("Enter");  // No, the default: the directory stays
  tmux.WaitFor("Setup is complete.", 20);
  tmux.Keys("Enter");
  tmux.WaitFor("ZEL3ESET ended: 0");
  EXPECT_FALSE(ServiceKey());
}

}  // namespace
