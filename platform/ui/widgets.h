// The widget model behind dialogs and their controls, shared by the files
// of the dialog engine (not a public header). One recursive lock guards it;
// it is never held while a window or dialog procedure runs.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace zel::ui::detail {

struct Font {
  std::string face;
  int points = 0;
  LONG aveWidth = 0;
  LONG height = 0;
};

struct Item {
  std::string text;
  LPARAM data = 0;
};

struct Control {
  HWND dialog = nullptr;
  ControlKind kind = ControlKind::Static;
  int id = 0;
  std::string text;
  DWORD style = 0;
  bool enabled = true;
  DWORD limit = 0;                 // edits and editable combos
  DWORD selStart = 0, selEnd = 0;  // the caret is at selEnd
  std::vector<Item> items;         // list, combo, tab
  int current = -1;
  int top = 0;
  int extent = 0;
  int check = 0;
  bool dropped = false;  // combo
  RECT place{};          // pixels, from the dialog's top left corner
  RECT units{};          // as the template gave it
  bool pixels = false;   // units are pixels
  const Font* font = nullptr;
  WORD icon = 0;
  HICON hicon = nullptr;
};

struct Dialog {
  HWND parent = nullptr;
  DLGPROC proc = nullptr;
  WORD templateId = 0;
  LANGID language = 0;
  std::string caption;
  const Font* font = nullptr;
  bool child = false;   // a page inside its parent
  bool pixels = false;  // laid out in pixels
  RECT units{};         // the template's size, in its units
  std::vector<HWND> controls;
  std::vector<HWND> children;  // child dialogs, in creation order
  bool ended = false;
  INT_PTR result = 0;
};

std::recursive_mutex& Lock();
std::map<HWND, Control>& Controls();
std::map<HWND, Dialog>& Dialogs();  // by handle: in creation order

Control* FindControl(HWND h);
Dialog* FindDialog(HWND h);
const Font* FontFor(const char* face, int points);
bool KnownFont(const void* p);

// The pixel rectangle of a template rectangle in a dialog's font.
RECT ToPixels(const Font* font, bool pixels, const RECT& units);

// The dialog a control or child dialog belongs to at the top.
HWND RootOf(HWND window);

// The control and its kind when it exists, is visible and enabled.
bool Usable(HWND dialog, int id, HWND* control, ControlKind* kind);

// WM_COMMAND to the control's dialog with the code.
void Notify(HWND control, WORD code);
// WM_NOTIFY to the control's dialog; returns the dialog's answer.
LRESULT NotifyHeader(HWND control, UINT code);

LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer);

// Control classes: registered once, before the first dialog.
void RegisterControlClasses();
LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
const char* ClassOf(ControlKind kind);

// The lines an item list of the control shows at once.
int VisibleItems(const Control& c);
// Scrolls so that the current item shows.
void KeepCurrentVisible(Control& c);

// The edit text a control holds after replacing its selection, cut at its
// limit; notifies EN_CHANGE (CBN_EDITCHANGE in a combo).
void ReplaceSelection(HWND control, std::string_view text);

}  // namespace zel::ui::detail
