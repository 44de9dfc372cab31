// Shared steps of the setup dialog procedures.
#include "setupapi/dialogs/dialog_common.h"

#include <vector>

#include "platform/setupkit/dialogs.h"
#include "platform/ui/message_box.h"
#include "setupapi/dialogs/dialog_ids.h"

namespace zel::setup {

// Gives the dialog procedures their common ways to measure, read controls and answer the setup
// script. A button's answer is written to DLGEVENT first and the script reactivated after, so that
// it finds the event in place. When WriteSymbol is refused, the parent frame is destroyed and the
// script is not resumed.
const char* DialogEventName(int id) {
  switch (id) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "CANCEL";
    case IDC_CONTINUE:
      return "CONTINUE";
    case IDC_BACK:
      return "BACK";
    case IDC_EXIT:
      return "EXIT";
    case IDC_HELP:
      return "WINHELP";
    case IDC_REMOVE:
      return "REMOVE";
    default:
      return "NULL";
  }
}

void CenterDialog(HWND dialog, double horizontal, double vertical) {
  HWND parent = GetParent(dialog);
  RECT outer, own;
  if (!GetWindowRect(parent ? parent : GetDesktopWindow(), &outer) || !GetWindowRect(dialog, &own)) return;
  LONG width = own.right - own.left, height = own.bottom - own.top;
  // The fraction applies to the room left over: an 800-wide parent and a 400-wide dialog at 0.5
  // give an offset of 200. A dialog wider than its parent gets a negative offset.
  int x = outer.left + static_cast<int>((outer.right - outer.left - width) * horizontal);
  int y = outer.top + static_cast<int>((outer.bottom - outer.top - height) * vertical);
  SetWindowPos(dialog, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}

std::string ReadSymbol(const char* symbol) {
  char buffer[kSymbolBuffer];
  CbGetSymbolValue(symbol, buffer, kSymbolBuffer);
  return buffer;
}

bool WriteSymbol(HWND dialog, const char* symbol, const std::string& value) {
  if (FSetSymbolValue(symbol, value.c_str())) return true;
  DestroyWindow(GetParent(dialog));
  return false;
}

INT_PTR AnswerEvent(HWND dialog, int id) {
  if (!WriteSymbol(dialog, kDlgEvent, DialogEventName(id))) return TRUE;
  ReactivateSetupScript();
  return FALSE;
}

INT_PTR AnswerHelp(HWND dialog) {
  std::string key = ReadSymbol(kHelpKey);
  WinHelp(dialog, kHelpFile, HELP_KEY, reinterpret_cast<ULONG_PTR>(key.c_str()));
  return TRUE;
}

INT_PTR AnswerReactivate(HWND dialog) {
  if (!WriteSymbol(dialog, kDlgEvent, "REACTIVATE")) return TRUE;
  ReactivateSetupScript();
  return TRUE;
}

int ListTextWidth(HWND list, const std::string& text) {
  HDC dc = GetDC(list);
  if (dc == nullptr) return 0;
  auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0));
  // Without a font from the list, the DC's own is measured. A font selected here must be swapped
  // back before the DC is released.
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  TEXTMETRICA metrics{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  GetTextMetricsA(dc, &metrics);
  if (old) SelectObject(dc, old);
  ReleaseDC(list, dc);
  return size.cx + metrics.tmAveCharWidth;
}

std::string ControlText(HWND dialog, int id, int size) {
  // Needs a size of at least 1. The buffer starts zeroed, so it reads as an empty string if
  // nothing is written.
  std::vector<char> buffer(static_cast<size_t>(size));
  GetDlgItemTextA(dialog, id, buffer.data(), size);
  return buffer.data();
}

}  // namespace zel::setup
