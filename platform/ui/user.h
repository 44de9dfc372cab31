// The user's side of dialogs: what a person can do, as calls. Tests make
// them directly; the terminal face makes the same calls from keys. Each
// refuses (FALSE) a control that is missing, hidden or disabled.
//
//   FocusControl     moves the focus to a control that takes it
//   TypeIntoControl  focuses an edit (or an editable combo box), replaces
//                    its text (cut at its limit) and notifies
//   PressButton      focuses a button and clicks it: a check box toggles, a
//                    radio button is checked and the others of its group
//                    are cleared, then BN_CLICKED
//   SelectListItem   selects item `index` of a list box (LBN_SELCHANGE); a
//                    double click also sends LBN_DBLCLK
//   SelectComboItem  selects item `index` of a combo box (CBN_SELCHANGE)
//   SelectTab        selects tab `index` (TCN_SELCHANGING, which may refuse
//                    with TRUE, then TCN_SELCHANGE)
//   PressKey         one key in the window that has the user's attention:
//                    Tab and Shift-Tab follow the tab order (pages included
//                    where they stand); Enter presses the focused push
//                    button, double-clicks a list, closes a dropped combo,
//                    else presses the default button; Esc closes a dropped
//                    combo, else Cancel; Space presses a button or drops a
//                    combo; arrows move in lists, combos, radio groups and
//                    tabs, and the caret in edits, with Home, End,
//                    Backspace and Delete
//   TypeChar         one character: into the focused edit, else the control
//                    whose "&" letter it is (with alt: always that); in a
//                    list or combo without such a control, the first item
//                    that begins with it
#pragma once

#include <string_view>
#include <vector>

#include "platform/ui/window.h"

namespace zel::ui {

enum class Key {
  Tab,
  BackTab,
  Enter,
  Escape,
  Space,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Backspace,
  Delete,
  AltDown,
};

BOOL FocusControl(HWND dialog, int id);
BOOL TypeIntoControl(HWND dialog, int id, std::string_view text);
BOOL PressButton(HWND dialog, int id);
BOOL SelectListItem(HWND dialog, int id, int index, bool doubleClick = false);
BOOL SelectComboItem(HWND dialog, int id, int index);
BOOL SelectTab(HWND dialog, int id, int index);

// window: a top-level dialog; the focus is taken inside it (its first tab
// stop when the focus is elsewhere). FALSE when the key does nothing.
BOOL PressKey(HWND window, Key key);
BOOL TypeChar(HWND window, char c, bool alt = false);
// TypeChar for each character.
BOOL TypeText(HWND window, std::string_view text);

// The controls of a dialog and its visible pages in tab order: the
// controls with WS_TABSTOP (of a radio group only the checked one, else
// its first), each page's controls after the last control above it.
std::vector<HWND> TabOrder(HWND window);

}  // namespace zel::ui
