// The setup program's exits: dialog 109 or 113 once, the share connections
// cancelled, the toolkit ended, the process ended.
#include "setupapi/setup_exits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/setupkit/dialogs.h"
#include "platform/setupkit/frame.h"
#include "platform/setupkit/symbols.h"
#include "platform/ui/dialog.h"
#include "platform/win32/files.h"
#include "platform/win32/network.h"
#include "platform/win32/registry.h"
#include "setupapi/dialogs/dialog_ids.h"
#include "setupapi/system_helpers.h"
#include "setupapi/toolkit_layer.h"

namespace {

using namespace zel::setup;
using namespace std::string_literals;

// Runs the two exit functions in-process and checks what they show and clean up. The process-end
// hook throws ProcessEnd, which brings control back to the test where setup would end. A dialog
// user records each dialog id it is called with and presses Continue unless a test turns that off.
// An exit ends the toolkit, so a test that calls a second one must first make a new frame.
struct ProcessEnd {};

class Exits : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::setupkit::ResetSymbols();
    // The exits remember across calls that their dialog was shown, so each test has to start from
    // a cleared state.
    ResetSetupExits();
    ASSERT_NE(InitializeFrame(""), nullptr);
    SetProcessEndHook([] { throw ProcessEnd{}; });
    zel::setupkit::SetDialogUser([this](HWND dialog, WORD id) {
      shown_.push_back(id);
      if (press_) zel::ui::PressButton(dialog, IDC_CONTINUE);
    });
  }
  void TearDown() override {
    zel::setupkit::SetDialogUser(nullptr);
    SetProcessEndHook(nullptr);
    SetupToolkitEnd();
    unsetenv("COMPUTERNAME");
  }
  // A connected share, remembered as the install's first connection.
  void ConnectShare() {
    setenv("COMPUTERNAME", "EXSRV", 1);
    std::filesystem::path dir = zel::win32::MachineFolder() / "address";
    std::filesystem::create_directories(dir);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // REG_MULTI_SZ data ends in two NULs. The s suffix keeps them in the string, so value.size()
    // counts them: "Path=/x" would be stored as 9 bytes.
    std::string value = "Path="s + dir.string() + "\0\0"s;
    RegSetValueExA(key, "ADDRESS", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                   static_cast<DWORD>(value.size()));
    RegCloseKey(key);
    char drive[3] = {};
    ASSERT_EQ(ConnectFreeDrive("\\\\EXSRV\\ADDRESS", drive), 0u);
    SetShareConnection(0, drive);
    // Kept apart because the exit clears ShareConnection(0), and the test still needs the letter
    // afterwards.
    drive_ = drive;
  }
  std::vector<WORD> shown_;
  bool press_ = true;
  std::string drive_;
};

}  // namespace

TEST_F(Exits, AFailureShowsDialog109OnceAndCleansUp) {
  ConnectShare();
  EXPECT_THROW(SetupFatalExit(), ProcessEnd);
  EXPECT_EQ(shown_, std::vector<WORD>{IDD_FAILED});
  EXPECT_EQ(ShareConnection(0), "");
  // Not connected here means the exit cancelled the drive itself and did not just forget its
  // letter.
  EXPECT_EQ(WNetCancelConnection2A(drive_.c_str(), 0, TRUE), static_cast<DWORD>(ERROR_NOT_CONNECTED));
  EXPECT_EQ(zel::setupkit::DialogDepth(), 0u);
  ASSERT_NE(InitializeFrame(""), nullptr);
  EXPECT_THROW(SetupFatalExit(), ProcessEnd);
  EXPECT_EQ(shown_.size(), 1u) << "the failure dialog comes once";
}

TEST_F(Exits, SuccessShowsDialog113Once) {
  EXPECT_THROW(SetupSuccessExit(), ProcessEnd);
  EXPECT_EQ(shown_, std::vector<WORD>{IDD_COMPLETE});
  ASSERT_NE(InitializeFrame(""), nullptr);
  EXPECT_THROW(SetupSuccessExit(), ProcessEnd);
  EXPECT_EQ(shown_.size(), 1u);
  ASSERT_NE(InitializeFrame(""), nullptr);
  EXPECT_THROW(SetupFatalExit(), ProcessEnd) << "a failure after success still has its own dialog";
  EXPECT_EQ(shown_.back(), IDD_FAILED);
}

TEST_F(Exits, AFailureWhileTheDialogIsUpEndsWithoutASecond) {
  press_ = false;  // nobody answers: the toolkit gives up on the dialog
  EXPECT_THROW(SetupFatalExit(), ProcessEnd);
  ASSERT_FALSE(shown_.empty());
  // How often the dialog user is called is left open. What counts is that no id other than the
  // failure dialog's turns up.
  for (WORD id : shown_) EXPECT_EQ(id, IDD_FAILED);
  EXPECT_EQ(zel::setupkit::DialogDepth(), 0u);
}
