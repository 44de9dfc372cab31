// The dialog procedures of ZEL3EUIS driven through the setup toolkit: input
// symbols set before, output symbols and DLGEVENT read after.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/setupkit/dialogs.h"
#include "platform/setupkit/frame.h"
#include "platform/setupkit/symbols.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/win32/module.h"
#include "setupapi/dialogs/dialog_ids.h"

namespace {

using namespace zel::setup;
using zel::setupkit::SymbolValue;

// Symbols, frame, dialog user and refused writes are state of the toolkit shared by all tests, so
// the fixture sets it up and clears it around each one.
class SetupDialogs : public ::testing::Test {
 protected:
  // The symbols go first, so each test starts with none set. A frame that cannot be created ends
  // the test before its body runs.
  void SetUp() override {
    zel::setupkit::ResetSymbols();
    ASSERT_NE(InitializeFrame(""), nullptr);
  }
  // The dialog user may hold references to locals of the finished test, so it is removed before
  // the frame goes down. The empty name ends a refusal set by a test.
  void TearDown() override {
    zel::setupkit::SetDialogUser(nullptr);
    zel::setupkit::FailSymbolWrites("");
    TerminateFrame();
  }
  // Shows a dialog; the user acts once on it, as a person would.
  bool Show(WORD id, const char* proc, std::function<void(HWND)> act = {}) {
    // The action is captured by copy, because the toolkit keeps this function after Show has
    // returned. The test for an empty action is needed, as calling an empty std::function throws.
    zel::setupkit::SetDialogUser([act](HWND dialog, WORD) {
      if (act) act(dialog);
    });
    return FDoDialogExt(zel::setupkit::FrameWindow(), kDialogLibrary, id, proc, kDialogLibrary, 0, nullptr) != FALSE;
  }
  // Makes the action for tests that only press one button; the id is captured by value, so the
  // result can outlive this call.
  static std::function<void(HWND)> Press(int button) {
    return [button](HWND dialog) { zel::ui::PressButton(dialog, button); };
  }
  static LRESULT Item(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendDlgItemMessageA(dialog, id, message, wParam, lParam);
  }
};

TEST_F(SetupDialogs, TheLibraryExportsTheSixProcedures) {
  // Loading the library also registers its templates, icon and bitmap, which is why the resources
  // are looked up before FreeLibrary.
  HMODULE module = LoadLibraryA("zel3euis.dll");
  ASSERT_NE(module, nullptr);
  for (const char* name :
       {kButtonOnlyDlgProc, kEditDlgProc, kInstallDlgProc, kListDlgProc, kModelessDlgProc, kStatusDlgProc})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  // A helper shared by the procedures must stay inside the library.
  EXPECT_EQ(GetProcAddress(module, "CenterDialog"), nullptr);
  EXPECT_TRUE(zel::ui::ModuleHasResource(module, zel::ui::ResourceType::Bitmap, IDB_FRAME));
  EXPECT_TRUE(zel::ui::ModuleHasResource(module, zel::ui::ResourceType::Icon, IDI_SETUP));
  FreeLibrary(module);
}

// Covers captions that differ from their event, such as the BACK and CONTINUE of the site type
// dialog.
TEST_F(SetupDialogs, ButtonDialogsNameTheButtonInDlgEvent) {
  struct Case {
    WORD dialog;
    int button;
    const char* event;
  } cases[] = {
      {IDD_SITE_TYPE, IDC_BACK, "BACK"},
      {IDD_SITE_TYPE, IDC_CONTINUE, "CONTINUE"},
      {IDD_SITE_TYPE, IDCANCEL, "CANCEL"},
      {IDD_INSTALL_REMOVE, IDC_REMOVE, "REMOVE"},
      {IDD_INSTALL_REMOVE, IDC_CONTINUE, "CONTINUE"},
      {IDD_INSTALL_REMOVE, IDC_EXIT, "EXIT"},
      {IDD_QUIT, IDC_CONTINUE, "CONTINUE"},
      {IDD_QUIT, IDC_EXIT, "EXIT"},
      {IDD_FAILED, IDC_CONTINUE, "CONTINUE"},
      {IDD_COMPLETE, IDC_CONTINUE, "CONTINUE"},
  };
  for (const auto& c : cases) {
    // Several neighbouring cases expect CONTINUE, so the event is cleared; otherwise a value left
    // by the case before could pass.
    FSetSymbolValue(kDlgEvent, "");
    EXPECT_TRUE(Show(c.dialog, kButtonOnlyDlgProc, Press(c.button))) << c.dialog << " " << c.button;
    EXPECT_EQ(SymbolValue(kDlgEvent), c.event) << c.dialog << " " << c.button;
    // The procedures leave their dialogs open, so each case removes its own before the next is
    // shown.
    FKillNDialogs(-1);
  }
}

TEST_F(SetupDialogs, ButtonDialogIsCentredInTheFrame) {
  // Filled inside the action, while the dialog is on the screen and before the button is pressed.
  RECT r{};
  ASSERT_TRUE(Show(IDD_SITE_TYPE, kButtonOnlyDlgProc, [&](HWND dialog) {
    GetWindowRect(dialog, &r);
    zel::ui::PressButton(dialog, IDC_BACK);
  }));
  // 182 x 50 dialog units are 273 x 81 pixels; (1024 - 273) / 2 and
  // (768 - 81) / 2, cut toward zero.
  EXPECT_EQ(r.left, 375);
  EXPECT_EQ(r.top, 343);
  EXPECT_EQ(r.right - r.left, 273);
}

TEST_F(SetupDialogs, StatusAndBillboardDialogsGoOnWithoutInput) {
  // A marker that no button gives, so any write to the event would show.
  FSetSymbolValue(kDlgEvent, "BEFORE");
  for (WORD id : {IDD_STATUS_SITES, IDD_STATUS_SERVICES, IDD_STATUS_EXCHANGE, IDD_STATUS_SERVICE})
    EXPECT_TRUE(Show(id, kStatusDlgProc)) << id;
  EXPECT_TRUE(Show(IDD_WELCOME, kModelessDlgProc));
  // Four status dialogs and the welcome dialog are all still open: each let the script go on
  // without being closed.
  EXPECT_EQ(zel::setupkit::DialogDepth(), 5u);
  EXPECT_EQ(SymbolValue(kDlgEvent), "BEFORE");
}

// Continue is disabled for an empty text, so pressing it is refused and has no effect. Exit then
// answers the dialog, since otherwise Show would have no event to return on.
TEST_F(SetupDialogs, EditDialogWithoutTextWaitsForTyping) {
  FSetSymbolValue(kEditTextIn, "");
  bool refused = false;
  ASSERT_TRUE(Show(IDD_CHOOSE_SERVER, kEditDlgProc, [&](HWND dialog) {
    refused = !zel::ui::PressButton(dialog, IDC_CONTINUE);
    zel::ui::PressButton(dialog, IDC_EXIT);
  }));
  EXPECT_TRUE(refused);
  EXPECT_EQ(SymbolValue(kDlgEvent), "EXIT");
  // This is the empty starting text that EditInit wrote, not an answer to Exit.
  EXPECT_EQ(SymbolValue(kEditTextOut), "");
}

// The typed text has 18 characters and replaces the first one; the limit of 15 cuts it to
// "EXCHANGESERVER1".
TEST_F(SetupDialogs, EditDialogKeepsTheLimitAndWritesTheText) {
  FSetSymbolValue(kEditTextIn, "THISPC");
  FSetSymbolValue(kEditLimitIn, "15");
  ASSERT_TRUE(Show(IDD_CHOOSE_SERVER, kEditDlgProc, [](HWND dialog) {
    EXPECT_EQ(SymbolValue(kEditTextOut), "THISPC");  // written at once
    zel::ui::TypeIntoControl(dialog, IDC_EDIT, "EXCHANGESERVER1234");
    zel::ui::PressButton(dialog, IDC_CONTINUE);
  }));
  EXPECT_EQ(SymbolValue(kDlgEvent), "CONTINUE");
  EXPECT_EQ(SymbolValue(kEditTextOut), "EXCHANGESERVER1");
  FKillNDialogs(-1);

  // Exit after typing leaves the value the dialog was given.
  ASSERT_TRUE(Show(IDD_CHOOSE_SERVER, kEditDlgProc, [](HWND dialog) {
    zel::ui::TypeIntoControl(dialog, IDC_EDIT, "OTHER");
    zel::ui::PressButton(dialog, IDC_EXIT);
  }));
  // The first dialog left "EXCHANGESERVER1" in the symbol. Opening the second wrote "THISPC" over
  // it, and Exit did not add the typed "OTHER".
  EXPECT_EQ(SymbolValue(kEditTextOut), "THISPC");
}

// "SERVER" has 6 characters, so its end is position 6. END is no keyword of the procedure: like
// the empty value, it takes the branch for everything else.
TEST_F(SetupDialogs, EditFocusChoosesTheSelectionOnFocus) {
  struct Case {
    const char* focus;
    DWORD start, end;
  } cases[] = {{"ALL", 0, 6}, {"START", 0, 0}, {"END", 6, 6}, {"", 6, 6}};
  for (const auto& c : cases) {
    FSetSymbolValue(kEditTextIn, "SERVER");
    FSetSymbolValue(kEditFocus, c.focus);
    // 99 is outside the text, so a selection that was never read cannot match.
    DWORD start = 99, end = 99;
    ASSERT_TRUE(Show(IDD_CHOOSE_SERVER, kEditDlgProc, [&](HWND dialog) {
      // Away and back: the selection kept at the focus change returns.
      SetFocus(GetDlgItem(dialog, IDC_EXIT));
      // For ALL the first focus selects everything, leaving the control stores 0 and 6, and this
      // return has to bring back the same pair.
      zel::ui::FocusControl(dialog, IDC_EDIT);
      Item(dialog, IDC_EDIT, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      zel::ui::PressButton(dialog, IDC_CONTINUE);
    }));
    EXPECT_EQ(start, c.start) << c.focus;
    EXPECT_EQ(end, c.end) << c.focus;
    FKillNDialogs(-1);
  }
}

TEST_F(SetupDialogs, HelpLeavesTheEventAndActivationReactivates) {
  FSetSymbolValue(kHelpKey, "Choose the Exchange server.");
  FSetSymbolValue(kDlgEvent, "BEFORE");
  // The recorded help calls are shared by all tests, and exactly one is expected below.
  zel::ui::ClearWinHelpCalls();
  ASSERT_TRUE(Show(IDD_CHOOSE_SERVER, kEditDlgProc, [](HWND dialog) {
    // The template has no Help button, so the command is sent to the dialog directly.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_HELP, BN_CLICKED), 0);
    EXPECT_EQ(SymbolValue(kDlgEvent), "BEFORE");
    // Help gives no event, so the dialog is still waiting; the activation is what answers it.
    SendMessageA(dialog, STF_ACTIVATEAPP, 0, 0);
  }));
  EXPECT_EQ(SymbolValue(kDlgEvent), "REACTIVATE");
  auto help = zel::ui::WinHelpCalls();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].file, ".\\ZIVIRUZ.HLP");
  EXPECT_EQ(help[0].command, HELP_KEY);
  EXPECT_EQ(help[0].key, "Choose the Exchange server.");
}

// "site5" has index 4 and is scrolled to the top, while "site2" with index 1 is below the
// threshold of 4 and leaves the top at 0. "elsewhere" is not in the list and gives index 6, one
// past the end, which changes nothing.
TEST_F(SetupDialogs, ListDialogPreselectsAndScrolls) {
  struct Case {
    const char* out;
    LRESULT selected;
    LRESULT top;
  } cases[] = {{"site5", 4, 4}, {"site2", 1, 0}, {"elsewhere", LB_ERR, 0}, {"", LB_ERR, 0}};
  for (const auto& c : cases) {
    // Empties the list, as the items are appended and would otherwise pile up from case to case.
    FSetSymbolValue(kListItemsIn, "");
    for (const char* s : {"site1", "site2", "site3", "site4", "site5", "the longest site"})
      FAddListItem(kListItemsIn, s);
    FSetSymbolValue(kListItemsOut, c.out);
    // None of these starting values is expected below, so a value that was not read fails.
    LRESULT selected = 0, top = -5, extent = 0, count = 0;
    ASSERT_TRUE(Show(IDD_CHOOSE_SITE, kListDlgProc, [&](HWND dialog) {
      count = Item(dialog, IDC_LIST, LB_GETCOUNT);
      selected = Item(dialog, IDC_LIST, LB_GETCURSEL);
      top = Item(dialog, IDC_LIST, LB_GETTOPINDEX);
      extent = Item(dialog, IDC_LIST, LB_GETHORIZONTALEXTENT);
      zel::ui::PressButton(dialog, IDC_EXIT);
    }));
    EXPECT_EQ(count, 6);
    EXPECT_EQ(selected, c.selected) << c.out;
    EXPECT_EQ(top, c.top) << c.out;
    EXPECT_EQ(extent, 16 * 6 + 6);  // 16 characters of 6 pixels and one more
    EXPECT_EQ(SymbolValue(kDlgEvent), "EXIT");
    // Exit writes the selection too, so an unknown name is replaced by the empty text.
    EXPECT_EQ(SymbolValue(kListItemsOut), selected == LB_ERR ? "" : c.out);
    FKillNDialogs(-1);
  }
}

// One name is the beginning of the other, so the test also shows that the whole item is written.
// Index 1 is the second item, and the last argument makes it a double click.
TEST_F(SetupDialogs, DoubleClickChoosesTheItem) {
  FSetSymbolValue(kListItemsIn, "");
  FAddListItem(kListItemsIn, "ZEL Gateway");
  FAddListItem(kListItemsIn, "ZEL Gateway 2");
  ASSERT_TRUE(
      Show(IDD_CHOOSE_SERVICE, kListDlgProc, [](HWND dialog) { zel::ui::SelectListItem(dialog, IDC_LIST, 1, true); }));
  EXPECT_EQ(SymbolValue(kDlgEvent), "CONTINUE");
  EXPECT_EQ(SymbolValue(kListItemsOut), "ZEL Gateway 2");
}

// The list symbol is never set. Its length counts as 0, nothing is added, and Continue still works
// and writes an empty choice.
TEST_F(SetupDialogs, MissingListGivesAnEmptyList) {
  LRESULT count = -1;
  ASSERT_TRUE(Show(IDD_CHOOSE_SITE, kListDlgProc, [&](HWND dialog) {
    count = Item(dialog, IDC_LIST, LB_GETCOUNT);
    zel::ui::PressButton(dialog, IDC_CONTINUE);
  }));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(SymbolValue(kListItemsOut), "");
}

// Continue is off at first, still off with only the account, on once the password is there, off
// when the directory is emptied and on again when it is filled. Emptying the directory display
// name changes nothing.
TEST_F(SetupDialogs, InstallDialogNeedsAccountPasswordAndDirectory) {
  FSetSymbolValue(kDirNameTextIn, "ZEL Gateway");
  FSetSymbolValue(kSvcNameTextIn, "ZEL Gateway");
  FSetSymbolValue(kAccountTextIn, "");
  FSetSymbolValue(kPasswordTextIn, "");
  FSetSymbolValue(kDirectoryTextIn, "c:\\zel3\\gates\\exchange");
  std::vector<BOOL> enabled;
  ASSERT_TRUE(Show(IDD_INSTALL, kInstallDlgProc, [&](HWND dialog) {
    HWND button = GetDlgItem(dialog, IDC_CONTINUE);
    enabled.push_back(IsWindowEnabled(button));
    zel::ui::TypeIntoControl(dialog, IDC_ACCOUNT, "DOMAIN\\admin");
    enabled.push_back(IsWindowEnabled(button));
    zel::ui::TypeIntoControl(dialog, IDC_PASSWORD, "secret");
    enabled.push_back(IsWindowEnabled(button));
    zel::ui::TypeIntoControl(dialog, IDC_DIRECTORY, "");
    enabled.push_back(IsWindowEnabled(button));
    zel::ui::TypeIntoControl(dialog, IDC_DIRECTORY, "d:\\gw");
    zel::ui::TypeIntoControl(dialog, IDC_DIR_NAME, "");  // the names may be empty
    enabled.push_back(IsWindowEnabled(button));
    zel::ui::PressButton(dialog, IDC_CONTINUE);
  }));
  EXPECT_EQ(enabled, (std::vector<BOOL>{FALSE, FALSE, TRUE, FALSE, TRUE}));
  EXPECT_EQ(SymbolValue(kDlgEvent), "CONTINUE");
  // The emptied name is written as it stands and does not fall back to its input value.
  EXPECT_EQ(SymbolValue(kDirNameTextOut), "");
  EXPECT_EQ(SymbolValue(kSvcNameTextOut), "ZEL Gateway");
  EXPECT_EQ(SymbolValue(kAccountTextOut), "DOMAIN\\admin");
  EXPECT_EQ(SymbolValue(kPasswordTextOut), "secret");
  EXPECT_EQ(SymbolValue(kDirectoryTextOut), "d:\\gw");
}

TEST_F(SetupDialogs, InstallDialogExitWritesOnlyTheEvent) {
  ASSERT_TRUE(Show(IDD_INSTALL, kInstallDlgProc, Press(IDC_EXIT)));
  EXPECT_EQ(SymbolValue(kDlgEvent), "EXIT");
  // The symbol must not exist at all; an empty one would mean that Exit had written the fields.
  EXPECT_FALSE(zel::setupkit::SymbolExists(kAccountTextOut));
}

TEST_F(SetupDialogs, ARefusedSymbolWriteDestroysTheFrame) {
  zel::setupkit::FailSymbolWrites(kDlgEvent);
  // The handle is taken beforehand, because the frame is expected to be gone after Show.
  HWND frame = zel::setupkit::FrameWindow();
  // The button's event cannot be written, so the dialog call itself reports failure.
  EXPECT_FALSE(Show(IDD_SITE_TYPE, kButtonOnlyDlgProc, Press(IDC_BACK)));
  EXPECT_FALSE(IsWindow(frame));
}

}  // namespace
