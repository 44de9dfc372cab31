// What a face sees of a window: a copy of its controls and their state,
// taken fresh each time it draws (a face keeps no state of its own).
//
//   ViewOf        a top-level dialog with the controls of its shown pages,
//                 every place in the dialog's own template units
//   TopLevelViews the shown top-level dialogs in creation order, the
//                 windows of the running modal loops last, innermost last
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace zel::ui {

struct ControlView {
  HWND window = nullptr;
  ControlKind kind = ControlKind::Static;
  int id = 0;
  DWORD style = 0;
  RECT units{};  // in the top-level dialog's units
  bool enabled = true;
  bool focused = false;
  std::string text;
  std::vector<std::string> items;  // list, combo, tab
  int current = -1;
  int top = 0;
  int check = 0;
  bool dropped = false;
  DWORD selStart = 0, selEnd = 0;
};

struct WindowView {
  HWND window = nullptr;
  std::string caption;
  bool pixels = false;
  RECT units{};
  std::vector<ControlView> controls;  // template order, pages after their parent's controls
};

WindowView ViewOf(HWND dialog);
std::vector<HWND> TopLevelWindows();

}  // namespace zel::ui
