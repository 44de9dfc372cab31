// The six dialog procedures of ZEL3EUIS. Values pass only through toolkit
// symbols; a procedure never ends its dialog, the setup program pops it.
#include <cstdlib>
#include <string>

#include "platform/setupkit/dialogs.h"
#include "platform/win32/module.h"
#include "setupapi/dialogs/dialog_common.h"
#include "setupapi/dialogs/dialog_ids.h"

using namespace zel::setup;

namespace {

// The edit dialog's selection, kept between its focus changes (one pair for
// the library: one edit dialog is shown at a time).
WORD g_selectionStart = 0;
// The value 0xFFFF stands for the end of the text whatever its length, and FEditDlgProc turns it
// into the -1 that EM_SETSEL expects.
WORD g_selectionEnd = 0;

// Only the length counts, so a single blank is text.
bool HasText(HWND dialog, int id) { return GetWindowTextLengthA(GetDlgItem(dialog, id)) > 0; }

void EnableContinue(HWND dialog, bool enable) { EnableWindow(GetDlgItem(dialog, IDC_CONTINUE), enable ? TRUE : FALSE); }

// The directory and service display names are left out on purpose of the condition: they may be
// empty. Nothing remembers the state, so this has to run again after each change of the three
// fields.
void EnableInstallContinue(HWND dialog) {
  EnableContinue(dialog,
                 HasText(dialog, IDC_ACCOUNT) && HasText(dialog, IDC_PASSWORD) && HasText(dialog, IDC_DIRECTORY));
}

// The selection is set before the focus moves. In the edit dialog the focus change brings
// EN_SETFOCUS, whose handler then puts the kept selection in place of this one.
void SelectAllAndFocus(HWND dialog, int id) {
  SendDlgItemMessageA(dialog, id, EM_SETSEL, 0, -1);
  SetFocus(GetDlgItem(dialog, id));
}

// Fills the edit dialog from its input symbols and prepares the selection that the first
// EN_SETFOCUS will apply. The return value TRUE lets the dialog manager set the first focus
// itself.
INT_PTR EditInit(HWND dialog) {
  CenterDialog(dialog, 0.5, 0.5);
  // A missing or non-numeric limit gives 0, which EM_LIMITTEXT takes as the control's largest
  // limit, not as a ban on typing.
  int limit = std::atoi(ReadSymbol(kEditLimitIn).c_str());
  SendDlgItemMessageA(dialog, IDC_EDIT, EM_LIMITTEXT, static_cast<WORD>(limit), 0);
  std::string text = ReadSymbol(kEditTextIn);
  SetDlgItemTextA(dialog, IDC_EDIT, text.c_str());
  // Written at once, so that Back or Exit leaves the value as it was.
  if (!WriteSymbol(dialog, kEditTextOut, text)) return TRUE;
  // With the text "SERVER", ALL keeps 0 and 0xFFFF, START keeps 0 and 0, and every other value,
  // the empty one included, keeps 6 and 6, the caret behind the text.
  std::string focus = ReadSymbol(kEditFocus);
  if (focus == "ALL") {
    g_selectionStart = 0;
    g_selectionEnd = 0xFFFF;
  } else if (focus == "START") {
    g_selectionStart = g_selectionEnd = 0;
  } else {
    g_selectionStart = g_selectionEnd = static_cast<WORD>(text.size());
  }
  EnableContinue(dialog, HasText(dialog, IDC_EDIT));
  return TRUE;
}

// Fills the list box and selects the item named by kListItemsOut, which is thus input here and
// output in ListChosen.
INT_PTR ListInit(HWND dialog) {
  CenterDialog(dialog, 0.5, 0.5);
  HWND list = GetDlgItem(dialog, IDC_LIST);
  USHORT count = UsGetListLength(kListItemsIn);
  std::string longest;
  std::string wanted = ReadSymbol(kListItemsOut);
  // -1 means still searching. With nothing wanted the search is off from the start and the list
  // stays at its top without a selection.
  int position = wanted.empty() ? 0 : -1;
  for (USHORT n = 1; n <= count; ++n) {
    char item[kSymbolBuffer];
    CbGetListItem(kListItemsIn, n, item, kSymbolBuffer);
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // Length is counted in characters and the first of equally long items stays; only that one
    // string is measured in pixels below.
    if (std::string_view(item).size() > longest.size()) longest = item;
    if (position < 0 && wanted == item) {
      // Toolkit lists count from 1 and list boxes from 0. The index holds only while the list box
      // keeps the order of insertion, so it must not be sorted.
      position = n - 1;
      SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(position), 0);
    }
  }
  // The wanted item is not in the list. The index count lies one past the last item, so with four
  // or more items LB_SETTOPINDEX refuses it and the list stays at the top.
  if (position < 0) position = count;
  // A preselected item far down is shown at the top.
  SendMessageA(list, LB_SETTOPINDEX, position < 4 ? 0 : static_cast<WPARAM>(position), 0);
  if (!longest.empty())
    SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(ListTextWidth(list, longest)), 0);
  return TRUE;
}

// Serves Cancel, Back and Exit as well as Continue, so the selection is written whichever way the
// dialog is left. Returns TRUE when a symbol write was refused, and then the script is not
// reactivated.
INT_PTR ListChosen(HWND dialog, int id) {
  if (!WriteSymbol(dialog, kDlgEvent, DialogEventName(id))) return TRUE;
  std::string chosen;
  HWND list = GetDlgItem(dialog, IDC_LIST);
  LRESULT current = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (current != LB_ERR) {
    LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(current), 0);
    // LB_GETTEXT is not told the buffer's size and adds a NUL, so the length must stay below
    // kSymbolBuffer. A longer item, or an error, leaves the chosen text empty.
    if (length >= 0 && length < static_cast<LRESULT>(kSymbolBuffer)) {
      char item[kSymbolBuffer];
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(current), reinterpret_cast<LPARAM>(item));
      chosen = item;
    }
  }
  if (!WriteSymbol(dialog, kListItemsOut, chosen)) return TRUE;
  // Comes last, so that the script finds both symbols written when it goes on.
  ReactivateSetupScript();
  return FALSE;
}

// One edit control of the install dialog: the symbol it is filled from, the symbol Continue writes
// it to, and the most characters a user can type.
struct InstallField {
  int id;
  const char* in;
  const char* out;
  WPARAM limit;
};
// Continue writes the symbols in this order and stops at the first refusal. A new row is filled
// and written without further code, but to be required it also needs a place in
// EnableInstallContinue and a case in FInstallDlgProc.
constexpr InstallField kInstallFields[] = {
    {IDC_DIR_NAME, kDirNameTextIn, kDirNameTextOut, 260},      {IDC_SVC_NAME, kSvcNameTextIn, kSvcNameTextOut, 2047},
    {IDC_ACCOUNT, kAccountTextIn, kAccountTextOut, 2047},      {IDC_PASSWORD, kPasswordTextIn, kPasswordTextOut, 2047},
    {IDC_DIRECTORY, kDirectoryTextIn, kDirectoryTextOut, 260},
};

}  // namespace

// One procedure for several templates: it knows no texts, only ids, and the pressed button's id
// decides the event.
ZEL_EXPORT INT_PTR FButtonOnlyDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (LOWORD(message)) {
    case WM_INITDIALOG:
      CenterDialog(dialog, 0.5, 0.5);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDC_CONTINUE:
        case IDC_BACK:
        case IDC_EXIT:
        case IDC_REMOVE:
          return AnswerEvent(dialog, LOWORD(wParam));
        case IDC_HELP:
          return AnswerHelp(dialog);
        default:
          return FALSE;
      }
    case STF_REINITDIALOG:
    case STF_ACTIVATEAPP:
      return TRUE;
    default:
      return FALSE;
  }
}

ZEL_EXPORT INT_PTR FEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (LOWORD(message)) {
    case WM_INITDIALOG:
      return EditInit(dialog);
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDC_EDIT) {
        // Runs for every notification of the control, so Continue follows each change of the text.
        EnableContinue(dialog, HasText(dialog, IDC_EDIT));
        if (HIWORD(wParam) == EN_SETFOCUS) {
          SendDlgItemMessageA(dialog, IDC_EDIT, EM_SETSEL, g_selectionStart,
                              g_selectionEnd == 0xFFFF ? -1 : static_cast<LPARAM>(g_selectionEnd));
        } else if (HIWORD(wParam) == EN_KILLFOCUS) {
          DWORD start = 0, end = 0;
          SendDlgItemMessageA(dialog, IDC_EDIT, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                              reinterpret_cast<LPARAM>(&end));
          // The real positions replace the initial choice: after ALL on "SERVER" the pair becomes
          // 0 and 6.
          g_selectionStart = static_cast<WORD>(start);
          g_selectionEnd = static_cast<WORD>(end);
        }
        return FALSE;
      }
      switch (id) {
        case IDOK:
        case IDC_CONTINUE:
          if (!WriteSymbol(dialog, kDlgEvent, DialogEventName(id))) return TRUE;
          if (!WriteSymbol(dialog, kEditTextOut, ControlText(dialog, IDC_EDIT, 2047))) return TRUE;
          ReactivateSetupScript();
          return FALSE;
        // These write the event alone, so kEditTextOut keeps the text EditInit put there.
        case IDCANCEL:
        case IDC_BACK:
        case IDC_EXIT:
          return AnswerEvent(dialog, id);
        case IDC_HELP:
          return AnswerHelp(dialog);
        default:
          return FALSE;
      }
    }
    case STF_REINITDIALOG:
      SelectAllAndFocus(dialog, IDC_EDIT);
      return TRUE;
    case STF_ACTIVATEAPP:
      return AnswerReactivate(dialog);
    default:
      return FALSE;
  }
}

// Handles the five fields through kInstallFields; the controls named in its own cases are the
// three that decide whether Continue is enabled.
ZEL_EXPORT INT_PTR FInstallDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (LOWORD(message)) {
    case WM_INITDIALOG:
      CenterDialog(dialog, 0.5, 0.5);
      for (const auto& f : kInstallFields) {
        SendDlgItemMessageA(dialog, f.id, EM_LIMITTEXT, f.limit, 0);
        SetDlgItemTextA(dialog, f.id, ReadSymbol(f.in).c_str());
      }
      EnableInstallContinue(dialog);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      switch (id) {
        case IDC_ACCOUNT:
        case IDC_PASSWORD:
        case IDC_DIRECTORY:
          EnableInstallContinue(dialog);
          return TRUE;
        case IDC_CONTINUE:
          if (!WriteSymbol(dialog, kDlgEvent, "CONTINUE")) return TRUE;
          for (const auto& f : kInstallFields)
            if (!WriteSymbol(dialog, f.out, ControlText(dialog, f.id))) return TRUE;
          ReactivateSetupScript();
          return FALSE;
        // No output symbol of the fields is touched on these ways out.
        case IDCANCEL:
        case IDC_BACK:
        case IDC_EXIT:
          return AnswerEvent(dialog, id);
        case IDC_HELP:
          return AnswerHelp(dialog);
        default:
          return FALSE;
      }
    }
    case STF_REINITDIALOG:
      SelectAllAndFocus(dialog, IDC_DIR_NAME);
      EnableInstallContinue(dialog);
      return TRUE;
    case STF_ACTIVATEAPP:
      return AnswerReactivate(dialog);
    default:
      return FALSE;
  }
}

ZEL_EXPORT INT_PTR FListDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (LOWORD(message)) {
    case WM_INITDIALOG:
      return ListInit(dialog);
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // A double click counts as Continue; a plain change of selection needs no answer, as
      // ListChosen asks the list box for it later.
      if (id == IDC_LIST) return HIWORD(wParam) == LBN_DBLCLK ? ListChosen(dialog, IDC_CONTINUE) : FALSE;
      switch (id) {
        case IDCANCEL:
        case IDC_CONTINUE:
        case IDC_BACK:
        case IDC_EXIT:
          return ListChosen(dialog, id);
        case IDC_HELP:
          HdlgShowHelp();
          return TRUE;
        default:
          return FALSE;
      }
    }
    case STF_REINITDIALOG:
    case STF_ACTIVATEAPP:
      return TRUE;
    default:
      return FALSE;
  }
}

ZEL_EXPORT INT_PTR FModelessDlgProc(HWND, UINT message, WPARAM, LPARAM) {
  switch (LOWORD(message)) {
    case WM_INITDIALOG:
      // The script goes on as soon as the dialog is set up, while the dialog stays on the screen;
      // there is no button to wait for.
      ReactivateSetupScript();
      return TRUE;
    case STF_REINITDIALOG:
    case STF_ACTIVATEAPP:
      return TRUE;
    default:
      return FALSE;
  }
}

// Works like FModelessDlgProc, but centres the dialog first.
ZEL_EXPORT INT_PTR FStatusDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (LOWORD(message)) {
    case WM_INITDIALOG:
      CenterDialog(dialog, 0.5, 0.5);
      ReactivateSetupScript();
      return TRUE;
    case STF_REINITDIALOG:
    case STF_ACTIVATEAPP:
      return TRUE;
    default:
      return FALSE;
  }
}
