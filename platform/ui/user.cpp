// The user's side of dialogs: focus, typing, pressing, selecting, keys.
#include "platform/ui/user.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/widgets.h"
#include "platform/win32/registry_text.h"

namespace zel::ui::detail {
// Turns what a person does into changes of the control records and the messages a dialog gets for
// them. PressKey and TypeChar climb to the top-level dialog, let Focused take a snapshot of the
// control with the focus, and branch on its kind to the caret, list, radio or tab helpers. The
// control and dialog maps are shared state behind one recursive lock. The press and select calls
// release that lock before they notify the dialog, whose handlers may change or destroy controls,
// so handles are kept across such calls and records are looked up again.
RECT ChildPlace(HWND dialog);
}  // namespace zel::ui::detail

namespace zel::ui {
namespace {

using namespace detail;

// What a key acts on: a snapshot of the focused control.
struct Target {
  HWND control = nullptr;
  HWND dialog = nullptr;
  ControlKind kind = ControlKind::Static;
  int id = 0;
  DWORD style = 0;
  int count = 0;
  int current = -1;
  int visible = 1;
  bool dropped = false;
  DWORD caret = 0;
  DWORD selStart = 0;
  DWORD length = 0;
};

bool Shown(HWND window) { return IsWindowVisible(window) != FALSE; }

// The low two style bits hold the combo type; a drop-down list is the one type without a field to
// type in.
bool IsEditable(const Control& c) {
  if (c.kind == ControlKind::Edit) return (c.style & ES_READONLY) == 0;
  return c.kind == ControlKind::ComboBox && (c.style & 0x3) != CBS_DROPDOWNLIST;
}

// Takes the lock itself, so callers need not hold it. A control that no longer exists counts as
// not editable.
bool Editable(HWND control) {
  std::lock_guard lock(Lock());
  Control* c = FindControl(control);
  return c != nullptr && IsEditable(*c);
}

// The first and one-past-last index of the group of controls[i].
std::pair<size_t, size_t> GroupRange(const std::vector<HWND>& controls, size_t i) {
  // WS_GROUP marks the first control of a group. With it on controls 2 and 5, index 3 walks back
  // to 2 and forward to 5, giving {2, 5}. Each handle must have a record, since operator[] would
  // add an empty one.
  size_t first = i;
  while (first > 0 && !(Controls()[controls[first]].style & WS_GROUP)) --first;
  // Starts past i so that a WS_GROUP on controls[i] itself does not end its own group.
  size_t last = i + 1;
  while (last < controls.size() && !(Controls()[controls[last]].style & WS_GROUP)) ++last;
  return {first, last};
}

// The tab stops of one dialog, without its pages. Called with the lock.
std::vector<HWND> DialogStops(const Dialog& d) {
  // A dialog in which no control has WS_TABSTOP would have no keyboard path, so there every
  // control that passes the filter below counts as a stop.
  bool anyStop = false;
  for (HWND h : d.controls)
    if (Controls()[h].style & WS_TABSTOP) anyStop = true;
  std::vector<HWND> out;
  for (size_t i = 0; i < d.controls.size(); ++i) {
    HWND h = d.controls[i];
    const Control& c = Controls()[h];
    if (!c.enabled || !Shown(h) || c.kind == ControlKind::Static || c.kind == ControlKind::Icon ||
        c.kind == ControlKind::GroupBox)
      continue;
    if (c.kind == ControlKind::RadioButton) {
      // A radio group is one stop: its checked button, else its first.
      auto [first, last] = GroupRange(d.controls, i);
      bool groupStop = !anyStop;
      HWND checked = nullptr, firstRadio = nullptr;
      for (size_t j = first; j < last; ++j) {
        const Control& r = Controls()[d.controls[j]];
        if (r.kind != ControlKind::RadioButton || !r.enabled) continue;
        // The style on one enabled button is enough to make the whole group a stop, even if the
        // button finally chosen lacks it.
        if (r.style & WS_TABSTOP) groupStop = true;
        if (firstRadio == nullptr) firstRadio = d.controls[j];
        if (r.check && checked == nullptr) checked = d.controls[j];
      }
      // The loop reaches this for each button of the group, but only the chosen one matches, so
      // the group is listed once. With A, B, C and B checked, A and C are passed over.
      if (groupStop && h == (checked ? checked : firstRadio)) out.push_back(h);
      continue;
    }
    if (!anyStop || (c.style & WS_TABSTOP)) out.push_back(h);
  }
  return out;
}

// Calls itself for nested pages and needs the lock held by the caller, as TabOrder does.
std::vector<HWND> OrderOf(HWND dialog) {
  Dialog* d = FindDialog(dialog);
  if (d == nullptr) return {};
  std::vector<HWND> out = DialogStops(*d);
  for (HWND page : d->children) {
    if (!Shown(page)) continue;
    std::vector<HWND> inner = OrderOf(page);
    // The page's stops go after the last control above the page.
    LONG top = ChildPlace(page).top;
    // Ends one past the last of the dialog's own stops whose top is above the page. Stops with
    // tops 10, 40 and 200 and a page at 100 give 2, so the page goes between 40 and 200. Stops
    // already inserted from another page belong to a different dialog and are not compared.
    size_t at = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      Control* c = FindControl(out[i]);
      if (c != nullptr && c->dialog == dialog && c->place.top < top) at = i + 1;
    }
    out.insert(out.begin() + static_cast<long>(at), inner.begin(), inner.end());
  }
  return out;
}

// Every shown control of a dialog and its shown pages, in template order.
void AllShown(HWND dialog, std::vector<HWND>* out) {
  Dialog* d = FindDialog(dialog);
  if (d == nullptr) return;
  for (HWND h : d->controls)
    if (Shown(h)) out->push_back(h);
  for (HWND page : d->children)
    if (Shown(page)) AllShown(page, out);
}

bool Within(HWND control, HWND root) { return control != nullptr && RootOf(control) == root; }

// The focused control of the window, focusing its first stop when the
// focus is elsewhere.
bool Focused(HWND window, Target* t) {
  HWND root = RootOf(window);
  HWND focus = GetFocus();
  // The focus may also be on a window without a control record, such as the dialog itself; that
  // counts as elsewhere.
  if (!Within(focus, root) || FindControl(focus) == nullptr) {
    std::vector<HWND> order = TabOrder(root);
    if (order.empty()) return false;
    SetFocus(order.front());
    focus = order.front();
  }
  // The record is looked up only now because SetFocus can run handlers that change it. The
  // snapshot therefore shows the state after the focus has moved.
  std::lock_guard lock(Lock());
  Control* c = FindControl(focus);
  if (c == nullptr) return false;
  t->control = focus;
  t->dialog = c->dialog;
  t->kind = c->kind;
  t->id = c->id;
  t->style = c->style;
  t->count = static_cast<int>(c->items.size());
  t->current = c->current;
  // A combo box pages by one line less than its height holds, but at least 1: a box 48 units high
  // has 6 lines and moves 5 items.
  t->visible = c->kind == ControlKind::ComboBox ? std::max(1, VisibleItems(*c) - 1) : VisibleItems(*c);
  t->dropped = c->dropped;
  // The end of the selection serves as the caret; equal ends mean a bare caret with nothing
  // selected.
  t->caret = c->selEnd;
  t->selStart = c->selStart;
  t->length = static_cast<DWORD>(c->text.size());
  return true;
}

// Moves the focus, selecting an edit's whole text first as the dialog
// manager does, so that the edit's own EN_SETFOCUS handling has the last word.
void MoveFocus(HWND control) {
  Control* c = nullptr;
  {
    std::lock_guard lock(Lock());
    c = FindControl(control);
    if (c != nullptr && c->kind == ControlKind::Edit) {
      c->selStart = 0;
      c->selEnd = static_cast<DWORD>(c->text.size());
    }
  }
  SetFocus(control);
}

BOOL Step(HWND root, HWND from, int direction) {
  std::vector<HWND> order = TabOrder(root);
  if (order.empty()) return FALSE;
  auto it = std::find(order.begin(), order.end(), from);
  // When `from` is not a stop, these starting values make a forward step land on the first stop
  // and a backward step on the last.
  long at = it == order.end() ? (direction > 0 ? -1 : 0) : it - order.begin();
  long n = static_cast<long>(order.size());
  // The remainder of a negative number is negative in C++, so n is added before the second one:
  // from 0 back among 4 stops gives -1, then 3.
  MoveFocus(order[static_cast<size_t>(((at + direction) % n + n) % n)]);
  return TRUE;
}

std::string Fold(std::string_view s) { return zel::win32::text::UpperCp1252(s); }

// The letter after a single '&' in a control's text, folded; 0 for none.
char Mnemonic(const std::string& text) {
  // Stopping one short of the end keeps text[i + 1] valid and ignores a trailing '&'.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    // Both characters of a "&&" pair are passed over, or the second would claim the next letter.
    // "Save && &Quit" gives 'Q'.
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return Fold(std::string(1, text[i + 1]))[0];
  }
  return 0;
}

BOOL Mnemonics(HWND root, char c) {
  char key = Fold(std::string(1, c))[0];
  // Handles are collected first and each record is read again in the loop, so a control that is
  // gone by then is just passed over.
  std::vector<HWND> shown;
  {
    std::lock_guard lock(Lock());
    AllShown(root, &shown);
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    HWND h = shown[i];
    ControlKind kind;
    int id;
    HWND dialog;
    bool enabled;
    {
      std::lock_guard lock(Lock());
      Control* ctl = FindControl(h);
      if (ctl == nullptr || Mnemonic(ctl->text) != key) continue;
      kind = ctl->kind;
      id = ctl->id;
      dialog = ctl->dialog;
      enabled = ctl->enabled;
    }
    // A disabled match does not end the search; a later control with the same letter can still
    // take it.
    if (!enabled) continue;
    if (kind == ControlKind::Static || kind == ControlKind::GroupBox) {
      // A label leads to the control after it.
      for (size_t j = i + 1; j < shown.size(); ++j) {
        std::lock_guard lock(Lock());
        Control* next = FindControl(shown[j]);
        // A label does not lead out of its own dialog: the search ends where the controls of
        // another page begin.
        if (next == nullptr || next->dialog != dialog) break;
        if (!next->enabled || next->kind == ControlKind::Static || next->kind == ControlKind::Icon ||
            next->kind == ControlKind::GroupBox)
          continue;
        MoveFocus(shown[j]);
        return TRUE;
      }
      continue;
    }
    // Buttons are clicked at once, other controls only get the focus. The id is looked up in the
    // control's own dialog, which may be a page and not the root.
    if (kind == ControlKind::Button || kind == ControlKind::DefaultButton || kind == ControlKind::CheckBox ||
        kind == ControlKind::RadioButton)
      return PressButton(dialog, id);
    MoveFocus(h);
    return TRUE;
  }
  return FALSE;
}

BOOL PressDefault(HWND root) {
  std::vector<HWND> shown;
  {
    std::lock_guard lock(Lock());
    AllShown(root, &shown);
  }
  for (HWND h : shown) {
    int id;
    HWND dialog;
    {
      std::lock_guard lock(Lock());
      Control* c = FindControl(h);
      if (c == nullptr || c->kind != ControlKind::DefaultButton) continue;
      // A disabled default button stops Enter altogether; the IDOK below is sent only when no
      // default button is shown.
      if (!c->enabled) return FALSE;
      id = c->id;
      dialog = c->dialog;
    }
    return PressButton(dialog, id);
  }
  SendMessageA(root, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return TRUE;
}

BOOL Cancel(HWND root) {
  // Looks only in the root, not in its pages. If the button exists but is hidden or disabled,
  // PressButton refuses and no IDCANCEL is sent.
  HWND cancel = GetDlgItem(root, IDCANCEL);
  if (cancel != nullptr) return PressButton(root, IDCANCEL);
  SendMessageA(root, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  return TRUE;
}

// The selection of an edit or of a combo box's edit field.
void SetCaret(HWND control, DWORD start, DWORD end) {
  // The positions are stored without a range check, so callers must keep them within the text.
  std::lock_guard lock(Lock());
  if (Control* c = FindControl(control)) {
    c->selStart = start;
    c->selEnd = end;
  }
}

// Returns TRUE for a caret key even at the edge of the text, and moves the caret in read-only
// edits too; only deleting asks for an editable control.
BOOL EditKey(const Target& t, Key key) {
  DWORD caret = t.caret;
  switch (key) {
    case Key::Left:
      // With a selection, Left and Right collapse it to its start or end instead of moving by one:
      // 2..5 becomes 2 or 5. A bare caret at 5 moves to 4.
      caret = t.selStart != t.caret ? t.selStart : (caret > 0 ? caret - 1 : 0);
      break;
    case Key::Right:
      caret = t.selStart != t.caret ? t.caret : std::min(caret + 1, t.length);
      break;
    case Key::Home:
      caret = 0;
      break;
    case Key::End:
      caret = t.length;
      break;
    case Key::Backspace:
    case Key::Delete:
      if (!Editable(t.control)) return FALSE;
      // With nothing selected, the character to remove is selected first, so one ReplaceSelection
      // serves both cases: Backspace at 3 selects 2..3, Delete selects 3..4.
      if (t.selStart == t.caret) {
        if (key == Key::Backspace && t.caret == 0) return FALSE;
        if (key == Key::Delete && t.caret == t.length) return FALSE;
        if (key == Key::Backspace)
          SetCaret(t.control, t.caret - 1, t.caret);
        else
          SetCaret(t.control, t.caret, t.caret + 1);
      }
      ReplaceSelection(t.control, "");
      return TRUE;
    default:
      return FALSE;
  }
  SetCaret(t.control, caret, caret);
  return TRUE;
}

// Needs at least one item, since the limit count - 1 would otherwise be -1. Returning the current
// index means the key moves nothing.
int Moved(const Target& t, Key key) {
  int at = t.current;
  switch (key) {
    case Key::Up:
      return at < 0 ? 0 : std::max(0, at - 1);
    case Key::Down:
      return at < 0 ? 0 : std::min(t.count - 1, at + 1);
    case Key::PageUp:
      return std::max(0, at - t.visible);
    case Key::PageDown:
      // No selection counts as item 0. With 10 items and a page of 5, item 3 goes to 8 and item 7
      // stops at 9.
      return std::min(t.count - 1, (at < 0 ? 0 : at) + t.visible);
    case Key::Home:
      return 0;
    case Key::End:
      return t.count - 1;
    default:
      return at;
  }
}

BOOL RadioKey(const Target& t, Key key) {
  int direction = key == Key::Up || key == Key::Left ? -1 : key == Key::Down || key == Key::Right ? 1 : 0;
  if (direction == 0) return FALSE;
  int next = 0;
  {
    std::lock_guard lock(Lock());
    Dialog* d = FindDialog(t.dialog);
    if (d == nullptr) return FALSE;
    auto it = std::find(d->controls.begin(), d->controls.end(), t.control);
    if (it == d->controls.end()) return FALSE;
    auto [first, last] = GroupRange(d->controls, static_cast<size_t>(it - d->controls.begin()));
    std::vector<HWND> radios;
    for (size_t j = first; j < last; ++j) {
      const Control& r = Controls()[d->controls[j]];
      if (r.kind == ControlKind::RadioButton && r.enabled) radios.push_back(d->controls[j]);
    }
    // Positions count only the enabled buttons, so arrows jump over disabled ones and wrap: Up on
    // the first of three gives (0 - 1 + 3) % 3 = 2.
    auto at = std::find(radios.begin(), radios.end(), t.control) - radios.begin();
    long n = static_cast<long>(radios.size());
    if (n < 2) return FALSE;
    next = Controls()[radios[static_cast<size_t>(((at + direction) % n + n) % n)]].id;
  }
  // Moving to a radio button also checks it and sends BN_CLICKED. The press comes after the lock
  // is released.
  return PressButton(t.dialog, next);
}

}  // namespace

std::vector<HWND> TabOrder(HWND window) {
  std::lock_guard lock(Lock());
  return OrderOf(RootOf(window));
}

BOOL FocusControl(HWND dialog, int id) {
  HWND control;
  ControlKind kind;
  // Usable must come first, because it fills in `kind` for the tests after it.
  if (!Usable(dialog, id, &control, &kind) || kind == ControlKind::Static || kind == ControlKind::Icon ||
      kind == ControlKind::GroupBox)
    return FALSE;
  SetFocus(control);
  return TRUE;
}

BOOL TypeIntoControl(HWND dialog, int id, std::string_view text) {
  HWND control;
  ControlKind kind;
  if (!Usable(dialog, id, &control, &kind)) return FALSE;
  if (!Editable(control)) return FALSE;
  // Focus moves before the text is selected, so a focus handler that changes the selection cannot
  // keep part of the old text from being replaced.
  SetFocus(control);
  {
    std::lock_guard lock(Lock());
    if (Control* c = FindControl(control)) {
      c->selStart = 0;
      c->selEnd = static_cast<DWORD>(c->text.size());
    }
  }
  ReplaceSelection(control, text);
  std::lock_guard lock(Lock());
  // The notifications may have changed the text or removed the control, so the record is found
  // again and the caret goes to the end of whatever text is there now.
  if (Control* c = FindControl(control)) c->selStart = c->selEnd = static_cast<DWORD>(c->text.size());
  return TRUE;
}

BOOL PressButton(HWND dialog, int id) {
  HWND control;
  ControlKind kind;
  if (!Usable(dialog, id, &control, &kind)) return FALSE;
  if (kind != ControlKind::Button && kind != ControlKind::DefaultButton && kind != ControlKind::CheckBox &&
      kind != ControlKind::RadioButton)
    return FALSE;
  SetFocus(control);
  {
    std::lock_guard lock(Lock());
    Control* c = FindControl(control);
    // Any nonzero state clears to 0, so a check box in a third state becomes unchecked.
    if (c != nullptr && kind == ControlKind::CheckBox) c->check = c->check == 0 ? 1 : 0;
    if (c != nullptr && kind == ControlKind::RadioButton) {
      Dialog* d = FindDialog(c->dialog);
      auto it = std::find(d->controls.begin(), d->controls.end(), control);
      auto [first, last] = GroupRange(d->controls, static_cast<size_t>(it - d->controls.begin()));
      for (size_t j = first; j < last; ++j) {
        Control& r = Controls()[d->controls[j]];
        // Disabled buttons of the group are cleared as well, which leaves the pressed one as the
        // only checked button.
        if (r.kind == ControlKind::RadioButton) r.check = d->controls[j] == control ? 1 : 0;
      }
    }
  }
  // Sent after the new check state is stored, so the handler reads the state that the click
  // produced.
  Notify(control, BN_CLICKED);
  return TRUE;
}

BOOL SelectListItem(HWND dialog, int id, int index, bool doubleClick) {
  HWND control;
  ControlKind kind;
  if (!Usable(dialog, id, &control, &kind) || kind != ControlKind::ListBox) return FALSE;
  SetFocus(control);
  // Setting the selection by message does not notify the dialog, so the notifications a click
  // would cause are sent here, and only after success.
  if (SendMessageA(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0) == LB_ERR) return FALSE;
  Notify(control, LBN_SELCHANGE);
  if (doubleClick) Notify(control, LBN_DBLCLK);
  return TRUE;
}

BOOL SelectComboItem(HWND dialog, int id, int index) {
  HWND control;
  ControlKind kind;
  if (!Usable(dialog, id, &control, &kind) || kind != ControlKind::ComboBox) return FALSE;
  SetFocus(control);
  if (SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR) return FALSE;
  {
    std::lock_guard lock(Lock());
    // The caret is put at the end of the text before the dialog hears of the change.
    if (Control* c = FindControl(control)) c->selStart = c->selEnd = static_cast<DWORD>(c->text.size());
  }
  Notify(control, CBN_SELCHANGE);
  return TRUE;
}

BOOL SelectTab(HWND dialog, int id, int index) {
  HWND control;
  ControlKind kind;
  if (!Usable(dialog, id, &control, &kind) || kind != ControlKind::Tab) return FALSE;
  int count = static_cast<int>(SendMessageA(control, TCM_GETITEMCOUNT, 0, 0));
  if (index < 0 || index >= count) return FALSE;
  SetFocus(control);
  // Choosing the current tab succeeds without any notification.
  if (SendMessageA(control, TCM_GETCURSEL, 0, 0) == index) return TRUE;
  // The dialog may keep the current tab (a page that does not let go).
  if (NotifyHeader(control, TCN_SELCHANGING) != 0) return FALSE;
  SendMessageA(control, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  NotifyHeader(control, TCN_SELCHANGE);
  return TRUE;
}

BOOL PressKey(HWND window, Key key) {
  HWND root = RootOf(window);
  Target t;
  // Without a tab stop there is nothing to act on, yet Escape and Enter still reach the dialog as
  // cancel and default.
  if (!Focused(root, &t)) {
    if (key == Key::Escape) return Cancel(root);
    if (key == Key::Enter) return PressDefault(root);
    return FALSE;
  }
  const bool combo = t.kind == ControlKind::ComboBox;
  switch (key) {
    case Key::Tab:
    case Key::BackTab:
      if (combo && t.dropped) SendMessageA(t.control, CB_SHOWDROPDOWN, FALSE, 0);
      return Step(root, t.control, key == Key::Tab ? 1 : -1);
    case Key::Enter:
      // The key is used up by closing the list; it takes a second Enter to press the default
      // button.
      if (combo && t.dropped) return SendMessageA(t.control, CB_SHOWDROPDOWN, FALSE, 0) ? TRUE : FALSE;
      if (t.kind == ControlKind::ListBox) {
        if (t.current < 0) return FALSE;
        Notify(t.control, LBN_DBLCLK);
        return TRUE;
      }
      // A focused push button goes before the default one. Check boxes and radio buttons do not,
      // so Enter on them presses the default.
      if (t.kind == ControlKind::Button || t.kind == ControlKind::DefaultButton) return PressButton(t.dialog, t.id);
      return PressDefault(root);
    case Key::Escape:
      if (combo && t.dropped) return SendMessageA(t.control, CB_SHOWDROPDOWN, FALSE, 0) ? TRUE : FALSE;
      return Cancel(root);
    case Key::Space:
      if (t.kind == ControlKind::Button || t.kind == ControlKind::DefaultButton || t.kind == ControlKind::CheckBox ||
          t.kind == ControlKind::RadioButton)
        return PressButton(t.dialog, t.id);
      // Without an edit field a space has nowhere to go, so it opens or closes the list; an
      // editable combo box gets it as text.
      if (combo && !Editable(t.control))
        return SendMessageA(t.control, CB_SHOWDROPDOWN, t.dropped ? FALSE : TRUE, 0) ? TRUE : FALSE;
      return TypeChar(root, ' ');
    case Key::AltDown:
      if (!combo) return FALSE;
      return SendMessageA(t.control, CB_SHOWDROPDOWN, t.dropped ? FALSE : TRUE, 0) ? TRUE : FALSE;
    default:
      break;
  }
  switch (t.kind) {
    case ControlKind::ListBox:
    case ControlKind::ComboBox: {
      // Home and End belong to the edit field while the list is closed and to the items once it is
      // dropped.
      if (combo && (key == Key::Left || key == Key::Right || key == Key::Backspace || key == Key::Delete ||
                    ((key == Key::Home || key == Key::End) && !t.dropped)))
        return Editable(t.control) ? EditKey(t, key) : FALSE;
      if (t.count == 0) return FALSE;
      int next = Moved(t, key);
      // At either end of the list the key changes nothing, and no selection message is sent.
      if (next == t.current) return FALSE;
      return combo ? SelectComboItem(t.dialog, t.id, next) : SelectListItem(t.dialog, t.id, next);
    }
    case ControlKind::Edit:
      return EditKey(t, key);
    case ControlKind::RadioButton:
      return RadioKey(t, key);
    case ControlKind::Tab: {
      int direction = key == Key::Left ? -1 : key == Key::Right ? 1 : 0;
      int count = static_cast<int>(SendMessageA(t.control, TCM_GETITEMCOUNT, 0, 0));
      int next = t.current + direction;
      // Unlike radio buttons, tabs do not wrap around at the ends.
      if (direction == 0 || next < 0 || next >= count) return FALSE;
      return SelectTab(t.dialog, t.id, next);
    }
    default:
      if (key == Key::Up || key == Key::Left) return Step(root, t.control, -1);
      if (key == Key::Down || key == Key::Right) return Step(root, t.control, 1);
      return FALSE;
  }
}

BOOL TypeChar(HWND window, char c, bool alt) {
  HWND root = RootOf(window);
  Target t;
  bool focused = Focused(root, &t);
  // A read-only edit fails the test inside, so its letters go on to the mnemonics.
  if (!alt && focused) {
    if (Editable(t.control)) {
      ReplaceSelection(t.control, std::string(1, c));
      return TRUE;
    }
  }
  if (Mnemonics(root, c)) return TRUE;
  if (alt || !focused || (t.kind != ControlKind::ListBox && t.kind != ControlKind::ComboBox)) return FALSE;
  // Type-ahead: the next item that begins with the letter.
  char key[2] = {c, '\0'};
  UINT find = t.kind == ControlKind::ListBox ? LB_FINDSTRING : CB_FINDSTRING;
  // The search starts after the current item and wraps, so repeating a letter cycles through its
  // matches. With no selection, -1 starts it at the top.
  auto found =
      static_cast<int>(SendMessageA(t.control, find, static_cast<WPARAM>(t.current), reinterpret_cast<LPARAM>(key)));
  if (found < 0 || found == t.current) return FALSE;
  return t.kind == ControlKind::ListBox ? SelectListItem(t.dialog, t.id, found)
                                        : SelectComboItem(t.dialog, t.id, found);
}

BOOL TypeText(HWND window, std::string_view text) {
  // A refused character does not stop the rest. The focus is read anew for each one, so a mnemonic
  // may redirect what follows.
  BOOL all = TRUE;
  for (char c : text)
    if (!TypeChar(window, c)) all = FALSE;
  return all;
}

}  // namespace zel::ui
