// Radio groups, group boxes, combo boxes, sorted and scrolling lists, tab
// controls, edit lines and pages inside a dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace {

using zel::ui::ControlKind;
using zel::ui::DialogItemTemplate;
using zel::ui::DialogTemplate;

// Builds dialogs from constant templates and drives them from both sides: window messages stand
// for the program, and the zel::ui helpers stand for the user. Proc writes what the controls
// report into globals, which the tests read through Saw or compare whole. SetUp empties those
// globals before it creates the dialog, so each fixture test starts with a fresh record. The last
// test builds a sheet with a child page instead and has no fixture, so it clears and destroys for
// itself.
constexpr DWORD kTab = WS_TABSTOP;
// Order matters here. A group runs from an item with WS_GROUP up to the next one that has it, so
// 10 to 12 form one group, 13 is alone, and the flag on combo box 20 ends the radio groups. Moving
// an item changes which buttons uncheck each other.
constexpr DialogItemTemplate kItems[] = {
    {ControlKind::GroupBox, IDC_STATIC, "Kind", 4, 4, 100, 40},
    {ControlKind::RadioButton, 10, "&One", 8, 12, 40, 10, WS_GROUP | kTab},
    {ControlKind::RadioButton, 11, "&Two", 8, 22, 40, 10},
    {ControlKind::RadioButton, 12, "T&hree", 8, 32, 40, 10},
    {ControlKind::RadioButton, 13, "Alone", 60, 12, 40, 10, WS_GROUP | kTab},
    {ControlKind::ComboBox, 20, nullptr, 110, 4, 80, 40, CBS_DROPDOWNLIST | CBS_SORT | WS_GROUP | kTab},
    {ControlKind::ComboBox, 21, nullptr, 110, 20, 80, 40, CBS_DROPDOWN | kTab},
    {ControlKind::ListBox, 30, nullptr, 4, 50, 100, 24, LBS_SORT | kTab},  // three lines
    {ControlKind::Tab, 40, nullptr, 110, 50, 100, 40, kTab},
    {ControlKind::Edit, 50, "", 4, 80, 60, 12, kTab},
};
constexpr DialogTemplate kTemplate{9, "Controls", "MS Sans Serif", 8, 0, 0, 220, 100, kItems};

// Control id and notification code, in order of arrival.
std::vector<std::pair<WORD, WORD>> g_commands;
std::vector<UINT> g_notes;
// While true, Proc answers TCN_SELCHANGING with TRUE, which refuses the change of tab.
bool g_keepTab = false;

INT_PTR Proc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_COMMAND packs the control's id in the low word of wParam and the notification code in the
  // high word.
  if (message == WM_COMMAND) g_commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
  if (message == WM_NOTIFY) {
    UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
    g_notes.push_back(code);
    return code == TCN_SELCHANGING && g_keepTab ? TRUE : FALSE;
  }
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Looks through all that was recorded since the last clear, whatever its order or number. A test
// that wants to tie a notification to one action must clear g_commands just before it.
bool Saw(WORD id, WORD code) {
  for (auto [i, c] : g_commands)
    if (i == id && c == code) return true;
  return false;
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_commands.clear();
    g_notes.clear();
    g_keepTab = false;
    dialog_ = CreateDialogIndirectParamA(nullptr, &kTemplate, nullptr, &Proc, 0);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override { DestroyWindow(dialog_); }
  LRESULT Send(int id, UINT message, WPARAM w = 0, LPARAM l = 0) {
    return SendDlgItemMessageA(dialog_, id, message, w, l);
  }
  // wParam is always 0, which each message reads in its own way: a start index for the finds, the
  // wanted position for LB_INSERTSTRING.
  LRESULT Add(int id, UINT message, const char* text) { return Send(id, message, 0, reinterpret_cast<LPARAM>(text)); }
  std::string Text(int id) {
    char buffer[64];
    GetDlgItemTextA(dialog_, id, buffer, sizeof buffer);
    return buffer;
  }
  HWND dialog_ = nullptr;
};

TEST_F(ControlsTest, RadioButtonsAreAutomaticWithinTheirGroup) {
  ASSERT_TRUE(zel::ui::PressButton(dialog_, 11));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 11), BST_CHECKED);
  ASSERT_TRUE(zel::ui::PressButton(dialog_, 13));  // another group
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 11), BST_CHECKED);
  ASSERT_TRUE(zel::ui::PressButton(dialog_, 12));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 11), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 12), BST_CHECKED);
  EXPECT_TRUE(Saw(12, BN_CLICKED));
  EXPECT_FALSE(zel::ui::PressButton(dialog_, IDC_STATIC));  // a group box is no button
  // Works on the id range 10 to 12: checks 10 and clears the rest, so 12 loses its mark.
  ASSERT_TRUE(CheckRadioButton(dialog_, 10, 12, 10));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 12), BST_UNCHECKED);
  // Arrows move and check within the group, wrapping.
  ASSERT_TRUE(zel::ui::FocusControl(dialog_, 10));
  // From 10, the first of its group, Up wraps to 12. It does not reach 13, which opens another
  // group.
  ASSERT_TRUE(zel::ui::PressKey(dialog_, zel::ui::Key::Up));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 12), BST_CHECKED);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, 12));
}

TEST_F(ControlsTest, SortedComboDropsDownAndSelects) {
  // Sorted, the items stand as Apple 0, fig 1, pear 2; the indexes below rest on that.
  for (const char* item : {"pear", "Apple", "fig"}) Add(20, CB_ADDSTRING, item);
  char text[16];
  Send(20, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Apple");
  // The whole text must match but its case need not, so "FIG" finds fig at 1. CB_SELECTSTRING
  // below is content with the beginning of an item.
  EXPECT_EQ(Add(20, CB_FINDSTRINGEXACT, "FIG"), 1);
  EXPECT_EQ(Add(20, CB_SELECTSTRING, "pe"), 2);
  EXPECT_EQ(Text(20), "pear");
  EXPECT_EQ(SetDlgItemTextA(dialog_, 20, "nothing"), FALSE);  // a drop-down list holds only its items
  g_commands.clear();
  ASSERT_TRUE(zel::ui::FocusControl(dialog_, 20));
  ASSERT_TRUE(zel::ui::PressKey(dialog_, zel::ui::Key::Space));
  EXPECT_EQ(Send(20, CB_GETDROPPEDSTATE), TRUE);
  EXPECT_TRUE(Saw(20, CBN_DROPDOWN));
  // Up goes from pear at 2 to fig at 1. The text and CBN_SELCHANGE follow at once, while the list
  // is still open.
  ASSERT_TRUE(zel::ui::PressKey(dialog_, zel::ui::Key::Up));
  EXPECT_EQ(Text(20), "fig");
  EXPECT_TRUE(Saw(20, CBN_SELCHANGE));
  ASSERT_TRUE(zel::ui::PressKey(dialog_, zel::ui::Key::Enter));
  EXPECT_EQ(Send(20, CB_GETDROPPEDSTATE), FALSE);
  EXPECT_TRUE(Saw(20, CBN_CLOSEUP));
  ASSERT_TRUE(zel::ui::TypeChar(dialog_, 'a'));  // type-ahead
  EXPECT_EQ(Send(20, CB_GETCURSEL), 0);
}

TEST_F(ControlsTest, EditableComboTakesTypedText) {
  Add(21, CB_ADDSTRING, "NET1/PO1");
  ASSERT_TRUE(zel::ui::TypeIntoControl(dialog_, 21, "NET2/PO9"));
  EXPECT_EQ(Text(21), "NET2/PO9");
  EXPECT_TRUE(Saw(21, CBN_EDITCHANGE));
  // Typed text leaves no item selected, even though the list has one.
  EXPECT_EQ(Send(21, CB_GETCURSEL), CB_ERR);
  ASSERT_TRUE(zel::ui::SelectComboItem(dialog_, 21, 0));
  EXPECT_EQ(Text(21), "NET1/PO1");
  // Selecting the item put its text in the edit part with the caret at the end, so Backspace takes
  // the final 1.
  ASSERT_TRUE(zel::ui::PressKey(dialog_, zel::ui::Key::Backspace));
  EXPECT_EQ(Text(21), "NET1/PO");
}

TEST_F(ControlsTest, SortedListScrollsToKeepTheSelectionInView) {
  for (const char* item : {"d", "b", "e", "a", "c"}) Add(30, LB_ADDSTRING, item);
  char text[4];
  Send(30, LB_GETTEXT, 4, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "e");
  // Add asks for position 0, yet "z" lands at 5, behind a to e.
  EXPECT_EQ(Add(30, LB_INSERTSTRING, "z"), 5);  // sorted lists sort inserts too
  // Takes "z" out again, because the scrolling below counts on five items.
  Send(30, LB_DELETESTRING, 5);
  ASSERT_TRUE(zel::ui::SelectListItem(dialog_, 30, 0));
  // End selects index 4. With three lines showing, the top has to be 4 - 3 + 1 = 2 for it to be in
  // view.
  ASSERT_TRUE(zel::ui::PressKey(dialog_, zel::ui::Key::End));
  EXPECT_EQ(Send(30, LB_GETCURSEL), 4);
  EXPECT_EQ(Send(30, LB_GETTOPINDEX), 2);  // three lines show: c, d, e
  // A page is three lines, so the selection goes from 4 to 1. That lies above the old top of 2,
  // and the list scrolls just far enough to make 1 the top.
  ASSERT_TRUE(zel::ui::PressKey(dialog_, zel::ui::Key::PageUp));
  EXPECT_EQ(Send(30, LB_GETCURSEL), 1);
  EXPECT_EQ(Send(30, LB_GETTOPINDEX), 1);
  Send(30, LB_SETITEMDATA, 1, 77);
  EXPECT_EQ(Send(30, LB_GETITEMDATA, 1), 77);
  g_commands.clear();
  ASSERT_TRUE(zel::ui::PressKey(dialog_, zel::ui::Key::Enter));  // Enter in a list is its double click
  EXPECT_TRUE(Saw(30, LBN_DBLCLK));
}

TEST_F(ControlsTest, TabControlNotifiesAndMayKeepItsTab) {
  for (const char* title : {"General", "Options"}) {
    // TCITEMA has a non-const text pointer because the same structure serves for reading. The cast
    // is needed for literals, which inserting only reads.
    TCITEMA item{TCIF_TEXT, 0, 0, const_cast<char*>(title), 0, 0, 0};
    // Index 9 is past the end, so each tab is appended: General becomes 0 and Options 1. The first
    // one inserted becomes the current tab.
    Send(40, TCM_INSERTITEMA, 9, reinterpret_cast<LPARAM>(&item));
  }
  EXPECT_EQ(Send(40, TCM_GETITEMCOUNT), 2);
  EXPECT_EQ(Send(40, TCM_GETCURSEL), 0);
  char title[16];
  TCITEMA get{TCIF_TEXT, 0, 0, title, sizeof title, 0, 0};
  ASSERT_TRUE(Send(40, TCM_GETITEMA, 1, reinterpret_cast<LPARAM>(&get)));
  EXPECT_STREQ(title, "Options");
  g_keepTab = true;
  EXPECT_FALSE(zel::ui::SelectTab(dialog_, 40, 1));
  EXPECT_EQ(Send(40, TCM_GETCURSEL), 0);
  g_keepTab = false;
  ASSERT_TRUE(zel::ui::FocusControl(dialog_, 40));
  ASSERT_TRUE(zel::ui::PressKey(dialog_, zel::ui::Key::Right));
  EXPECT_EQ(Send(40, TCM_GETCURSEL), 1);
  // The refused change stops after TCN_SELCHANGING; the accepted one sends both notes. Inserting
  // tabs and setting the focus add none.
  EXPECT_EQ(g_notes, (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGING, TCN_SELCHANGE}));
}

TEST_F(ControlsTest, EditKeysMoveTheCaretAndEditAtIt) {
  ASSERT_TRUE(zel::ui::TypeIntoControl(dialog_, 50, "abcd"));
  using zel::ui::Key;
  // Text and caret expected after the key. The steps build on each other: from "abcd" with the
  // caret at 4, Left gives 3, Backspace then removes c, and Delete after Home removes a. The last
  // Delete stands at the end and changes nothing.
  struct Step {
    Key key;
    const char* text;
    DWORD caret;
  } steps[] = {{Key::Left, "abcd", 3}, {Key::Backspace, "abd", 2}, {Key::Home, "abd", 0},
               {Key::Delete, "bd", 0}, {Key::End, "bd", 2},        {Key::Delete, "bd", 2}};
  for (const auto& s : steps) {
    zel::ui::PressKey(dialog_, s.key);
    DWORD start = 0, end = 0;
    Send(50, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(Text(50), s.text);
    EXPECT_EQ(end, s.caret) << s.text;
  }
  ASSERT_TRUE(zel::ui::TypeText(dialog_, "xy"));
  EXPECT_EQ(Text(50), "bdxy");
  // One line, read as a page reads it: its length, then the line itself.
  EXPECT_EQ(Send(50, EM_LINELENGTH, 0), 4);
  char line[8] = {};
  WORD room = 3;
  // EM_GETLINE takes the room from the first WORD of the buffer it is to fill. Room for 3 cuts
  // "bdxy" to "bdx", and no terminator is promised, hence the explicit length in the comparison.
  std::memcpy(line, &room, sizeof room);
  EXPECT_EQ(Send(50, EM_GETLINE, 0, reinterpret_cast<LPARAM>(line)), 3);
  EXPECT_EQ(std::string(line, 3), "bdx");
}

// The label must stand directly before the edit, since its letter passes the focus on to the next
// control.
constexpr DialogItemTemplate kPageItems[] = {
    {ControlKind::Static, IDC_STATIC, "&Name:", 4, 4, 30, 8},
    {ControlKind::Edit, 100, "", 40, 4, 60, 12, kTab},
    {ControlKind::CheckBox, 101, "&Enabled", 4, 20, 60, 10, kTab},
};
// WS_CHILD without WS_VISIBLE: the page starts hidden inside its parent until ShowWindow.
constexpr DialogTemplate kPage{129, nullptr, "MS Sans Serif", 8, 0, 0, 120, 40, kPageItems, WS_CHILD};
constexpr DialogItemTemplate kSheetItems[] = {
    {ControlKind::Tab, 40, nullptr, 2, 2, 140, 60, kTab},
    {ControlKind::DefaultButton, IDOK, "OK", 20, 70, 40, 14, kTab},
    {ControlKind::Button, IDCANCEL, "Cancel", 70, 70, 40, 14, kTab},
};
constexpr DialogTemplate kSheet{1, "Sheet", "MS Sans Serif", 8, 0, 0, 150, 90, kSheetItems};

TEST(PageTest, APageSitsInItsParentAndJoinsTheTabOrder) {
  g_commands.clear();
  HWND sheet = CreateDialogIndirectParamA(nullptr, &kSheet, nullptr, &Proc, 0);
  HWND page = CreateDialogIndirectParamA(nullptr, &kPage, sheet, &Proc, 0);
  ASSERT_NE(page, nullptr);
  RECT r{6, 18, 0, 0};
  ASSERT_TRUE(MapDialogRect(sheet, &r));
  ASSERT_TRUE(SetWindowPos(page, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  RECT edit, outer;
  GetWindowRect(GetDlgItem(page, 100), &edit);
  GetWindowRect(sheet, &outer);
  // The page's left edge is 6 units, or 6 * 6 / 4 = 9 pixels; the edit adds 40 * 6 / 4 = 60, so it
  // sits 69 pixels from the sheet's edge.
  EXPECT_EQ(edit.left - outer.left, r.left + 40 * 6 / 4);
  // Hidden, the page's controls are out of reach and out of the order.
  EXPECT_FALSE(zel::ui::PressButton(page, 101));
  EXPECT_EQ(zel::ui::TabOrder(sheet).size(), 3u);
  ShowWindow(page, SW_SHOW);
  std::vector<HWND> order = zel::ui::TabOrder(sheet);
  // The page's controls come right after the tab control and before OK, although the page was
  // created last.
  std::vector<HWND> expected{GetDlgItem(sheet, 40), GetDlgItem(page, 100), GetDlgItem(page, 101),
                             GetDlgItem(sheet, IDOK), GetDlgItem(sheet, IDCANCEL)};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(GetParent(page), sheet);
  // The label's letter leads to the edit after it; the page's check box
  // answers its own letter; Enter in the page presses the sheet's default.
  ASSERT_TRUE(zel::ui::TypeChar(sheet, 'n', true));
  EXPECT_EQ(GetFocus(), GetDlgItem(page, 100));
  ASSERT_TRUE(zel::ui::TypeChar(sheet, 'e', true));
  EXPECT_EQ(IsDlgButtonChecked(page, 101), BST_CHECKED);
  ASSERT_TRUE(zel::ui::PressKey(sheet, zel::ui::Key::Enter));
  // Sheet and page share Proc, so this shows that the command was sent, not which of the two
  // received it.
  EXPECT_TRUE(Saw(IDOK, BN_CLICKED));
  ASSERT_TRUE(zel::ui::PressKey(sheet, zel::ui::Key::Escape));
  EXPECT_TRUE(Saw(IDCANCEL, BN_CLICKED));
  DestroyWindow(sheet);
  EXPECT_FALSE(IsWindow(page));  // the page goes with its parent
}

}  // namespace
