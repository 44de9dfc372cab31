// The widget model's storage and the helpers the engine's files share.
#include "platform/ui/widgets.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

namespace zel::ui::detail {
namespace {

std::deque<Font>& Fonts() {
  static std::deque<Font> fonts;
  return fonts;
}

}  // namespace

std::map<HWND, Control>& Controls() {
  static std::map<HWND, Control> controls;
  return controls;
}

std::map<HWND, Dialog>& Dialogs() {
  static std::map<HWND, Dialog> dialogs;
  return dialogs;
}

std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}

Control* FindControl(HWND h) {
  auto& all = Controls();
  auto it = all.find(h);
  return it == all.end() ? nullptr : &it->second;
}

Dialog* FindDialog(HWND h) {
  auto& all = Dialogs();
  auto it = all.find(h);
  return it == all.end() ? nullptr : &it->second;
}

// Every character is one average width wide: enough for extents and centring.
const Font* FontFor(const char* face, int points) {
  std::lock_guard lock(Lock());
  std::string name = face ? face : "MS Sans Serif";
  if (points <= 0) points = 8;
  for (const auto& f : Fonts())
    if (f.face == name && f.points == points) return &f;
  Font f;
  f.face = name;
  f.points = points;
  f.aveWidth = (points * 6 + 4) / 8;
  f.height = (points * 13 + 4) / 8;
  Fonts().push_back(f);
  return &Fonts().back();
}

bool KnownFont(const void* p) {
  std::lock_guard lock(Lock());
  for (const auto& f : Fonts())
    if (&f == p) return true;
  return false;
}

// Dialog units to pixels with the font's base units (average width / 4,
// height / 8), as the platform lays out a template.
RECT ToPixels(const Font* f, bool pixels, const RECT& u) {
  if (pixels) return u;
  LONG left = u.left * f->aveWidth / 4, top = u.top * f->height / 8;
  return RECT{left, top, left + (u.right - u.left) * f->aveWidth / 4, top + (u.bottom - u.top) * f->height / 8};
}

HWND RootOf(HWND window) {
  std::lock_guard lock(Lock());
  HWND at = window;
  if (Control* c = FindControl(at)) at = c->dialog;
  for (Dialog* d = FindDialog(at); d != nullptr && d->child && d->parent != nullptr; d = FindDialog(at)) at = d->parent;
  return at;
}

bool Usable(HWND dialog, int id, HWND* control, ControlKind* kind) {
  *control = GetDlgItem(dialog, id);
  std::lock_guard lock(Lock());
  Control* c = FindControl(*control);
  // A page that is not shown keeps its controls out of reach.
  Dialog* d = c ? FindDialog(c->dialog) : nullptr;
  bool hiddenPage = d != nullptr && d->child && !IsWindowVisible(c->dialog);
  if (c == nullptr || !c->enabled || !IsWindowVisible(*control) || hiddenPage) {
    SetLastError(c == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED);
    return false;
  }
  *kind = c->kind;
  return true;
}

void Notify(HWND control, WORD code) {
  HWND dialog = nullptr;
  int id = 0;
  {
    std::lock_guard lock(Lock());
    Control* c = FindControl(control);
    if (c == nullptr) return;
    dialog = c->dialog;
    id = c->id;
  }
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

LRESULT NotifyHeader(HWND control, UINT code) {
  NMHDR header{control, 0, code};
  HWND dialog = nullptr;
  {
    std::lock_guard lock(Lock());
    Control* c = FindControl(control);
    if (c == nullptr) return 0;
    dialog = c->dialog;
    header.idFrom = static_cast<UINT_PTR>(c->id);
  }
  return SendMessageA(dialog, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<char*>(buffer);
  if (out == nullptr || size == 0) return 0;
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

int VisibleItems(const Control& c) {
  // One item per line of the font: a line is 8 vertical dialog units, or
  // 16 pixels in a pixel form.
  LONG lines = (c.units.bottom - c.units.top) / (c.pixels ? 16 : 8);
  return std::max<LONG>(1, lines);
}

void KeepCurrentVisible(Control& c) {
  if (c.current < 0) return;
  int rows = VisibleItems(c);
  if (c.current < c.top) c.top = c.current;
  if (c.current >= c.top + rows) c.top = c.current - rows + 1;
}

}  // namespace zel::ui::detail
