// Dialog units to cells and the look of each control, read as text.
#include "platform/ui/canvas.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/dialog.h"

namespace {

using zel::ui::ControlKind;
using zel::ui::DialogItemTemplate;
using zel::ui::DialogTemplate;

// Checks how a dialog is laid out and painted by comparing the canvas, dumped as text, with a
// picture of the expected screen. The fixture makes one dialog with sample controls, fills its
// lists and destroys it after the test, and Paint takes it through view, layout, centring and
// painting at a chosen screen size. A last test needs no dialog and checks word wrapping and label
// marks.
constexpr DWORD kTab = WS_TABSTOP;
// Places and sizes are in dialog units: the edit at x 32, 60 wide, becomes column 8 and 15 cells,
// brackets included. WS_GROUP on 102 starts the radio group that 103 belongs to. The combo box is
// 40 units high but is drawn closed, in one row.
constexpr DialogItemTemplate kItems[] = {
    {ControlKind::Static, IDC_STATIC, "&Name:", 4, 4, 24, 8},
    {ControlKind::Edit, 100, "Anna", 32, 2, 60, 12, kTab},
    {ControlKind::Static, IDC_STATIC, "Password:", 4, 18, 40, 8},
    {ControlKind::Edit, 101, "secret", 48, 16, 44, 12, kTab | ES_PASSWORD},
    {ControlKind::GroupBox, IDC_STATIC, "Kind", 4, 32, 88, 30},
    {ControlKind::RadioButton, 102, "&One", 8, 42, 36, 10, kTab | WS_GROUP},
    {ControlKind::RadioButton, 103, "Two", 48, 42, 36, 10},
    {ControlKind::CheckBox, 104, "&Reply", 4, 66, 40, 10, kTab},
    {ControlKind::ListBox, 105, nullptr, 100, 2, 60, 24, kTab},
    {ControlKind::ComboBox, 106, nullptr, 100, 32, 60, 40, kTab | CBS_DROPDOWNLIST},
    {ControlKind::DefaultButton, IDOK, "OK", 100, 62, 28, 14, kTab},
    {ControlKind::Button, IDCANCEL, "Cancel", 132, 62, 28, 14, kTab},
};
constexpr DialogTemplate kTemplate{1, "Look", "MS Sans Serif", 8, 0, 0, 164, 80, kItems};

// TRUE for WM_INITDIALOG leaves the focus to the dialog manager, which gives it to the first tab
// stop, edit 100.
INT_PTR Proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = CreateDialogIndirectParamA(nullptr, &kTemplate, nullptr, &Proc, 0);
    ASSERT_NE(dialog_, nullptr);
    for (const char* item : {"a", "b", "c", "d"})
      SendDlgItemMessageA(dialog_, 105, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // Index 3 is "d", the fourth item in a list three rows high, so the list scrolls and "a" is
    // out of sight in the pictures below.
    SendDlgItemMessageA(dialog_, 105, LB_SETCURSEL, 3, 0);
    SendDlgItemMessageA(dialog_, 106, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("MHS"));
    SendDlgItemMessageA(dialog_, 106, CB_SETCURSEL, 0, 0);
    CheckDlgButton(dialog_, 102, BST_CHECKED);
  }
  void TearDown() override { DestroyWindow(dialog_); }
  // A caller that also checks the cursor or attributes passes out and gets a copy of the canvas.
  std::string Paint(int rows, int cols, zel::ui::Canvas* out = nullptr) {
    auto view = zel::ui::ViewOf(dialog_);
    auto layout = zel::ui::LayOutToFit(view, rows, cols);
    zel::ui::Canvas canvas(rows, cols);
    int row, col;
    zel::ui::CentreOn(canvas, layout, &row, &col);
    zel::ui::PaintWindow(canvas, view, layout, row, col, true);
    if (out) *out = canvas;
    return layout.fits ? canvas.Dump() : "does not fit";
  }
  HWND dialog_ = nullptr;
};

TEST_F(CanvasTest, EachControlAsAPersonSeesIt) {
  // The size does not matter, as Paint replaces the whole canvas.
  zel::ui::Canvas canvas(1, 1);
  // Four units a column, eight a row: 164 x 80 units is 41 x 10 cells
  // inside the frame.
  EXPECT_EQ(Paint(12, 43, &canvas),
            "+- Look ----------------------------------+\n"
            "| Name:  [Anna         ]  | b           ^ |\n"
            "|                         | c           | |\n"
            "| Password:  [******   ]  |>d           | |\n"
            "|                                         |\n"
            "| +- Kind -------------+  [MHS         v] |\n"
            "| |(*) One   ( ) Two   |                  |\n"
            "| |                    |                  |\n"
            "| +--------------------+                  |\n"
            "| [ ] Reply               <<OK>>  < Canc >|\n"
            "|                                         |\n"
            "+-----------------------------------------+\n");
  // The focus starts in the first edit, the caret after its text; the
  // marked letter is underlined.
  EXPECT_EQ(canvas.cursorRow, 1);
  // One column for the frame, 32 / 4 = 8 for the edit's place and one for its bracket make 10.
  EXPECT_EQ(canvas.cursorCol, 10);
  // The label starts at 4 / 4 = 1, plus the frame: column 2 is the N marked by & and column 3 the
  // plain a.
  EXPECT_TRUE(canvas.AttrAt(1, 2) & zel::ui::kUnderline);
  EXPECT_FALSE(canvas.AttrAt(1, 3) & zel::ui::kUnderline);
}

// The packed window takes nine rows of the ten. The spare one falls below it, which is the empty
// last line of the picture.
TEST_F(CanvasTest, TooTallIsPackedDownAndTooSmallDoesNotFit) {
  // Ten rows inside do not fit in eight, nor with a blank row kept at each
  // wide gap: packed, the list still keeps its three rows.
  EXPECT_EQ(Paint(10, 43),
            "+- Look ----------------------------------+\n"
            "| Name:  [Anna         ]  | b           ^ |\n"
            "| Password:  [******   ]  | c           | |\n"
            "|                         |>d           | |\n"
            "| +- Kind -------------+  [MHS         v] |\n"
            "| |(*) One   ( ) Two   |                  |\n"
            "| +--------------------+                  |\n"
            "| [ ] Reply               <<OK>>  < Canc >|\n"
            "+-----------------------------------------+\n"
            "\n");
  // Eight rows leave six inside the frame, and the packed dialog needs seven.
  EXPECT_EQ(Paint(8, 43), "does not fit");
  // Height is ample here, but the window needs 41 + 2 = 43 columns.
  EXPECT_EQ(Paint(25, 40), "does not fit");  // nothing narrows a window
}

TEST(WrapText, WordsWrapAndLongWordsAreCut) {
  // "Setup is not" and "complete. If" are exactly 12 characters, so a line may fill the whole
  // width.
  EXPECT_EQ(zel::ui::WrapText("Setup is not complete. If you quit", 12),
            (std::vector<std::string>{"Setup is not", "complete. If", "you quit"}));
  // The rest of a cut word shares its line with the next word when both fit, as "ij x" does, and a
  // line break in the text always starts a new line.
  EXPECT_EQ(zel::ui::WrapText("abcdefghij x\nnext", 4), (std::vector<std::string>{"abcd", "efgh", "ij x", "next"}));
  int mnemonic = 0;
  // A doubled & becomes one plain &. The mark is counted from 0 in the finished text, where C
  // stands at 7, not in the source, where it stands at 9.
  EXPECT_EQ(zel::ui::PlainLabel("Fish && &Chips", &mnemonic), "Fish & Chips");
  EXPECT_EQ(mnemonic, 7);
}

}  // namespace
