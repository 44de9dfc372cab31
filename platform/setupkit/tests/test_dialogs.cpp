// A dialog library for the toolkit's tests: dialog 10 with an edit and two
// buttons whose procedure wakes the script on a button; dialog 11 that wakes
// it at once (a status dialog); bitmap 5.
#include <string>

#include "platform/setupkit/dialogs.h"
#include "platform/setupkit/symbols.h"
#include "platform/ui/dialog.h"
#include "platform/win32/module.h"

namespace {

using zel::ui::ControlKind;

// Provides dialogs and a bitmap for the toolkit's tests. Loading the library registers the
// resources; the toolkit then looks up a dialog by number and its procedure by exported name. The
// procedures report through the symbol table, which the tests read after the script has been
// woken.
constexpr zel::ui::DialogItemTemplate kAsk[] = {
    {ControlKind::Edit, 100, "", 4, 4, 100, 12},
    {ControlKind::DefaultButton, IDOK, "OK", 4, 20, 40, 14},
    {ControlKind::Button, IDCANCEL, "Cancel", 50, 20, 40, 14},
};
constexpr zel::ui::DialogItemTemplate kStatus[] = {{ControlKind::Static, IDC_STATIC, "Working...", 4, 4, 100, 8}};
constexpr zel::ui::DialogTemplate kDialogs[] = {
    {10, "Ask", "MS Sans Serif", 8, 0, 0, 120, 40, kAsk},
    {11, nullptr, "MS Sans Serif", 8, 0, 0, 120, 20, kStatus},
};
constexpr WORD kBitmaps[] = {5};

}  // namespace

// The resources are tied to the module handle, so they are withdrawn on unload, before the tables
// they point at disappear with the library.
ZEL_EXPORT BOOL DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) zel::ui::RegisterModuleResources(module, {kDialogs, {}, kBitmaps});
  if (reason == DLL_PROCESS_DETACH) zel::ui::UnregisterModuleResources(module);
  return TRUE;
}

ZEL_EXPORT INT_PTR AskProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      char text[64];
      CbGetSymbolValue("TextIn", text, sizeof text);
      SetDlgItemTextA(dialog, 100, text);
      // Each initialization appends a letter instead of overwriting, so the symbol records the
      // order of new and repeated showings, such as IR.
      FSetSymbolValue("Inits", (zel::setupkit::SymbolValue("Inits") + "I").c_str());
      return TRUE;
    }
    case STF_REINITDIALOG:
      FSetSymbolValue("Inits", (zel::setupkit::SymbolValue("Inits") + "R").c_str());
      return TRUE;
    case WM_COMMAND:
      // Both buttons take the same path, so the typed text is stored on Cancel as well and only
      // DLGEVENT tells them apart.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        char text[64];
        GetDlgItemTextA(dialog, 100, text, sizeof text);
        FSetSymbolValue("TextOut", text);
        FSetSymbolValue("DLGEVENT", LOWORD(wParam) == IDOK ? "OK" : "CANCEL");
        // This comes last because the woken script reads TextOut and DLGEVENT.
        ReactivateSetupScript();
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// Wakes the script during initialization, so the wait ends without a button being pressed.
ZEL_EXPORT INT_PTR StatusProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) ReactivateSetupScript();
  return message == WM_INITDIALOG ? TRUE : FALSE;
}
