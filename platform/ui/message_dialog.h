// A message box shown as a dialog of the engine and answered by the face's
// user (the terminal face shows boxes this way).
#pragma once

#include "platform/ui/dialog.h"

namespace zel::ui {

// The button pressed (IDOK...); the box's default answer when no user is
// there to press one.
int ShowMessageDialog(HWND owner, const char* text, const char* caption, UINT type);

}  // namespace zel::ui
