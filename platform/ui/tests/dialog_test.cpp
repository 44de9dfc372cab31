// Dialogs from templates, their controls and the user's side of them.
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/message_box.h"

namespace {

using zel::ui::ControlKind;
using zel::ui::DialogItemTemplate;
using zel::ui::DialogTemplate;

// Creates one dialog by resource id and checks what a program can ask of it and what a user's
// actions make it report. Each fixture object registers the template under the address of its own
// member, which serves as the module handle, and Proc records the messages that SawCommand
// searches. Registration has to come before creation, as the dialog is looked up by id in that
// module. The message box and WinHelp tests need no dialog; they read the lists of calls that
// zel::ui keeps.
constexpr DialogItemTemplate kItems[] = {
    {ControlKind::Static, IDC_STATIC, "Name:", 4, 4, 40, 8},
    {ControlKind::Edit, 100, "start", 50, 4, 100, 12},
    {ControlKind::ListBox, 101, nullptr, 4, 20, 100, 40},
    {ControlKind::CheckBox, 102, "Check", 4, 64, 60, 10},
    {ControlKind::DefaultButton, IDOK, "OK", 4, 80, 40, 14},
    {ControlKind::Button, 103, "Off", 50, 80, 40, 14, WS_DISABLED},
};
constexpr DialogTemplate kTemplate{7, "Test", "MS Sans Serif", 8, 0, 0, 200, 100, kItems};

// One message with its wParam split in two. The halves mean control id and notification code for
// WM_COMMAND alone; for WM_INITDIALOG they are just parts of another value.
struct Seen {
  UINT message;
  WORD id;
  WORD code;
};
std::vector<Seen> g_seen;

INT_PTR Proc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG || message == WM_COMMAND) g_seen.push_back({message, LOWORD(wParam), HIWORD(wParam)});
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The message is compared too, so that a WM_INITDIALOG entry whose halves happen to match is not
// taken for a command.
bool SawCommand(WORD id, WORD code) {
  for (const auto& s : g_seen)
    if (s.message == WM_COMMAND && s.id == id && s.code == code) return true;
  return false;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    // A span of one makes the single template look like a table of them; the module has nothing
    // else to offer.
    zel::ui::RegisterModuleResources(&module_, {std::span(&kTemplate, 1), {}, {}});
    dialog_ = CreateDialogParamA(&module_, MAKEINTRESOURCEA(7), nullptr, &Proc, 0);
    ASSERT_NE(dialog_, nullptr);
  }
  // The window may be gone already, as one test destroys it itself. The module is unregistered
  // last, once no dialog made from it remains.
  void TearDown() override {
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    zel::ui::UnregisterModuleResources(&module_);
  }
  std::string Text(int id) {
    char buffer[64];
    GetDlgItemTextA(dialog_, id, buffer, sizeof buffer);
    return buffer;
  }
  // The tests use its address as the module handle, not its value.
  int module_ = 0;
  HWND dialog_ = nullptr;
};

TEST_F(DialogTest, TemplateGivesControlsAndInitDialogComesFirst) {
  ASSERT_FALSE(g_seen.empty());
  // The handler hears of the dialog before any control sends it a command, so it can set the
  // controls up first.
  EXPECT_EQ(g_seen.front().message, WM_INITDIALOG);
  EXPECT_EQ(Text(100), "start");
  EXPECT_EQ(Text(IDOK), "OK");
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog_, 101)), 101);
  EXPECT_EQ(GetParent(GetDlgItem(dialog_, 101)), dialog_);
  EXPECT_EQ(GetDlgItem(dialog_, 999), nullptr);
  EXPECT_EQ(zel::ui::DialogTemplateId(dialog_), 7);
  EXPECT_TRUE(IsWindowVisible(dialog_));
  // TRUE from WM_INITDIALOG focuses the first control that takes the focus.
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, 100));
  char caption[16];
  GetWindowTextA(dialog_, caption, sizeof caption);
  EXPECT_STREQ(caption, "Test");
  // No template 8 is registered, so creation fails with null.
  EXPECT_EQ(CreateDialogParamA(&module_, MAKEINTRESOURCEA(8), nullptr, &Proc, 0), nullptr);
}

TEST_F(DialogTest, TypingIsCutAtTheLimitAndNotifiesTheDialog) {
  SendDlgItemMessageA(dialog_, 100, EM_LIMITTEXT, 4, 0);
  g_seen.clear();
  // The typed text replaces "start" rather than adding to it, and stops after four of its seven
  // characters.
  ASSERT_TRUE(zel::ui::TypeIntoControl(dialog_, 100, "abcdefg"));
  EXPECT_EQ(Text(100), "abcd");
  EXPECT_TRUE(SawCommand(100, EN_CHANGE));
  // Neither value can be the right answer, so a message that wrote nothing would show.
  DWORD start = 9, end = 9;
  SendDlgItemMessageA(dialog_, 100, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 4u);  // the caret after what was typed
  EXPECT_EQ(end, 4u);
  // From 0 to -1 selects the whole text.
  SendDlgItemMessageA(dialog_, 100, EM_SETSEL, 0, -1);
  // With null pointers the answer comes in the return value alone: start 0 in the low word, end 4
  // in the high word.
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 100, EM_GETSEL, 0, 0), MAKELONG(0, 4));
  // A limit of 0 asks for the largest one, which the next line reads back.
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 100, EM_LIMITTEXT, 0, 0), 0);
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 100, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
}

TEST_F(DialogTest, FocusMovesWithSetAndKillNotifications) {
  g_seen.clear();
  // The focus has been on edit 100 since WM_INITDIALOG, so moving it to OK makes the edit report
  // its loss.
  SetFocus(GetDlgItem(dialog_, IDOK));
  EXPECT_TRUE(SawCommand(100, EN_KILLFOCUS));
  g_seen.clear();
  ASSERT_TRUE(zel::ui::FocusControl(dialog_, 100));
  EXPECT_TRUE(SawCommand(100, EN_SETFOCUS));
  EXPECT_FALSE(zel::ui::FocusControl(dialog_, IDC_STATIC));
}

TEST_F(DialogTest, ButtonsClickOnlyWhenEnabled) {
  g_seen.clear();
  EXPECT_FALSE(zel::ui::PressButton(dialog_, 103));
  EXPECT_FALSE(SawCommand(103, BN_CLICKED));
  // EnableWindow returns the former state, nonzero if the window was disabled, and not whether it
  // succeeded.
  EXPECT_TRUE(EnableWindow(GetDlgItem(dialog_, 103), TRUE));  // it was disabled
  EXPECT_TRUE(zel::ui::PressButton(dialog_, 103));
  EXPECT_TRUE(SawCommand(103, BN_CLICKED));
  EnableWindow(GetDlgItem(dialog_, IDOK), FALSE);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDOK)));
  EXPECT_FALSE(zel::ui::PressButton(dialog_, IDOK));
}

TEST_F(DialogTest, CheckBoxToggles) {
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 102, BM_GETCHECK, 0, 0), 0);
  zel::ui::PressButton(dialog_, 102);
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 102, BM_GETCHECK, 0, 0), 1);
  SendDlgItemMessageA(dialog_, 102, BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 102, BM_GETCHECK, 0, 0), 0);
}

TEST_F(DialogTest, ListBoxKeepsItemsSelectionAndTop) {
  for (const char* item : {"alpha", "beta", "gamma"})
    SendDlgItemMessageA(dialog_, 101, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 101, LB_GETCOUNT, 0, 0), 3);
  // Adding items selects none of them, and LB_ERR stands for no selection. The same value reports
  // an index out of range, as with 5 just below.
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 101, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 101, LB_SETCURSEL, 5, 0), LB_ERR);
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 101, LB_SETCURSEL, 1, 0), 1);
  char text[16];
  // The result is the length without the terminator, 4 for "beta"; the buffer must have room for
  // one more.
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 101, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text)), 4);
  EXPECT_STREQ(text, "beta");
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 101, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(text)), LB_ERR);
  SendDlgItemMessageA(dialog_, 101, LB_SETTOPINDEX, 2, 0);
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 101, LB_GETTOPINDEX, 0, 0), 2);
  g_seen.clear();
  // The last argument asks for a double click, which reports the new selection as well as
  // LBN_DBLCLK.
  ASSERT_TRUE(zel::ui::SelectListItem(dialog_, 101, 2, true));
  EXPECT_EQ(SendDlgItemMessageA(dialog_, 101, LB_GETCURSEL, 0, 0), 2);
  EXPECT_TRUE(SawCommand(101, LBN_SELCHANGE));
  EXPECT_TRUE(SawCommand(101, LBN_DBLCLK));
}

TEST_F(DialogTest, GeometryInPixelsAndTextInTheFont) {
  RECT r;
  ASSERT_TRUE(GetWindowRect(dialog_, &r));
  // 200 x 100 dialog units at base units 6 x 13.
  EXPECT_EQ(r.right - r.left, 300);
  // 100 * 13 / 8 is 162.5, and the half pixel is dropped. The width above is exact: 200 * 6 / 4 =
  // 300.
  EXPECT_EQ(r.bottom - r.top, 162);
  // SWP_NOSIZE makes the two zeros for width and height count for nothing, so the right edge is 10
  // + 300 = 310.
  ASSERT_TRUE(SetWindowPos(dialog_, HWND_TOP, 10, 20, 0, 0, SWP_NOSIZE));
  ASSERT_TRUE(GetWindowRect(dialog_, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 310);
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &r));
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));

  HWND list = GetDlgItem(dialog_, 101);
  HDC dc = GetDC(list);
  ASSERT_NE(dc, nullptr);
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0));
  // SelectObject returns the object it replaces, so null would mean failure.
  EXPECT_NE(SelectObject(dc, font), nullptr);
  SIZE size;
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "abcd", 4, &size));
  TEXTMETRICA tm;
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  // Holds because these four characters each have the average width in this font.
  EXPECT_EQ(size.cx, 4 * tm.tmAveCharWidth);
  EXPECT_EQ(ReleaseDC(list, dc), 1);
}

TEST_F(DialogTest, DestroyTakesTheControlsAndEndDialogRecords) {
  // Taken while the dialog lives, as the control could not be looked up by id afterwards.
  HWND edit = GetDlgItem(dialog_, 100);
  // Records the result and hides the dialog but leaves the window in being; DestroyWindow below
  // removes it along with its controls.
  ASSERT_TRUE(EndDialog(dialog_, 42));
  INT_PTR result = 0;
  EXPECT_TRUE(IsDialogEnded(dialog_, &result));
  EXPECT_EQ(result, 42);
  EXPECT_FALSE(IsWindowVisible(dialog_));
  DestroyWindow(dialog_);
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST(MessageBoxTest, HookAnswersAndDefaultButtonOtherwise) {
  // The answer is that of the default button: the first one unless the type names another, as
  // MB_DEFBUTTON3 picks Cancel out of Yes, No and Cancel.
  struct Case {
    UINT type;
    int answer;
  } cases[] = {{MB_OK | MB_ICONEXCLAMATION, IDOK},
               {291, IDNO},
               {292, IDNO},
               {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
               {MB_OKCANCEL, IDOK}};
  for (const auto& c : cases) EXPECT_EQ(zel::ui::DefaultMessageBoxAnswer(c.type), c.answer) << c.type;

  // The record is shared by the whole program, so calls made earlier would upset the count of one.
  zel::ui::ClearMessageBoxes();
  zel::ui::SetMessageBoxHook([](const zel::ui::MessageBoxCall& call) { return call.type == 291 ? IDYES : IDOK; });
  EXPECT_EQ(MessageBoxA(nullptr, "Continue?", "Setup", 291), IDYES);
  // The hook is shared as well and would go on answering for later tests. The box it answered is
  // still in the record.
  zel::ui::SetMessageBoxHook(nullptr);
  auto shown = zel::ui::ShownMessageBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Continue?");
  EXPECT_EQ(shown[0].caption, "Setup");
}

TEST(MessageBoxTest, WinHelpIsRecorded) {
  zel::ui::ClearWinHelpCalls();
  // For HELP_KEY the data argument carries a pointer to the keyword, which the record shows as
  // text.
  EXPECT_TRUE(WinHelp(nullptr, ".\\HELP.HLP", HELP_KEY, reinterpret_cast<ULONG_PTR>("topic")));
  auto calls = zel::ui::WinHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, ".\\HELP.HLP");
  EXPECT_EQ(calls[0].key, "topic");
}

}  // namespace
