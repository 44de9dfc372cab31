// Views of windows for the faces.
#include "platform/ui/view.h"

#include <algorithm>

#include "platform/ui/modal.h"
#include "platform/ui/widgets.h"

namespace zel::ui::detail {
// Copies windows into plain values that stay valid after the lock is released. ViewOf holds the
// lock for the whole walk, while AddControls descends through the visible pages and carries an
// offset that brings nested places into the root's coordinates. TopLevelWindows gives the handles
// in drawing order, with the attention stack last.
RECT ChildPlace(HWND dialog);
}  // namespace zel::ui::detail

namespace zel::ui {
namespace {

using namespace detail;

// Adding half the divisor rounds to the nearest for values from 0 up: 10 / 4 gives 3, 9 / 4 gives
// 2. A divisor of 0 returns the value unchanged.
LONG Nearest(LONG value, LONG divisor) { return divisor > 0 ? (value + divisor / 2) / divisor : value; }

// Pixels of a dialog, back in its own template units.
POINT ToUnits(const Dialog& d, LONG px, LONG py) {
  if (d.pixels) return POINT{px, py};
  // The average width is 4 units and the height 8, so with a width of 6, 30 pixels become 20
  // units.
  return POINT{Nearest(px * 4, d.font->aveWidth), Nearest(py * 8, d.font->height)};
}

void AddControls(HWND dialog, const Dialog& root, POINT offset, HWND focus, WindowView* view) {
  Dialog* d = FindDialog(dialog);
  if (d == nullptr) return;
  // With equal font and unit kind the template numbers are copied exactly; otherwise they are
  // derived from pixels and may be rounded.
  const bool sameUnits = d->font == root.font && d->pixels == root.pixels;
  for (HWND h : d->controls) {
    if (!IsWindowVisible(h)) continue;
    const Control& c = Controls()[h];
    ControlView v;
    v.window = h;
    v.kind = c.kind;
    v.id = c.id;
    v.style = c.style;
    RECT u = c.units;
    if (!sameUnits) {
      POINT a = ToUnits(root, c.place.left, c.place.top), b = ToUnits(root, c.place.right, c.place.bottom);
      u = RECT{a.x, a.y, b.x, b.y};
    }
    v.units = RECT{u.left + offset.x, u.top + offset.y, u.right + offset.x, u.bottom + offset.y};
    v.enabled = c.enabled;
    v.focused = h == focus;
    v.text = c.text;
    for (const auto& item : c.items) v.items.push_back(item.text);
    v.current = c.current;
    v.top = c.top;
    v.check = c.check;
    v.dropped = c.dropped;
    v.selStart = c.selStart;
    v.selEnd = c.selEnd;
    view->controls.push_back(std::move(v));
  }
  for (HWND page : d->children) {
    if (!IsWindowVisible(page)) continue;
    RECT place = ChildPlace(page);
    POINT at = ToUnits(root, place.left, place.top);
    AddControls(page, root, POINT{offset.x + at.x, offset.y + at.y}, focus, view);
  }
}

}  // namespace

WindowView ViewOf(HWND dialog) {
  WindowView view;
  HWND focus = GetFocus();
  std::lock_guard lock(Lock());
  Dialog* d = FindDialog(dialog);
  if (d == nullptr) return view;
  view.window = dialog;
  view.caption = d->caption;
  view.pixels = d->pixels;
  view.units = RECT{0, 0, d->units.right - d->units.left, d->units.bottom - d->units.top};
  AddControls(dialog, *d, POINT{0, 0}, focus, &view);
  return view;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> attention = AttentionStack();
  std::vector<HWND> out;
  {
    std::lock_guard lock(Lock());
    // Windows on the attention stack are left out here because they are appended below in stack
    // order; otherwise they would appear twice.
    for (const auto& [h, d] : Dialogs())
      if (!d.child && IsWindowVisible(h) && std::find(attention.begin(), attention.end(), h) == attention.end())
        out.push_back(h);
  }
  for (HWND h : attention)
    if (IsWindow(h) && IsWindowVisible(h)) out.push_back(h);
  return out;
}

}  // namespace zel::ui
