// The control classes: what each kind answers to the platform's messages.
#include <algorithm>
#include <cstring>

#include "platform/ui/widgets.h"
#include "platform/win32/registry_text.h"

namespace zel::ui::detail {
namespace {

constexpr DWORD kEditMaximum = 0x7FFFFFFE;  // an edit's limit when none is set

// Both sides of a text comparison must go through this, so that "pear" and "PEAR" fold to one key.
std::string Fold(std::string_view s) { return zel::win32::text::UpperCp1252(s); }

// The low two bits of a combo box's style hold its type. A drop-down list has no edit field, so
// typed or replaced text is refused there and WM_SETTEXT selects an item instead.
bool IsEditable(const Control& c) {
  return c.kind == ControlKind::Edit || (c.kind == ControlKind::ComboBox && (c.style & 0x3) != CBS_DROPDOWNLIST);
}

// Where a new item goes: sorted lists keep items in case-blind order, a new
// one after its equals.
int InsertAt(Control& c, int index, const char* text) {
  std::string t = text ? text : "";
  const int count = static_cast<int>(c.items.size());
  // The sort flag is a different style bit for list boxes and combo boxes, so the kind has to be
  // tested along with it.
  bool sorted = (c.kind == ControlKind::ListBox && (c.style & LBS_SORT)) ||
                (c.kind == ControlKind::ComboBox && (c.style & CBS_SORT));
  // In a sorted list the position passed in is not used. The new item goes before the first one
  // with a greater key: adding "PEAR" to "Apple", "pear" finds none greater and lands at 2, the
  // end.
  if (sorted) {
    std::string key = Fold(t);
    index = count;
    for (int i = 0; i < count; ++i)
      if (Fold(c.items[i].text) > key) {
        index = i;
        break;
      }
  } else if (index < 0 || index > count) {
    // -1 asks for the end of the list; other positions outside 0..count fail with -1, the value of
    // both LB_ERR and CB_ERR, and leave the list as it was.
    if (index != -1) return -1;
    index = count;
  }
  c.items.insert(c.items.begin() + index, Item{t, 0});
  // Keeps the selection on the same item: with item 2 selected, an insertion at 1 moves it to 3.
  // With no selection, -1 is below any index and stays.
  if (c.current >= index) ++c.current;
  return index;
}

// First item from after `start` (wrapping) that begins with, or equals, the
// text, compared without regard to case.
int FindItem(const Control& c, WPARAM start, LPARAM text, bool exact) {
  const int count = static_cast<int>(c.items.size());
  if (count == 0 || text == 0) return -1;
  std::string key = Fold(reinterpret_cast<const char*>(text));
  // The cast to LONG turns a 32-bit 0xFFFFFFFF passed in a wider WPARAM into -1, which means a
  // search from the top.
  int first = static_cast<int>(static_cast<LONG>(start));
  // With three items and start 1 the visits are 2, 0, 1, so the start item itself comes last.
  // Start 2 gives first = 3, which the modulo below wraps to 0.
  first = first < 0 || first >= count ? 0 : first + 1;
  for (int n = 0; n < count; ++n) {
    int i = (first + n) % count;
    std::string item = Fold(c.items[i].text);
    // An item shorter than the key compares unequal here, so it can't pass as a prefix match.
    if (exact ? item == key : item.compare(0, key.size(), key) == 0) return i;
  }
  return -1;
}

// The messages list boxes and combo boxes share: the item list.
bool ItemMessage(Control& c, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const bool list = c.kind == ControlKind::ListBox;
  const int count = static_cast<int>(c.items.size());
  const int index = static_cast<int>(static_cast<LONG>(wParam));
  // The two kinds use different numbers for the same request. This picks the number that fits the
  // control, so one branch serves both.
  auto is = [&](UINT lb, UINT cb) { return message == (list ? lb : cb); };
  if (is(LB_ADDSTRING, CB_ADDSTRING)) {
    *result = InsertAt(c, -1, reinterpret_cast<const char*>(lParam));
  } else if (is(LB_INSERTSTRING, CB_INSERTSTRING)) {
    *result = InsertAt(c, index, reinterpret_cast<const char*>(lParam));
  } else if (is(LB_DELETESTRING, CB_DELETESTRING)) {
    if (index < 0 || index >= count) {
      *result = LB_ERR;
      return true;
    }
    c.items.erase(c.items.begin() + index);
    // The order of these two tests matters little but their values do: deleting the selected item
    // leaves -1, which the second test can't decrement, while a selection further down moves up by
    // one to stay on its item.
    if (c.current == index) c.current = -1;
    if (c.current > index) --c.current;
    // count was taken before the erase, so count - 2 is the last index left. Deleting from three
    // items limits top to 1; deleting the last item gives 0 rather than -1.
    c.top = std::min(c.top, std::max(0, count - 2));
    *result = count - 1;
  } else if (is(LB_RESETCONTENT, CB_RESETCONTENT)) {
    c.items.clear();
    c.current = -1;
    c.top = 0;
    if (!list) c.text.clear();
    *result = 0;
  } else if (is(LB_SETCURSEL, CB_SETCURSEL)) {
    // An index of -1 is the usual way to clear the selection. It shares this path with bad
    // indexes, so both deselect and both answer LB_ERR.
    if (index < 0 || index >= count) {
      c.current = -1;
      if (!list) c.text.clear();
      *result = LB_ERR;
      return true;
    }
    c.current = index;
    // A combo box shows its selection as its own text, so the two are changed together; WM_GETTEXT
    // reads c.text and not the item.
    if (!list) c.text = c.items[index].text;
    KeepCurrentVisible(c);
    *result = index;
  } else if (is(LB_GETCURSEL, CB_GETCURSEL)) {
    *result = c.current < 0 ? LB_ERR : c.current;
  } else if (is(LB_GETTEXT, CB_GETLBTEXT)) {
    *result =
        index < 0 || index >= count ? LB_ERR : CopyText(c.items[index].text, c.items[index].text.size() + 1, lParam);
  } else if (is(LB_GETTEXTLEN, CB_GETLBTEXTLEN)) {
    *result = index < 0 || index >= count ? LB_ERR : static_cast<LRESULT>(c.items[index].text.size());
  } else if (is(LB_GETCOUNT, CB_GETCOUNT)) {
    *result = count;
  } else if (is(LB_FINDSTRING, CB_FINDSTRING)) {
    *result = FindItem(c, wParam, lParam, false);
  } else if (is(LB_FINDSTRINGEXACT, CB_FINDSTRINGEXACT)) {
    *result = FindItem(c, wParam, lParam, true);
  } else if (is(LB_SELECTSTRING, CB_SELECTSTRING)) {
    // A failed search leaves the old selection and text in place and answers -1.
    int found = FindItem(c, wParam, lParam, false);
    if (found >= 0) {
      c.current = found;
      if (!list) c.text = c.items[found].text;
      KeepCurrentVisible(c);
    }
    *result = found;
  } else if (is(LB_GETITEMDATA, CB_GETITEMDATA)) {
    *result = index < 0 || index >= count ? LB_ERR : c.items[index].data;
  } else if (is(LB_SETITEMDATA, CB_SETITEMDATA)) {
    if (index < 0 || index >= count) {
      *result = LB_ERR;
      return true;
    }
    c.items[index].data = lParam;
    *result = 0;
  } else {
    return false;
  }
  return true;
}

// Gets the list box messages that ItemMessage turned down. What is unknown here too ends as LB_ERR
// and does not reach DefWindowProcA.
LRESULT ListOnly(Control& c, UINT message, WPARAM wParam) {
  const int count = static_cast<int>(c.items.size());
  const int index = static_cast<int>(wParam);
  switch (message) {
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

// The caller's lock comes in by reference because EM_REPLACESEL has to release it before the
// dialog is notified. After that release c may no longer exist and must not be used.
LRESULT EditMessage(HWND window, Control& c, UINT message, WPARAM wParam, LPARAM lParam,
                    std::unique_lock<std::recursive_mutex>& lock) {
  const DWORD length = static_cast<DWORD>(c.text.size());
  switch (message) {
    case EM_GETSEL:
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = c.selStart;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = c.selEnd;
      // The packed result has 16 bits for each end, so larger offsets are held at 65535; a
      // selection start of 70000 is exact only through the pointers.
      return MAKELONG(std::min<DWORD>(c.selStart, 0xFFFF), std::min<DWORD>(c.selEnd, 0xFFFF));
    case EM_SETSEL: {
      auto start = static_cast<LONG>(wParam);
      auto end = static_cast<LONG>(lParam);
      if (start < 0) {  // removes the selection, the caret stays
        c.selStart = c.selEnd;
        return 0;
      }
      DWORD s = std::min<DWORD>(static_cast<DWORD>(start), length);
      // A negative end means the end of the text. With the text "hello", 0 and -1 select 0..5, and
      // 2 and 99 select 2..5.
      DWORD e = end < 0 ? length : std::min<DWORD>(static_cast<DWORD>(end), length);
      // Storing the ends in order keeps selStart <= selEnd <= length, which the unsigned
      // subtractions in EM_LINELENGTH and ReplaceSelection depend on.
      c.selStart = std::min(s, e);
      c.selEnd = std::max(s, e);
      return 0;
    }
    case EM_LIMITTEXT:
      // Lowering the limit does not cut text already there; it is applied when ReplaceSelection
      // inserts.
      c.limit = wParam == 0 ? kEditMaximum : static_cast<DWORD>(wParam);
      return 0;
    case EM_GETLIMITTEXT:
      return c.limit;
    case EM_LINELENGTH:
      // One line: the whole text, or with -1 what the selection leaves.
      return static_cast<LONG>(wParam) == -1 ? static_cast<LRESULT>(length - (c.selEnd - c.selStart)) : length;
    case EM_GETLINE: {
      auto* buffer = reinterpret_cast<char*>(lParam);
      if (buffer == nullptr) return 0;
      WORD room = 0;
      // The caller puts the buffer's size into its first WORD. It has to be read before the text
      // is copied over it, and memcpy does so without needing an aligned buffer.
      std::memcpy(&room, buffer, sizeof room);
      size_t n = std::min<size_t>(room, c.text.size());
      std::memcpy(buffer, c.text.data(), n);  // no NUL, as the platform copies a line
      return static_cast<LRESULT>(n);
    }
    case EM_REPLACESEL: {
      // The text is copied while the lock is still held, and ReplaceSelection then finds the
      // control again by its handle.
      std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      lock.unlock();
      ReplaceSelection(window, text);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

// The names returned must be among those RegisterControlClasses registers, since dialogs create
// their controls by them. Several kinds share a class, so the exact kind is kept in Control and
// can't be read back from the class.
const char* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Button:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::GroupBox:
      return "Button";
    case ControlKind::Edit:
      return "Edit";
    case ControlKind::ListBox:
      return "ListBox";
    case ControlKind::ComboBox:
      return "ComboBox";
    case ControlKind::Tab:
      return "SysTabControl32";
    default:
      return "Static";
  }
}

// Puts text in place of the selection, or at the caret if nothing is selected, and cuts it to the
// limit. Call it without holding the lock: the mutex is recursive, so an outer hold would last
// through the notification.
void ReplaceSelection(HWND control, std::string_view text) {
  WORD code = 0;
  {
    std::lock_guard lock(Lock());
    Control* c = FindControl(control);
    if (c == nullptr || !IsEditable(*c)) return;
    // What remains once the selection is gone decides the room. With 10 characters, 3..5 selected
    // and a limit of 12, 8 are kept and at most 4 go in.
    DWORD kept = static_cast<DWORD>(c->text.size()) - (c->selEnd - c->selStart);
    // Text set by WM_SETTEXT may already exceed the limit. The test prevents the unsigned
    // subtraction from wrapping to a huge room.
    size_t room = c->limit > kept ? c->limit - kept : 0;
    std::string insert(text.substr(0, std::min(room, text.size())));
    // Nothing to insert and nothing to remove is no change, so no notification goes out. Empty
    // text over a selection still deletes it.
    if (insert.empty() && c->selStart == c->selEnd) return;
    c->text.replace(c->selStart, c->selEnd - c->selStart, insert);
    // The caret ends up behind the inserted text with nothing selected, so a following call
    // continues from there.
    c->selStart = c->selEnd = c->selStart + static_cast<DWORD>(insert.size());
    // Edited text no longer stands for a list item, so the selection is dropped.
    if (c->kind == ControlKind::ComboBox) c->current = -1;
    code = c->kind == ControlKind::Edit ? EN_CHANGE : CBN_EDITCHANGE;
  }
  Notify(control, code);
}

// Serves all the control classes and tells them apart by the Control's kind. The lock covers
// reading and changing the Control; branches that notify copy what they need, unlock, and leave c
// alone afterwards, because a handler may destroy the dialog and with it the Control.
LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lock(Lock());
  Control* c = FindControl(window);
  // A window has no Control while CreateWindowExA is still running for it, as the dialog code
  // stores the entry afterwards.
  if (c == nullptr) {
    lock.unlock();
    return DefWindowProcA(window, message, wParam, lParam);
  }
  switch (message) {
    case WM_SETTEXT: {
      std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      if (c->kind == ControlKind::ComboBox && !IsEditable(*c)) {
        // A drop-down list shows only its items: the text selects one.
        int found = -1;
        for (size_t i = 0; i < c->items.size(); ++i)
          if (Fold(c->items[i].text) == Fold(text)) found = static_cast<int>(i);
        // SetWindowTextA accepts nothing but TRUE as success, so this error becomes FALSE there
        // and the old selection stays.
        if (found < 0) return CB_ERR;
        c->current = found;
        c->text = c->items[found].text;
        return TRUE;
      }
      c->text = text;
      // Old offsets could lie beyond a shorter new text, so the caret returns to the start.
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
      // Handles that are not known fonts are ignored, because the stored pointer is later read for
      // its measurements, for example through GetDC.
      if (KnownFont(reinterpret_cast<void*>(wParam))) c->font = reinterpret_cast<const Font*>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(c->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      const bool gained = message == WM_SETFOCUS;
      // Zero means no notification; kinds other than edits and combo boxes keep it.
      WORD code = 0;
      bool closed = false;
      if (c->kind == ControlKind::Edit) code = gained ? EN_SETFOCUS : EN_KILLFOCUS;
      if (c->kind == ControlKind::ComboBox) {
        code = gained ? CBN_SETFOCUS : CBN_KILLFOCUS;
        // A list still open when the focus leaves is closed first, so the dialog hears CBN_CLOSEUP
        // before CBN_KILLFOCUS.
        closed = !gained && c->dropped;
        if (closed) c->dropped = false;
      }
      lock.unlock();
      if (closed) Notify(window, CBN_CLOSEUP);
      if (code != 0) Notify(window, code);
      return 0;
    }
    case BM_GETCHECK:
      return c->check;
    case BM_SETCHECK:
      c->check = static_cast<int>(wParam);
      return 0;
    case BM_CLICK: {
      // Dialog and id are copied out because c can't be relied on once the lock is released.
      HWND dialog = c->dialog;
      int id = c->id;
      lock.unlock();
      PressButton(dialog, id);
      return 0;
    }
    case STM_SETICON: {
      HICON old = c->hicon;
      c->hicon = reinterpret_cast<HICON>(wParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(c->hicon);
    default:
      break;
  }
  LRESULT result = 0;
  // These ranges keep the shared code to messages of the control's own kind. They don't overlap
  // the cases handled above.
  if ((c->kind == ControlKind::ListBox && message >= LB_ADDSTRING && message <= 0x01A8) ||
      (c->kind == ControlKind::ComboBox && message >= CB_LIMITTEXT && message <= 0x0163)) {
    if (ItemMessage(*c, message, wParam, lParam, &result)) return result;
    if (c->kind == ControlKind::ListBox) return ListOnly(*c, message, wParam);
    switch (message) {
      case CB_LIMITTEXT:
        c->limit = wParam == 0 ? kEditMaximum : static_cast<DWORD>(wParam);
        return TRUE;
      case CB_GETDROPPEDSTATE:
        return c->dropped ? TRUE : FALSE;
      case CB_SHOWDROPDOWN: {
        bool drop = wParam != 0;
        // Asking for the state the list already has sends no notification.
        if (drop == c->dropped) return TRUE;
        c->dropped = drop;
        lock.unlock();
        Notify(window, drop ? CBN_DROPDOWN : CBN_CLOSEUP);
        return TRUE;
      }
      default:
        return CB_ERR;
    }
  }
  if (c->kind == ControlKind::Edit && message >= EM_GETSEL && message <= 0x00DA)
    return EditMessage(window, *c, message, wParam, lParam, lock);
  if (c->kind == ControlKind::Tab) {
    // Tabs reuse the item list of the list controls: text is the label and data the caller's
    // value.
    const int count = static_cast<int>(c->items.size());
    const int index = static_cast<int>(static_cast<LONG>(wParam));
    auto* item = reinterpret_cast<TCITEMA*>(lParam);
    switch (message) {
      case TCM_INSERTITEMA: {
        if (item == nullptr || index < 0) return -1;
        // A position past the end is brought back to it, so inserting at 99 into two tabs gives 2.
        // Negative positions were refused above.
        int at = std::min(index, count);
        Item entry{(item->mask & TCIF_TEXT) && item->pszText ? item->pszText : "",
                   item->mask & TCIF_PARAM ? item->lParam : 0};
        c->items.insert(c->items.begin() + at, entry);
        // The first tab becomes the current one by itself. Later insertions at or before the
        // current tab shift it: current 1 and an insertion at 0 give 2.
        if (c->current < 0)
          c->current = 0;
        else if (c->current >= at && count > 0)
          ++c->current;
        return at;
      }
      case TCM_GETITEMCOUNT:
        return count;
      case TCM_GETITEMA:
        if (item == nullptr || index < 0 || index >= count) return FALSE;
        // Just the fields named in the mask are filled in, and the label is copied within the size
        // the caller states.
        if ((item->mask & TCIF_TEXT) && item->pszText != nullptr && item->cchTextMax > 0)
          CopyText(c->items[index].text, static_cast<WPARAM>(item->cchTextMax),
                   reinterpret_cast<LPARAM>(item->pszText));
        if (item->mask & TCIF_PARAM) item->lParam = c->items[index].data;
        return TRUE;
      case TCM_DELETEALLITEMS:
        c->items.clear();
        c->current = -1;
        return TRUE;
      case TCM_GETCURSEL:
        return c->current;
      case TCM_SETCURSEL: {
        if (index < 0 || index >= count) return -1;
        int old = c->current;
        c->current = index;
        // The previous tab is returned and the dialog is not notified; a caller that wants its
        // page switched has to do that itself.
        return old;
      }
      default:
        // Other messages to a tab stop here with 0 and do not go on to DefWindowProcA.
        return 0;
    }
  }
  lock.unlock();
  return DefWindowProcA(window, message, wParam, lParam);
}

// May be called before each dialog is created; the once flag makes later calls do nothing.
void RegisterControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : {"Button", "Edit", "ListBox", "ComboBox", "Static", "SysTabControl32"}) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = &ControlProc;
      wc.lpszClassName = name;
      RegisterClassA(&wc);
    }
  });
}

}  // namespace zel::ui::detail
