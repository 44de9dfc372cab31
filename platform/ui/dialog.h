// Dialogs and their controls: a widget model that a dialog procedure drives
// through the platform's calls and that a user drives from the other side
// (user.h) - a test directly, a person through the terminal face.
//
//   CreateDialogParamA           a dialog from a module's template by id (in
//   CreateDialogIndirectParamA   the thread's order of languages); from a
//                                template in hand; the procedure gets
//                                WM_INITDIALOG before the call returns. A
//                                template with WS_CHILD is a page inside its
//                                parent, placed from the parent's corner
//   DialogBoxParamA /            a modal dialog run until EndDialog (modal.h)
//   DialogBoxIndirectParamA
//   EndDialog / IsDialogEnded    records the result and hides the dialog
//   GetDlgItem / GetDlgCtrlID    controls by id
//   SetDlgItemTextA / GetDlgItemTextA / SetWindowTextA / GetWindowTextA /
//   GetWindowTextLengthA         texts (WM_SETTEXT, WM_GETTEXT)
//   SendDlgItemMessageA          edit (EM_*), list box (LB_*), combo box
//                                (CB_*), button (BM_*), icon (STM_*), tab
//                                control (TCM_*)
//   CheckDlgButton / IsDlgButtonChecked / CheckRadioButton
//   EnableWindow / IsWindowEnabled / SetFocus / GetFocus / GetParent
//   GetWindowRect / SetWindowPos / MoveWindow / MapDialogRect /
//   GetDesktopWindow / GetSystemMetrics
//                                geometry in pixels on a 1024 x 768 screen
//   GetDC / ReleaseDC / SelectObject / GetTextExtentPoint32A /
//   GetTextMetricsA              text measured in the control's font, every
//                                character one average width wide
//
// Controls are windows of the classes "Button" (push buttons, check boxes,
// radio buttons, group boxes), "Edit", "ListBox", "ComboBox", "Static" and
// "SysTabControl32", children of the dialog; they notify the dialog with
// WM_COMMAND as on the platform (EN_SETFOCUS, EN_KILLFOCUS, EN_CHANGE,
// LBN_SELCHANGE, LBN_DBLCLK, CBN_SELCHANGE, CBN_EDITCHANGE, CBN_DROPDOWN,
// CBN_CLOSEUP, BN_CLICKED) and the tab control with WM_NOTIFY
// (TCN_SELCHANGING, TCN_SELCHANGE). Check boxes and radio buttons are
// automatic: a radio button's group runs from a control with WS_GROUP up to
// the next one. A sorted list or combo (LBS_SORT, CBS_SORT) adds each item
// at its place without regard to case. A list keeps its current item in
// view. A window not made here (a program's frame) has no recorded place
// until SetWindowPos or MoveWindow gives it one and is taken as filling the
// screen, as a maximised frame does.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/ui/resources.h"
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

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
using LPNMHDR = NMHDR*;

struct TCITEMA {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))

constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CHILDACTIVATE = 0x0022;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NOTIFY = 0x004E;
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
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LINELENGTH = 0x00C1;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_GETLINE = 0x00C4;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
constexpr UINT EM_GETLIMITTEXT = 0x00D5;
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;

constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_SELECTSTRING = 0x018C;
constexpr UINT LB_GETTOPINDEX = 0x018E;
constexpr UINT LB_FINDSTRING = 0x018F;
constexpr UINT LB_GETHORIZONTALEXTENT = 0x0193;
constexpr UINT LB_SETHORIZONTALEXTENT = 0x0194;
constexpr UINT LB_SETTOPINDEX = 0x0197;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
constexpr LRESULT LB_ERR = -1;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;

constexpr UINT CB_LIMITTEXT = 0x0141;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_SETFOCUS = 3;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_EDITCHANGE = 5;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;

constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr WORD BN_CLICKED = 0;

constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;

constexpr UINT TCM_GETITEMCOUNT = 0x1304;
constexpr UINT TCM_GETITEMA = 0x1305;
constexpr UINT TCM_INSERTITEMA = 0x1307;
constexpr UINT TCM_DELETEALLITEMS = 0x1309;
constexpr UINT TCM_GETCURSEL = 0x130B;
constexpr UINT TCM_SETCURSEL = 0x130C;
constexpr UINT TCIF_TEXT = 0x0001;
constexpr UINT TCIF_PARAM = 0x0008;
constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);
constexpr UINT TCN_SELCHANGING = static_cast<UINT>(-552);

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
#define HWND_TOP (static_cast<HWND>(nullptr))

constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

namespace zel::ui {

enum class ControlKind {
  Button,
  DefaultButton,
  CheckBox,
  Edit,
  ListBox,
  Static,
  Icon,
  RadioButton,
  GroupBox,
  ComboBox,
  Tab,
};

// One control of a dialog template, placed in the template's units. An
// icon control's text is unused; its icon is `icon`.
struct DialogItemTemplate {
  ControlKind kind;
  int id;
  const char* text;
  short x, y, cx, cy;
  DWORD style = 0;
  WORD icon = 0;
};

// A dialog template as a library holds it; caption nullptr: no title bar.
// Its units are dialog units of its font, or pixels for a form laid out in
// pixels. Language 0 is neutral.
struct DialogTemplate {
  WORD id;
  const char* caption;
  const char* font;
  WORD pointSize;
  short x, y, cx, cy;
  std::span<const DialogItemTemplate> items;
  DWORD style = WS_VISIBLE;
  LANGID language = 0;
  bool pixels = false;
};

// The template id a dialog was made from (0 for an indirect one without id).
WORD DialogTemplateId(HWND dialog);

}  // namespace zel::ui

#include "platform/ui/user.h"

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
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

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
BOOL MapDialogRect(HWND dialog, LPRECT rect);

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size);
BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
