// Dialogs from templates: creation, texts, focus, enabling and geometry.
#include "platform/ui/dialog.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/widgets.h"

namespace zel::ui::detail {
namespace {

// The screen has a fixed size, reported by GetSystemMetrics and used as the desktop's rectangle.
constexpr LONG kScreenWidth = 1024;
constexpr LONG kScreenHeight = 768;
// The limit each new control starts with. The control code restores the same value when a limit of
// 0 is set, so the two constants have to agree.
constexpr DWORD kEditMaximum = 0x7FFFFFFE;
constexpr const char* kDialogClass = "#32770";

// A device context here is just a window and a selected font, enough to measure text. Its address
// serves as the HDC.
struct Dc {
  HWND window = nullptr;
  const Font* font = nullptr;
};

std::map<HWND, RECT> g_places;  // dialogs and windows that were given a place
// A list, because HDCs point straight at its elements: adding or removing others must not move
// them, as it would in a vector.
std::list<Dc> g_dcs;
// Guarded by Lock(), like the other tables here. Null means that nothing has the focus.
HWND g_focus = nullptr;
// Its value is not used; its address gives the desktop a handle that differs from those of created
// windows.
int g_desktopTag;
HWND const kDesktop = &g_desktopTag;

// Takes down a dialog's pages and controls and then its records. It runs from WM_DESTROY, after
// the dialog's own procedure has seen that message with its controls still in place.
void ForgetDialog(HWND window) {
  std::vector<HWND> controls, children;
  {
    std::lock_guard lock(Lock());
    Dialog* d = FindDialog(window);
    if (d == nullptr) return;
    // Copies are walked because destroying a page comes back through this function and removes the
    // page from the parent's children, which would upset a loop over the live vector.
    controls = d->controls;
    children = d->children;
  }
  for (HWND child : children)
    if (IsWindow(child)) DestroyWindow(child);
  // The windows go before their Control entries, so ControlProc still knows a control while it is
  // being destroyed.
  for (HWND control : controls) DestroyWindow(control);
  std::lock_guard lock(Lock());
  for (HWND control : controls) {
    if (g_focus == control) g_focus = nullptr;
    Controls().erase(control);
  }
  if (g_focus == window) g_focus = nullptr;
  // Looked up again, since the destroy calls above ran without the lock. The entry must still
  // exist here: it names the parent whose list has to let go of this page.
  if (Dialog* d = FindDialog(window))
    if (Dialog* p = FindDialog(d->parent)) std::erase(p->children, window);
  Dialogs().erase(window);
  g_places.erase(window);
}

// The dialog's procedure gets the message first, and a nonzero answer becomes the result. Zero
// leads to the defaults below. During CreateWindowExA no Dialog is stored yet, so those early
// messages go to DefWindowProcA.
LRESULT DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = nullptr;
  {
    std::lock_guard lock(Lock());
    if (Dialog* d = FindDialog(window)) proc = d->proc;
  }
  // Called without the lock, so the procedure is free to send messages, end the dialog or destroy
  // it. For that reason the Dialog is looked up afresh afterwards.
  INT_PTR handled = proc ? proc(window, message, wParam, lParam) : FALSE;
  // Cleanup happens even if the procedure claims to have handled the message; otherwise the
  // records would outlive the window.
  if (message == WM_DESTROY) {
    ForgetDialog(window);
    return 0;
  }
  if (handled) return handled;
  std::lock_guard lock(Lock());
  Dialog* d = FindDialog(window);
  if (d == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_SETTEXT:
      d->caption = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    case WM_GETTEXT:
      return CopyText(d->caption, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(d->caption.size());
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(d->font);
    // The command is posted and not sent, so it arrives after WM_CLOSE has returned. The dialog
    // stays open until its procedure acts on it.
    case WM_CLOSE:
      // A dialog's close box is its Cancel button.
      PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    default:
      return 0;
  }
}

void RegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DialogProc;
    wc.lpszClassName = kDialogClass;
    RegisterClassA(&wc);
  });
  RegisterControlClasses();
}

// Gives a window's rectangle on the screen by adding up the corners of its parents. The caller
// holds the lock.
RECT PlaceOf(HWND window) {
  if (window == kDesktop) return RECT{0, 0, kScreenWidth, kScreenHeight};
  auto it = g_places.find(window);
  if (it != g_places.end()) {
    RECT r = it->second;
    if (Dialog* d = FindDialog(window); d != nullptr && d->child && d->parent != nullptr) {
      // A page's place is kept from its parent's corner.
      RECT p = PlaceOf(d->parent);
      // With the parent at (100, 50), a page stored as (10, 20)-(110, 70) comes out as (110,
      // 70)-(210, 120). Pages within pages work by the recursion.
      r = RECT{p.left + r.left, p.top + r.top, p.left + r.right, p.top + r.bottom};
    }
    return r;
  }
  if (Control* c = FindControl(window)) {
    // Controls are stored relative to their dialog, so they follow when it moves without being
    // updated.
    RECT d = PlaceOf(c->dialog);
    return RECT{d.left + c->place.left, d.top + c->place.top, d.left + c->place.right, d.top + c->place.bottom};
  }
  // Windows with neither a place nor a Control count as filling the screen.
  return RECT{0, 0, kScreenWidth, kScreenHeight};
}

// Used by SetFocus to refuse labels, icons, group boxes and disabled controls.
bool TakesFocus(const Control& c) {
  return c.enabled && c.kind != ControlKind::Static && c.kind != ControlKind::Icon && c.kind != ControlKind::GroupBox;
}

}  // namespace

// The place of a page inside its parent, in pixels from the parent's corner.
RECT ChildPlace(HWND dialog) {
  std::lock_guard lock(Lock());
  auto it = g_places.find(dialog);
  // An empty rectangle stands for a window without a stored place.
  return it == g_places.end() ? RECT{} : it->second;
}

HWND FocusHolder() {
  std::lock_guard lock(Lock());
  return g_focus;
}

}  // namespace zel::ui::detail

using namespace zel::ui;
using namespace zel::ui::detail;

namespace zel::ui {
WORD DialogTemplateId(HWND dialog) {
  std::lock_guard lock(Lock());
  Dialog* d = FindDialog(dialog);
  // 0 is the answer for a handle that is no dialog.
  return d ? d->templateId : 0;
}
}  // namespace zel::ui

HWND CreateDialogParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(templateName));
  // A resource number travels in the pointer's low 16 bits, so the value 101 is template 101,
  // while a pointer to a name lies above 0xFFFF and is turned away.
  if (reinterpret_cast<ULONG_PTR>(templateName) > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);  // templates are found by number only
    return nullptr;
  }
  const DialogTemplate* t = FindDialogTemplate(module, id);
  if (t == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return CreateDialogIndirectParamA(module, t, parent, proc, param);
}

// Builds the dialog in a fixed order: window, Dialog entry, controls, WM_INITDIALOG, focus,
// display. Each step looks up what the earlier ones stored.
HWND CreateDialogIndirectParamA(HINSTANCE, const DialogTemplate* t, HWND parent, DLGPROC proc, LPARAM param) {
  if (t == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Both conditions are needed for a page. A WS_CHILD template without a parent is treated as a
  // dialog of its own, placed on the screen.
  const bool child = (t->style & WS_CHILD) != 0 && parent != nullptr;
  if (child && FindDialog(parent) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // a page lives in a dialog
    return nullptr;
  }
  RegisterClasses();
  // Created hidden even if the template says visible, so WM_INITDIALOG can fill it in before it is
  // shown at the end. The zero size is no loss, because geometry is kept in g_places.
  HWND window = CreateWindowExA(0, kDialogClass, t->caption, t->style & ~WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) return nullptr;
  const Font* font = FontFor(t->font, t->pointSize);
  {
    std::lock_guard lock(Lock());
    Dialog d;
    d.parent = parent;
    d.proc = proc;
    d.templateId = t->id;
    d.language = t->language;
    d.caption = t->caption ? t->caption : "";
    d.font = font;
    d.child = child;
    d.pixels = t->pixels;
    // Templates give a corner and a size, rectangles hold edges: x 10 with cx 50 becomes 10..60.
    d.units = RECT{t->x, t->y, t->x + t->cx, t->y + t->cy};
    Dialogs()[window] = d;
    RECT r = ToPixels(font, t->pixels, d.units);
    if (child) {
      g_places[window] = r;
      // Makes the parent responsible for the page; ForgetDialog destroys it along with the parent.
      FindDialog(parent)->children.push_back(window);
    } else {
      // Turned into screen coordinates once, here. With the parent at (200, 100), an offset of
      // (10, 20) gives (210, 120), and moving the parent later does not move this dialog.
      RECT origin = PlaceOf(parent ? parent : kDesktop);
      g_places[window] = RECT{origin.left + r.left, origin.top + r.top, origin.left + r.right, origin.top + r.bottom};
    }
  }
  for (const auto& item : t->items) {
    HWND control = CreateWindowExA(0, ClassOf(item.kind), item.text, WS_CHILD | WS_VISIBLE | item.style, 0, 0, 0, 0,
                                   window, nullptr, nullptr, nullptr);
    if (control == nullptr) {
      // Destroying the window runs the WM_DESTROY path, which also removes the controls made so
      // far and the Dialog entry.
      DestroyWindow(window);
      return nullptr;
    }
    ShowWindow(control, SW_SHOW);
    std::lock_guard lock(Lock());
    Control c;
    c.dialog = window;
    c.kind = item.kind;
    c.id = item.id;
    // A combo box starts with empty text whatever its template says. Storing the text directly
    // also means that no EN_CHANGE goes out before WM_INITDIALOG.
    c.text = item.text && item.kind != ControlKind::ComboBox ? item.text : "";
    c.style = item.style;
    c.enabled = (item.style & WS_DISABLED) == 0;
    c.limit = kEditMaximum;
    c.units = RECT{item.x, item.y, item.x + item.cx, item.y + item.cy};
    c.pixels = t->pixels;
    c.place = ToPixels(font, t->pixels, c.units);
    c.font = font;
    c.icon = item.icon;
    Controls()[control] = c;
    // Template order is kept, which decides the control handed to WM_INITDIALOG and which of two
    // equal ids GetDlgItem finds.
    FindDialog(window)->controls.push_back(control);
  }
  HWND first = nullptr;
  {
    std::lock_guard lock(Lock());
    Dialog* d = FindDialog(window);
    if (d != nullptr && !d->controls.empty()) first = d->controls.front();
  }
  // Runs unlocked, since the procedure usually sends messages to its controls. Without a
  // procedure, TRUE requests the default focus.
  INT_PTR focusDefault = proc ? proc(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) : TRUE;
  // The procedure may have destroyed the dialog during WM_INITDIALOG; the handle must not be
  // returned then.
  if (!IsWindow(window)) return nullptr;
  // A page leaves the focus where it is, and a procedure that returned FALSE has chosen for
  // itself.
  if (focusDefault && !child) {
    // The first control in the tab order gets the focus.
    std::vector<HWND> order = TabOrder(window);
    if (!order.empty()) SetFocus(order.front());
  }
  if (t->style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
  return window;
}

// Records the result and hides the dialog but does not destroy it, so IsDialogEnded can still read
// the result until someone calls DestroyWindow.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  {
    std::lock_guard lock(Lock());
    Dialog* d = FindDialog(dialog);
    if (d == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    d->ended = true;
    d->result = result;
  }
  ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

BOOL IsDialogEnded(HWND dialog, INT_PTR* result) {
  std::lock_guard lock(Lock());
  Dialog* d = FindDialog(dialog);
  // A dialog still running and a handle that is no dialog both give FALSE, and *result is then
  // left as it was.
  if (d == nullptr || !d->ended) return FALSE;
  if (result) *result = d->result;
  return TRUE;
}

// Searches the dialog's own controls and not those of its pages. If an id occurs twice, the first
// in template order is returned.
HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard lock(Lock());
  Dialog* d = FindDialog(dialog);
  if (d != nullptr)
    for (HWND h : d->controls)
      if (Controls()[h].id == id) return h;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND control) {
  std::lock_guard lock(Lock());
  Control* c = FindControl(control);
  return c ? c->id : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    // A missing control reads as empty text, so the caller's buffer doesn't keep its old contents.
    if (buffer && size > 0) *buffer = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(control, buffer, size));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  // 0 may be a real answer or a missing control; IsDlgButtonChecked therefore reports a missing
  // button as unchecked.
  return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Compared with TRUE because a drop-down list answers CB_ERR, which is nonzero, when no item has
  // this text.
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) == TRUE ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  *buffer = '\0';
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(
      SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) { return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0)); }

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return FALSE;
  SendMessageA(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  // Tested before the loop, so a missing button leaves the group's marks unchanged.
  if (GetDlgItem(dialog, check) == nullptr) return FALSE;
  // For 10..12 with check 11, buttons 10 and 12 are cleared and 11 is set. Gaps in the ids are
  // skipped.
  for (int id = first; id <= last; ++id)
    if (HWND control = GetDlgItem(dialog, id))
      SendMessageA(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  std::lock_guard lock(Lock());
  Control* c = FindControl(window);
  if (c == nullptr) return FALSE;  // other windows are always enabled here
  // The return value tells the earlier state, not success: TRUE if the control was disabled before
  // the call.
  BOOL wasDisabled = c->enabled ? FALSE : TRUE;
  c->enabled = enable != FALSE;
  // A disabled control can't hold the focus. It is taken away directly here, without a
  // WM_KILLFOCUS.
  if (!c->enabled && g_focus == window) g_focus = nullptr;
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  std::lock_guard lock(Lock());
  if (!IsWindow(window)) return FALSE;
  Control* c = FindControl(window);
  return c == nullptr || c->enabled ? TRUE : FALSE;
}

// Moves the focus and returns the previous holder. Null is allowed and clears it.
HWND SetFocus(HWND window) {
  HWND old = nullptr;
  {
    std::lock_guard lock(Lock());
    if (window != nullptr && !IsWindow(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // Refusal changes nothing and returns the present holder, so the return value alone doesn't
    // show that the focus moved.
    if (Control* c = FindControl(window); c != nullptr && !TakesFocus(*c)) return g_focus;
    old = g_focus;
    if (old == window) return old;
    // Set before the messages go out, so a handler that asks GetFocus during WM_KILLFOCUS already
    // sees the new holder. The messages are sent after the lock is released.
    g_focus = window;
  }
  if (old != nullptr && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window != nullptr) SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard lock(Lock());
  return g_focus;
}

HWND GetParent(HWND window) {
  std::lock_guard lock(Lock());
  // For a control this is its dialog; for a dialog it is the parent given at creation, whether or
  // not it is a page.
  if (Control* c = FindControl(window)) return c->dialog;
  if (Dialog* d = FindDialog(window)) return d->parent;
  return nullptr;
}

HWND GetDesktopWindow() { return kDesktop; }

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      return kScreenWidth;
    case SM_CYSCREEN:
      return kScreenHeight;
    default:
      return 0;
  }
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  // The desktop handle was not made by CreateWindowExA, so it is let through before IsWindow is
  // asked.
  if (rect == nullptr || (window != kDesktop && !IsWindow(window))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(Lock());
  *rect = PlaceOf(window);
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  if (!IsWindow(window) || FindControl(window) != nullptr) {
    // Controls keep their template place; only dialogs and windows move.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(Lock());
  Dialog* d = FindDialog(window);
  const bool child = d != nullptr && d->child;
  // A page is changed in its parent's coordinates. Starting from PlaceOf would add the parent's
  // corner to the stored place whenever the move is skipped.
  RECT r = child ? g_places[window] : PlaceOf(window);
  if (!(flags & SWP_NOMOVE)) {
    // A page moves within its parent; other windows on the screen.
    LONG w = r.right - r.left, h = r.bottom - r.top;
    // A move keeps the size: (10, 20)-(110, 70) moved to (0, 0) becomes (0, 0)-(100, 50).
    r = RECT{x, y, x + w, y + h};
  }
  if (!(flags & SWP_NOSIZE)) {
    // Measured from the corner as it stands after the move step, so that step has to come first.
    r.right = r.left + width;
    r.bottom = r.top + height;
  }
  g_places[window] = r;
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  std::lock_guard lock(Lock());
  Dialog* d = FindDialog(dialog);
  if (d == nullptr || rect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The template was already in pixels, so the rectangle is correct as given.
  if (d->pixels) return TRUE;
  // A horizontal unit is a quarter of the average character width, a vertical one an eighth of the
  // height. With width 6 and height 13, x 40 becomes 60 and y 16 becomes 26. Multiplying first
  // keeps the division from losing more than the final fraction.
  const Font* f = d->font;
  *rect = RECT{rect->left * f->aveWidth / 4, rect->top * f->height / 8, rect->right * f->aveWidth / 4,
               rect->bottom * f->height / 8};
  return TRUE;
}

HDC GetDC(HWND window) {
  std::lock_guard lock(Lock());
  if (window != nullptr && !IsWindow(window)) return nullptr;
  const Font* font = nullptr;
  if (Control* c = FindControl(window)) font = c->font;
  if (Dialog* d = FindDialog(window)) font = d->font;
  // Gives a context for the screen or a plain window a font too, so the measuring functions can
  // use it without a test.
  if (font == nullptr) font = FontFor("System", 10);
  // Each call adds an entry that stays until ReleaseDC gets the same handle, so the calls must be
  // paired.
  g_dcs.push_back(Dc{window, font});
  return &g_dcs.back();
}

int ReleaseDC(HWND, HDC dc) {
  std::lock_guard lock(Lock());
  // The handle is compared with the addresses in the list and not followed, so an unknown or
  // already released one just gives 0.
  for (auto it = g_dcs.begin(); it != g_dcs.end(); ++it)
    if (&*it == dc) {
      g_dcs.erase(it);
      return 1;
    }
  return 0;
}

namespace {
// The caller must hold the lock for as long as it uses the result, since ReleaseDC erases the
// entry.
Dc* FindDc(HDC dc) {
  for (auto& d : g_dcs)
    if (&d == dc) return &d;
  return nullptr;
}
}  // namespace

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard lock(Lock());
  Dc* d = FindDc(dc);
  // Fonts are the one kind of object accepted. Others give null and leave the selected font in
  // place.
  if (d == nullptr || !KnownFont(object)) return nullptr;
  const Font* old = d->font;
  d->font = static_cast<const Font*>(object);
  // Returned so that the caller can select the old font again when it is done.
  return const_cast<Font*>(old);
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size) {
  std::lock_guard lock(Lock());
  Dc* d = FindDc(dc);
  if (d == nullptr || size == nullptr || length < 0 || (text == nullptr && length > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Every character counts as the average width, so the text itself is not read: three characters
  // at width 6 measure 18.
  size->cx = length * d->font->aveWidth;
  size->cy = d->font->height;
  return TRUE;
}

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
  std::lock_guard lock(Lock());
  Dc* d = FindDc(dc);
  if (d == nullptr || metrics == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  metrics->tmHeight = d->font->height;
  metrics->tmAscent = d->font->height * 4 / 5;
  // Taken as the remainder, so ascent and descent add up to the height despite rounding: height 16
  // gives 12 and 4.
  metrics->tmDescent = d->font->height - metrics->tmAscent;
  metrics->tmAveCharWidth = d->font->aveWidth;
  metrics->tmMaxCharWidth = d->font->aveWidth * 2;
  return TRUE;
}
