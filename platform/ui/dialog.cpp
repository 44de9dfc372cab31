// Dialogs and controls as headless windows with a small widget model.
#include "platform/ui/dialog.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zel::ui {
namespace {

constexpr LONG kScreenWidth = 1024;
constexpr LONG kScreenHeight = 768;
constexpr DWORD kEditMaximum = 0x7FFFFFFE;  // an edit's limit when none is set
constexpr const char* kDialogClass = "#32770";

struct Font {
  std::string face;
  int points = 0;
  LONG aveWidth = 0;
  LONG height = 0;
};

struct Control {
  HWND dialog = nullptr;
  ControlKind kind = ControlKind::Static;
  int id = 0;
  std::string text;
  DWORD style = 0;
  bool enabled = true;
  DWORD limit = kEditMaximum;
  DWORD selStart = 0, selEnd = 0;
  std::vector<std::string> items;
  int current = -1;
  int top = 0;
  int extent = 0;
  int check = 0;
  RECT place{};  // relative to the dialog's top left corner
  const Font* font = nullptr;
  WORD icon = 0;
};

struct Dialog {
  HWND parent = nullptr;
  DLGPROC proc = nullptr;
  WORD templateId = 0;
  std::string caption;
  const Font* font = nullptr;
  std::vector<HWND> controls;
  bool ended = false;
  INT_PTR result = 0;
};

struct Dc {
  HWND window = nullptr;
  const Font* font = nullptr;
};

// One lock for the widget model; never held while a procedure runs.
std::recursive_mutex g_lock;
std::map<HWND, Control> g_controls;
std::map<HWND, Dialog> g_dialogs;
std::map<HWND, RECT> g_places;  // top-level windows that were given a place
std::map<HINSTANCE, ModuleResources> g_resources;
std::deque<Font> g_fonts;
std::list<Dc> g_dcs;
HWND g_focus = nullptr;
int g_desktopTag;
HWND const kDesktop = &g_desktopTag;

// Every character is one average width wide: enough for extents and centring.
const Font* FontFor(const char* face, int points) {
  std::lock_guard lock(g_lock);
  std::string name = face ? face : "MS Sans Serif";
  if (points <= 0) points = 8;
  for (const auto& f : g_fonts)
    if (f.face == name && f.points == points) return &f;
  Font f;
  f.face = name;
  f.points = points;
  f.aveWidth = (points * 6 + 4) / 8;
  f.height = (points * 13 + 4) / 8;
  g_fonts.push_back(f);
  return &g_fonts.back();
}

bool KnownFont(const void* p) {
  for (const auto& f : g_fonts)
    if (&f == p) return true;
  return false;
}

Control* FindControl(HWND h) {
  auto it = g_controls.find(h);
  return it == g_controls.end() ? nullptr : &it->second;
}
Dialog* FindDialog(HWND h) {
  auto it = g_dialogs.find(h);
  return it == g_dialogs.end() ? nullptr : &it->second;
}

const char* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Button:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
      return "Button";
    case ControlKind::Edit:
      return "Edit";
    case ControlKind::ListBox:
      return "ListBox";
    default:
      return "Static";
  }
}

LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<char*>(buffer);
  if (out == nullptr || size == 0) return 0;
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

void Notify(HWND control, WORD code) {
  HWND dialog = nullptr;
  int id = 0;
  {
    std::lock_guard lock(g_lock);
    Control* c = FindControl(control);
    if (c == nullptr) return;
    dialog = c->dialog;
    id = c->id;
  }
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

LRESULT ListMessage(Control& c, UINT message, WPARAM wParam, LPARAM lParam) {
  const int count = static_cast<int>(c.items.size());
  const int index = static_cast<int>(wParam);
  switch (message) {
    case LB_ADDSTRING:
      c.items.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
      return count;
    case LB_RESETCONTENT:
      c.items.clear();
      c.current = -1;
      c.top = 0;
      return 0;
    case LB_SETCURSEL:
      if (index < 0 || index >= count) {
        c.current = -1;
        return LB_ERR;
      }
      c.current = index;
      return index;
    case LB_GETCURSEL:
      return c.current < 0 ? LB_ERR : c.current;
    case LB_GETTEXT:
      if (index < 0 || index >= count) return LB_ERR;
      return CopyText(c.items[index], c.items[index].size() + 1, lParam);
    case LB_GETTEXTLEN:
      if (index < 0 || index >= count) return LB_ERR;
      return static_cast<LRESULT>(c.items[index].size());
    case LB_GETCOUNT:
      return count;
    case LB_GETTOPINDEX:
      return c.top;
    case LB_SETTOPINDEX:
      if (index < 0 || (index >= count && count > 0)) return LB_ERR;
      c.top = index;
      return 0;
    case LB_SETHORIZONTALEXTENT:
      c.extent = index;
      return 0;
    case LB_GETHORIZONTALEXTENT:
      return c.extent;
    default:
      return LB_ERR;
  }
}

LRESULT EditMessage(Control& c, UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD length = static_cast<DWORD>(c.text.size());
  switch (message) {
    case EM_GETSEL:
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = c.selStart;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = c.selEnd;
      return MAKELONG(std::min<DWORD>(c.selStart, 0xFFFF), std::min<DWORD>(c.selEnd, 0xFFFF));
    case EM_SETSEL: {
      auto start = static_cast<LONG>(wParam);
      auto end = static_cast<LONG>(lParam);
      if (start < 0) {  // removes the selection, the caret stays
        c.selStart = c.selEnd;
        return 0;
      }
      DWORD s = std::min<DWORD>(static_cast<DWORD>(start), length);
      DWORD e = end < 0 ? length : std::min<DWORD>(static_cast<DWORD>(end), length);
      c.selStart = std::min(s, e);
      c.selEnd = std::max(s, e);
      return 0;
    }
    case EM_LIMITTEXT:
      c.limit = wParam == 0 ? kEditMaximum : static_cast<DWORD>(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return c.limit;
    default:
      return 0;
  }
}

LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lock(g_lock);
  Control* c = FindControl(window);
  if (c == nullptr) {
    lock.unlock();
    return DefWindowProcA(window, message, wParam, lParam);
  }
  switch (message) {
    case WM_SETTEXT: {
      c->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      c->selStart = c->selEnd = 0;
      bool edit = c->kind == ControlKind::Edit;
      lock.unlock();
      if (edit) Notify(window, EN_CHANGE);
      return TRUE;
    }
    case WM_GETTEXT:
      return CopyText(c->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(c->text.size());
    case WM_SETFONT:
      if (KnownFont(reinterpret_cast<void*>(wParam))) c->font = reinterpret_cast<const Font*>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(c->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      bool edit = c->kind == ControlKind::Edit;
      lock.unlock();
      if (edit) Notify(window, message == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
      return 0;
    }
    case BM_GETCHECK:
      return c->check;
    case BM_SETCHECK:
      c->check = static_cast<int>(wParam);
      return 0;
    default:
      break;
  }
  if (message >= LB_ADDSTRING && message <= 0x01A8 && c->kind == ControlKind::ListBox)
    return ListMessage(*c, message, wParam, lParam);
  if (message >= EM_GETSEL && message <= 0x00DA && c->kind == ControlKind::Edit)
    return EditMessage(*c, message, wParam, lParam);
  lock.unlock();
  return DefWindowProcA(window, message, wParam, lParam);
}

void ForgetDialog(HWND window) {
  std::vector<HWND> controls;
  {
    std::lock_guard lock(g_lock);
    Dialog* d = FindDialog(window);
    if (d == nullptr) return;
    controls = d->controls;
  }
  for (HWND control : controls) DestroyWindow(control);
  std::lock_guard lock(g_lock);
  for (HWND control : controls) {
    if (g_focus == control) g_focus = nullptr;
    g_controls.erase(control);
  }
  if (g_focus == window) g_focus = nullptr;
  g_dialogs.erase(window);
  g_places.erase(window);
}

LRESULT DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = nullptr;
  {
    std::lock_guard lock(g_lock);
    if (Dialog* d = FindDialog(window)) proc = d->proc;
  }
  INT_PTR handled = proc ? proc(window, message, wParam, lParam) : FALSE;
  if (message == WM_DESTROY) {
    ForgetDialog(window);
    return 0;
  }
  if (handled) return handled;
  std::lock_guard lock(g_lock);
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
    for (const char* name : {kDialogClass, "Button", "Edit", "ListBox", "Static"}) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = std::strcmp(name, kDialogClass) == 0 ? &DialogProc : &ControlProc;
      wc.lpszClassName = name;
      RegisterClassA(&wc);
    }
  });
}

// Dialog units to pixels with the font's base units (average width / 4,
// height / 8), as the platform lays out a template.
RECT ToPixels(const Font* f, short x, short y, short cx, short cy) {
  LONG left = x * f->aveWidth / 4, top = y * f->height / 8;
  return RECT{left, top, left + cx * f->aveWidth / 4, top + cy * f->height / 8};
}

RECT PlaceOf(HWND window) {
  if (window == kDesktop) return RECT{0, 0, kScreenWidth, kScreenHeight};
  auto it = g_places.find(window);
  if (it != g_places.end()) return it->second;
  if (Control* c = FindControl(window)) {
    RECT d = PlaceOf(c->dialog);
    return RECT{d.left + c->place.left, d.top + c->place.top, d.left + c->place.right, d.top + c->place.bottom};
  }
  return RECT{0, 0, kScreenWidth, kScreenHeight};
}

bool Usable(HWND dialog, int id, HWND* control, ControlKind* kind) {
  *control = GetDlgItem(dialog, id);
  std::lock_guard lock(g_lock);
  Control* c = FindControl(*control);
  if (c == nullptr || !c->enabled || !IsWindowVisible(*control)) {
    SetLastError(c == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED);
    return false;
  }
  *kind = c->kind;
  return true;
}

}  // namespace

void RegisterModuleResources(HINSTANCE module, const ModuleResources& resources) {
  std::lock_guard lock(g_lock);
  g_resources[module] = resources;
}

void UnregisterModuleResources(HINSTANCE module) {
  std::lock_guard lock(g_lock);
  g_resources.erase(module);
}

const DialogTemplate* FindDialogTemplate(HINSTANCE module, WORD id) {
  std::lock_guard lock(g_lock);
  auto it = g_resources.find(module);
  if (it == g_resources.end()) return nullptr;
  for (const auto& t : it->second.dialogs)
    if (t.id == id) return &t;
  return nullptr;
}

bool ModuleHasResource(HINSTANCE module, ResourceType type, WORD id) {
  if (type == ResourceType::Dialog) return FindDialogTemplate(module, id) != nullptr;
  std::lock_guard lock(g_lock);
  auto it = g_resources.find(module);
  if (it == g_resources.end()) return false;
  auto ids = type == ResourceType::Icon ? it->second.icons : it->second.bitmaps;
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

WORD DialogTemplateId(HWND dialog) {
  std::lock_guard lock(g_lock);
  Dialog* d = FindDialog(dialog);
  return d ? d->templateId : 0;
}

BOOL FocusControl(HWND dialog, int id) {
  HWND control;
  ControlKind kind;
  if (!Usable(dialog, id, &control, &kind) || kind == ControlKind::Static || kind == ControlKind::Icon) return FALSE;
  SetFocus(control);
  return TRUE;
}

BOOL TypeIntoControl(HWND dialog, int id, std::string_view text) {
  HWND control;
  ControlKind kind;
  if (!Usable(dialog, id, &control, &kind) || kind != ControlKind::Edit) return FALSE;
  SetFocus(control);
  std::string typed(text);
  {
    std::lock_guard lock(g_lock);
    if (Control* c = FindControl(control); c && typed.size() > c->limit) typed.resize(c->limit);
  }
  SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
  std::lock_guard lock(g_lock);
  if (Control* c = FindControl(control)) c->selStart = c->selEnd = static_cast<DWORD>(c->text.size());
  return TRUE;
}

BOOL PressButton(HWND dialog, int id) {
  HWND control;
  ControlKind kind;
  if (!Usable(dialog, id, &control, &kind)) return FALSE;
  if (kind != ControlKind::Button && kind != ControlKind::DefaultButton && kind != ControlKind::CheckBox) return FALSE;
  SetFocus(control);
  if (kind == ControlKind::CheckBox) {
    std::lock_guard lock(g_lock);
    if (Control* c = FindControl(control)) c->check = c->check == 0 ? 1 : 0;
  }
  Notify(control, BN_CLICKED);
  return TRUE;
}

BOOL SelectListItem(HWND dialog, int id, int index, bool doubleClick) {
  HWND control;
  ControlKind kind;
  if (!Usable(dialog, id, &control, &kind) || kind != ControlKind::ListBox) return FALSE;
  SetFocus(control);
  if (SendMessageA(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0) == LB_ERR) return FALSE;
  Notify(control, LBN_SELCHANGE);
  if (doubleClick) Notify(control, LBN_DBLCLK);
  return TRUE;
}

}  // namespace zel::ui

using namespace zel::ui;

HWND CreateDialogParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(templateName));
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

HWND CreateDialogIndirectParamA(HINSTANCE, const DialogTemplate* t, HWND parent, DLGPROC proc, LPARAM param) {
  if (t == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RegisterClasses();
  HWND window = CreateWindowExA(0, kDialogClass, t->caption, t->style & ~WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) return nullptr;
  const Font* font = FontFor(t->font, t->pointSize);
  {
    std::lock_guard lock(g_lock);
    Dialog d;
    d.parent = parent;
    d.proc = proc;
    d.templateId = t->id;
    d.caption = t->caption ? t->caption : "";
    d.font = font;
    g_dialogs[window] = d;
    RECT origin = PlaceOf(parent ? parent : kDesktop);
    RECT r = ToPixels(font, t->x, t->y, t->cx, t->cy);
    g_places[window] = RECT{origin.left + r.left, origin.top + r.top, origin.left + r.right, origin.top + r.bottom};
  }
  for (const auto& item : t->items) {
    HWND control = CreateWindowExA(0, ClassOf(item.kind), item.text, WS_CHILD | WS_VISIBLE | item.style, 0, 0, 0, 0,
                                   window, nullptr, nullptr, nullptr);
    if (control == nullptr) {
      DestroyWindow(window);
      return nullptr;
    }
    ShowWindow(control, SW_SHOW);
    std::lock_guard lock(g_lock);
    Control c;
    c.dialog = window;
    c.kind = item.kind;
    c.id = item.id;
    c.text = item.text ? item.text : "";
    c.style = item.style;
    c.enabled = (item.style & WS_DISABLED) == 0;
    c.place = ToPixels(font, item.x, item.y, item.cx, item.cy);
    c.font = font;
    c.icon = item.icon;
    g_controls[control] = c;
    g_dialogs[window].controls.push_back(control);
  }
  HWND first = nullptr;
  {
    std::lock_guard lock(g_lock);
    Dialog* d = FindDialog(window);
    if (d != nullptr && !d->controls.empty()) first = d->controls.front();
  }
  INT_PTR focusDefault = proc ? proc(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) : TRUE;
  if (!IsWindow(window)) return nullptr;
  if (focusDefault) {
    // The first control that takes the focus gets it.
    HWND target = nullptr;
    {
      std::lock_guard lock(g_lock);
      if (Dialog* d = FindDialog(window))
        for (HWND h : d->controls) {
          Control& c = g_controls[h];
          if (c.enabled && c.kind != ControlKind::Static && c.kind != ControlKind::Icon) {
            target = h;
            break;
          }
        }
    }
    if (target) SetFocus(target);
  }
  if (t->style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
  return window;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  {
    std::lock_guard lock(g_lock);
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
  std::lock_guard lock(g_lock);
  Dialog* d = FindDialog(dialog);
  if (d == nullptr || !d->ended) return FALSE;
  if (result) *result = d->result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard lock(g_lock);
  Dialog* d = FindDialog(dialog);
  if (d != nullptr)
    for (HWND h : d->controls)
      if (g_controls[h].id == id) return h;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND control) {
  std::lock_guard lock(g_lock);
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
    if (buffer && size > 0) *buffer = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(control, buffer, size));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  *buffer = '\0';
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) { return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0)); }

BOOL EnableWindow(HWND window, BOOL enable) {
  std::lock_guard lock(g_lock);
  Control* c = FindControl(window);
  if (c == nullptr) return FALSE;  // other windows are always enabled here
  BOOL wasDisabled = c->enabled ? FALSE : TRUE;
  c->enabled = enable != FALSE;
  if (!c->enabled && g_focus == window) g_focus = nullptr;
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  std::lock_guard lock(g_lock);
  if (!IsWindow(window)) return FALSE;
  Control* c = FindControl(window);
  return c == nullptr || c->enabled ? TRUE : FALSE;
}

HWND SetFocus(HWND window) {
  HWND old = nullptr;
  {
    std::lock_guard lock(g_lock);
    if (window != nullptr && !IsWindow(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = g_focus;
    if (old == window) return old;
    g_focus = window;
  }
  if (old != nullptr && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window != nullptr) SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard lock(g_lock);
  return g_focus;
}

HWND GetParent(HWND window) {
  std::lock_guard lock(g_lock);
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
  if (rect == nullptr || (window != kDesktop && !IsWindow(window))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(g_lock);
  *rect = PlaceOf(window);
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  if (!IsWindow(window) || FindControl(window) != nullptr) {
    // Controls keep their template place; only top-level windows move.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(g_lock);
  RECT r = PlaceOf(window);
  if (!(flags & SWP_NOMOVE)) {
    LONG w = r.right - r.left, h = r.bottom - r.top;
    r = RECT{x, y, x + w, y + h};
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + width;
    r.bottom = r.top + height;
  }
  g_places[window] = r;
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER);
}

HDC GetDC(HWND window) {
  std::lock_guard lock(g_lock);
  if (window != nullptr && !IsWindow(window)) return nullptr;
  const Font* font = nullptr;
  if (Control* c = FindControl(window)) font = c->font;
  if (Dialog* d = FindDialog(window)) font = d->font;
  if (font == nullptr) font = FontFor("System", 10);
  g_dcs.push_back(Dc{window, font});
  return &g_dcs.back();
}

int ReleaseDC(HWND, HDC dc) {
  std::lock_guard lock(g_lock);
  for (auto it = g_dcs.begin(); it != g_dcs.end(); ++it)
    if (&*it == dc) {
      g_dcs.erase(it);
      return 1;
    }
  return 0;
}

namespace {
Dc* FindDc(HDC dc) {
  for (auto& d : g_dcs)
    if (&d == dc) return &d;
  return nullptr;
}
}  // namespace

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard lock(g_lock);
  Dc* d = FindDc(dc);
  if (d == nullptr || !KnownFont(object)) return nullptr;
  const Font* old = d->font;
  d->font = static_cast<const Font*>(object);
  return const_cast<Font*>(old);
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size) {
  std::lock_guard lock(g_lock);
  Dc* d = FindDc(dc);
  if (d == nullptr || size == nullptr || length < 0 || (text == nullptr && length > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->cx = length * d->font->aveWidth;
  size->cy = d->font->height;
  return TRUE;
}

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
  std::lock_guard lock(g_lock);
  Dc* d = FindDc(dc);
  if (d == nullptr || metrics == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  metrics->tmHeight = d->font->height;
  metrics->tmAscent = d->font->height * 4 / 5;
  metrics->tmDescent = d->font->height - metrics->tmAscent;
  metrics->tmAveCharWidth = d->font->aveWidth;
  metrics->tmMaxCharWidth = d->font->aveWidth * 2;
  return TRUE;
}
