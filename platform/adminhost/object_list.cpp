// The list of gateway objects.
#include "platform/adminhost/object_list.h"

#include <map>

#include "platform/adminhost/standard_pages.h"
#include "platform/ui/modal.h"

namespace zel::adminhost {
namespace {

// Shows the gateway objects in a window and opens a property sheet on the selected one.
// CreateObjectList stores the options and fills the box; ListProc then answers clicks through
// Selected, which turns a row of the box into an entry of the dialog's ListState. When a sheet
// closes, Fill reads the directory again. The states sit in g_lists by dialog handle until
// WM_DESTROY.
struct ListState {
  SheetOptions options;
  std::vector<GatewayObject> objects;
};
std::map<HWND, ListState> g_lists;

// The pointer goes into ListState::objects, so it is good only until the next Fill replaces that
// vector. Null covers an unknown dialog and an empty selection.
const GatewayObject* Selected(HWND dialog) {
  auto it = g_lists.find(dialog);
  if (it == g_lists.end()) return nullptr;
  LRESULT index = SendDlgItemMessageA(dialog, IDC_OBJECTS, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) return nullptr;
  auto at =
      static_cast<size_t>(SendDlgItemMessageA(dialog, IDC_OBJECTS, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  return at < it->second.objects.size() ? &it->second.objects[at] : nullptr;
}

void ShowSelected(HWND dialog) {
  const GatewayObject* object = Selected(dialog);
  SetDlgItemTextA(dialog, IDC_SELECTED, object ? object->dn.c_str() : "No gateway objects in the directory.");
}

void Fill(HWND dialog, const std::string& keep = {}) {
  ListState& state = g_lists[dialog];
  state.objects = ListGatewayObjects();
  SendDlgItemMessageA(dialog, IDC_OBJECTS, LB_RESETCONTENT, 0, 0);
  // The box sorts its rows, so each row carries its index in objects as item data. With objects
  // West (0) and East (1), East ends in row 0 with item data 1.
  for (size_t i = 0; i < state.objects.size(); ++i) {
    LRESULT at = SendDlgItemMessageA(dialog, IDC_OBJECTS, LB_ADDSTRING, 0,
                                     reinterpret_cast<LPARAM>(state.objects[i].displayName.c_str()));
    SendDlgItemMessageA(dialog, IDC_OBJECTS, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
  }
  if (!state.objects.empty()) SendDlgItemMessageA(dialog, IDC_OBJECTS, LB_SETCURSEL, 0, 0);
  const int count = static_cast<int>(SendDlgItemMessageA(dialog, IDC_OBJECTS, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    auto at = static_cast<size_t>(SendDlgItemMessageA(dialog, IDC_OBJECTS, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    if (at < state.objects.size() && state.objects[at].dn == keep)
      SendDlgItemMessageA(dialog, IDC_OBJECTS, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
  }
  EnableWindow(GetDlgItem(dialog, IDC_PROPERTIES), state.objects.empty() ? FALSE : TRUE);
  // Setting the selection by message sends no LBN_SELCHANGE, so the name under the list is
  // refreshed here.
  ShowSelected(dialog);
}

void OpenSelected(HWND dialog) {
  const GatewayObject* object = Selected(dialog);
  if (object == nullptr) return;
  // Copied, since Fill replaces the vector that object points into and still needs this name
  // afterwards.
  std::string dn = object->dn;
  if (auto sheet = PropertySheet::Open(dn, g_lists[dialog].options, dialog)) sheet->RunModal();
  Fill(dialog, dn);  // a display name may have changed
}

INT_PTR ListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_DESTROY) g_lists.erase(dialog);
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  if (id == IDC_OBJECTS && code == LBN_SELCHANGE) ShowSelected(dialog);
  if ((id == IDC_OBJECTS && code == LBN_DBLCLK) || (id == IDC_PROPERTIES && code == BN_CLICKED)) OpenSelected(dialog);
  if (id == IDCANCEL) EndDialog(dialog, IDCANCEL);
  return TRUE;
}

}  // namespace

HWND CreateObjectList(const SheetOptions& options) {
  HWND dialog = CreateDialogParamA(HostModule(), MAKEINTRESOURCEA(IDD_OBJECT_LIST), nullptr, &ListProc, 0);
  if (dialog == nullptr) return nullptr;
  g_lists[dialog].options = options;
  Fill(dialog);
  return dialog;
}

}  // namespace zel::adminhost
