// The form TForm1 as it was drawn, in pixels: the entry list on the left,
// the entry's fields, its type of address and the actions on the right.
// Places are whole character cells (8 x 16 pixels), so the form fits a
// screen of 80 x 25.
#include "addressbook/zeldaddr_form.h"

namespace zeladdr {
namespace {

using zel::ui::ControlKind;
using zel::ui::DialogItemTemplate;

// One cell is 8 x 16 pixels, so C(35) is 280 and R(20) is 320; the cast keeps the product usable
// where the templates take a short.
constexpr short C(int col) { return static_cast<short>(col * 8); }
constexpr short R(int row) { return static_cast<short>(row * 16); }

// A label is 16 columns wide and ends at column 51, which leaves one blank column before the edits
// at 52; those end at 74, inside the group box that ends at 77.
constexpr short kLabelCol = 35, kEditCol = 52;

// The caption starts empty, so whatever labels 3 to 9 show has to be set at run time.
constexpr DialogItemTemplate Label(int n, int row) {
  return {ControlKind::Static, LabelId(n), "", C(kLabelCol), R(row), C(16), R(1)};
}
constexpr DialogItemTemplate Field(int n, int row) {
  return {ControlKind::Edit, EditId(n), "", C(kEditCol), R(row), C(22), R(1), ES_AUTOHSCROLL};
}
// Buttons 1 to 4 fill the left column and 5 to 8 the right: n = 6 gives column 56 and row 14 + 5 %
// 4 = 15. Button 1 alone carries WS_GROUP, so the group runs on until the next item with that
// style, the "Actions" box.
constexpr DialogItemTemplate Radio(int n, const char* text) {
  return {ControlKind::RadioButton, RadioId(n), text, C(n <= 4 ? 35 : 56),
          R(14 + (n - 1) % 4),      C(19),      R(1), n == 1 ? WS_GROUP : 0u};
}

// Items keep their order on purpose: as in a Win32 template it sets the tab order and the extent
// of the radio group. The numbers are identities, not positions, as label 11 stands between 2 and
// 3.
constexpr DialogItemTemplate kItems[] = {
    {ControlKind::Button, ButtonId(1), "Refresh", C(1), R(0), C(11), R(1)},
    {ControlKind::CheckBox, kCheckBox1, "Show &Reply", C(13), R(0), C(15), R(1)},
    {ControlKind::CheckBox, kCheckBox2, "&Mailbox", C(13), R(1), C(12), R(1)},
    {ControlKind::ListBox, kListBox1, nullptr, C(1), R(2), C(31), R(20), LBS_SORT | LBS_NOTIFY},
    {ControlKind::GroupBox, kGroupBox1, "User", C(33), R(0), C(44), R(13)},
    {ControlKind::Static, LabelId(1), "Alias", C(kLabelCol), R(1), C(16), R(1)},
    Field(1, 1),
    {ControlKind::Static, LabelId(2), "Mailbox", C(kLabelCol), R(2), C(16), R(1)},
    Field(2, 2),
    {ControlKind::Static, LabelId(11), "Network/PO", C(kLabelCol), R(3), C(16), R(1)},
    {ControlKind::ComboBox, kComboBox1, nullptr, C(kEditCol), R(3), C(22), R(6), CBS_DROPDOWN | CBS_SORT},
    Label(3, 4),
    Field(3, 4),
    Label(4, 5),
    Field(4, 5),
    Label(5, 6),
    Field(5, 6),
    Label(6, 7),
    Field(6, 7),
    Label(7, 8),
    Field(7, 8),
    Label(8, 9),
    Field(8, 9),
    Label(9, 10),
    Field(9, 10),
    {ControlKind::Static, LabelId(10), "Record #:", C(kLabelCol), R(11), C(30), R(1)},
    {ControlKind::GroupBox, kRadioGroup1, "Type of Address", C(33), R(13), C(44), R(6)},
    Radio(1, "MCI Singel"),
    Radio(2, "MCI REMS"),
    Radio(3, "MCI Fax"),
    Radio(4, "MCI Telex"),
    Radio(5, "MCI X.400"),
    Radio(6, "MCI PDS"),
    Radio(7, "Internet"),
    Radio(8, "ZEL Address"),
    {ControlKind::GroupBox, kGroupBox2, "Actions", C(33), R(19), C(44), R(3), WS_GROUP},
    {ControlKind::Button, ButtonId(2), "&New", C(35), R(20), C(7), R(1)},
    {ControlKind::Button, ButtonId(3), "&Delete", C(43), R(20), C(10), R(1)},
    {ControlKind::Button, ButtonId(4), "&Save", C(54), R(20), C(8), R(1)},
    {ControlKind::Button, ButtonId(6), "&Update MS", C(63), R(20), C(13), R(1)},
    {ControlKind::Button, ButtonId(5), "Clear", C(1), R(21), C(9), R(1)},
};

// The three group boxes on the right take 13 + 6 + 3 rows, which is exactly the form's height of
// 22.
constexpr zel::ui::DialogTemplate kForm{0,     kFormCaption, "MS Sans Serif", 8,          0, 0,
                                        C(78), R(22),        kItems,          WS_VISIBLE, 0, true};

}  // namespace

const zel::ui::DialogTemplate& FormTemplate() { return kForm; }

}  // namespace zeladdr
