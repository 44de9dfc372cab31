// Dialogs and their controls without a screen: a small widget model that a
// dialog procedure drives through the platform's calls and that tests (or a
// scripted user) drive from the other side.
//
//   RegisterModuleResources      a library's dialog templates, icons and
//   / UnregisterModuleResources  bitmaps, described in code, by module handle
//   FindDialogTemplate / ModuleHasResource
//   CreateDialogParamA           a dialog from a module's template by id;
//   CreateDialogIndirectParamA   from a template in hand; the procedure gets
//                                WM_INITDIALOG before the call returns
//   EndDialog / IsDialogEnded    records the result and hides the dialog
//   GetDlgItem / GetDlgCtrlID    controls by id
//   SetDlgItemTextA / GetDlgItemTextA / SetWindowTextA / GetWindowTextA /
//   GetWindowTextLengthA         texts (WM_SETTEXT, WM_GETTEXT)
//   SendDlgItemMessageA          edit (EM_*), list box (LB_*), button (BM_*)
//   EnableWindow / IsWindowEnabled / SetFocus / GetFocus / GetParent
//   GetWindowRect / SetWindowPos / MoveWindow / GetDesktopWindow /
//   GetSystemMetrics             geometry in pixels on a 1024 x 768 screen
//   GetDC / ReleaseDC / SelectObject / GetTextExtentPoint32A /
//   GetTextMetricsA              text measured in the control's font, every
//                                character one average width wide
//
// Controls are windows of the classes "Button", "Edit", "ListBox" and
// "Static", children of the dialog; they notify the dialog with WM_COMMAND as
// on the platform (EN_SETFOCUS, EN_KILLFOCUS, EN_CHANGE, LBN_SELCHANGE,
// LBN_DBLCLK, BN_CLICKED). A window not made here (a program's frame) has no
// recorded place until SetWindowPos or MoveWindow gives it one and is taken
// as filling the screen, as a maximised frame does.
//
// The user's side (zel::ui): FocusControl, TypeIntoControl, PressButton and
// SelectListItem act as a person would, refusing disabled controls.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/ui/window.h"

using INT_PTR = std::intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using HDC = void*;
using HFONT = void*;
using HGDIOBJ = void*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;

// The fields of the platform's text metrics that callers here read.
struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
};
using LPTEXTMETRICA = TEXTMETRICA*;

#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))

constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDC_STATIC = -1;

constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_GETTOPINDEX = 0x018E;
constexpr UINT LB_GETHORIZONTALEXTENT = 0x0193;
constexpr UINT LB_SETHORIZONTALEXTENT = 0x0194;
constexpr UINT LB_SETTOPINDEX = 0x0197;
constexpr LRESULT LB_ERR = -1;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WORD BN_CLICKED = 0;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
#define HWND_TOP (static_cast<HWND>(nullptr))

constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

namespace zel::ui {

enum class ControlKind { Button, DefaultButton, CheckBox, Edit, ListBox, Static, Icon };

// One control of a dialog template; positions in dialog units. An icon
// control's text is unused; its icon is `icon`.
struct DialogItemTemplate {
  ControlKind kind;
  int id;
  const char* text;
  short x, y, cx, cy;
  DWORD style = 0;
  WORD icon = 0;
};

// A dialog template as a library holds it; caption nullptr: no title bar.
struct DialogTemplate {
  WORD id;
  const char* caption;
  const char* font;
  WORD pointSize;
  short x, y, cx, cy;
  std::span<const DialogItemTemplate> items;
  DWORD style = WS_VISIBLE;
};

struct ModuleResources {
  std::span<const DialogTemplate> dialogs;
  std::span<const WORD> icons;
  std::span<const WORD> bitmaps;
};

enum class ResourceType { Dialog, Icon, Bitmap };

// A library registers what it holds when it is attached and withdraws it when
// it is detached; the tables must outlive the registration.
void RegisterModuleResources(HINSTANCE module, const ModuleResources& resources);
void UnregisterModuleResources(HINSTANCE module);
const DialogTemplate* FindDialogTemplate(HINSTANCE module, WORD id);
bool ModuleHasResource(HINSTANCE module, ResourceType type, WORD id);

// The template id a dialog was made from (0 for an indirect one without id).
WORD DialogTemplateId(HWND dialog);

// The user's side. Each refuses (FALSE) a missing, hidden or disabled control.
BOOL FocusControl(HWND dialog, int id);
// Focuses the control, replaces its text (cut at its limit) and notifies.
BOOL TypeIntoControl(HWND dialog, int id, std::string_view text);
// Focuses the button, toggles a check box, sends BN_CLICKED to the dialog.
BOOL PressButton(HWND dialog, int id);
// Selects item `index` of a list box (LBN_SELCHANGE); a double click also
// sends LBN_DBLCLK.
BOOL SelectListItem(HWND dialog, int id, int index, bool doubleClick = false);

}  // namespace zel::ui

HWND CreateDialogParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParamA(HINSTANCE module, const zel::ui::DialogTemplate* dialogTemplate, HWND parent,
                                DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL IsDialogEnded(HWND dialog, INT_PTR* result);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND window);

BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
HWND SetFocus(HWND window);
HWND GetFocus();
HWND GetParent(HWND window);

HWND GetDesktopWindow();
int GetSystemMetrics(int index);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size);
BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
