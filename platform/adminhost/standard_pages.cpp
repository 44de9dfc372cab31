// The administrator's standard pages and the host's templates.
#include "platform/adminhost/standard_pages.h"

#include <mutex>
#include <set>
#include <string>

#include "platform/adminhost/property_sheet.h"
#include "platform/ui/message_box.h"

namespace zel::adminhost {
namespace {

using ui::ControlKind;
using ui::DialogItemTemplate;
using ui::DialogTemplate;

// Supplies the host's dialog templates and the standard pages of a property sheet. PropertySheet
// takes the page list from StandardPages, makes a page's dialog from its template and later calls
// its save function; HostModule registers the templates on first use. A page procedure fills its
// controls once, on WM_INITDIALOG, from the sheet that OfPage returns. Only the General page can
// be edited: its changes reach the sheet through MarkChanged and SaveGeneral.
constexpr DWORD kTab = WS_TABSTOP;
constexpr DWORD kEdit = WS_TABSTOP | ES_AUTOHSCROLL;
constexpr const char* kFont = "MS Sans Serif";

// The controls must fit the page width of 291; the top text reaches furthest, to 35 + 254 = 289.
// The "&Display name:" label stands just before the edit field because its access key moves the
// focus to the control that follows.
constexpr DialogItemTemplate kGeneral[] = {
    {ControlKind::Icon, 1000, nullptr, 6, 6, 18, 20},
    {ControlKind::Static, 1001, "", 35, 8, 254, 18},
    {ControlKind::Static, IDC_STATIC, "&Display name:", 6, 35, 62, 8},
    {ControlKind::Edit, IDC_DISPLAY_NAME, "", 72, 33, 214, 13, kEdit},
    {ControlKind::Static, IDC_STATIC, "Directory name:", 6, 55, 62, 8},
    {ControlKind::Static, IDC_OBJECT_NAME, "", 72, 55, 214, 16},
    {ControlKind::Static, IDC_STATIC, "Extension:", 6, 79, 62, 8},
    {ControlKind::Static, IDC_EXTENSION, "", 72, 79, 214, 8},
};
constexpr DialogItemTemplate kPermissions[] = {
    {ControlKind::Static, IDC_STATIC, "Accounts that may change this object:", 6, 8, 200, 8},
    {ControlKind::ListBox, IDC_USERS, nullptr, 6, 20, 280, 64, kTab},
    {ControlKind::Static, IDC_ACCESS, "", 6, 92, 280, 8},
};
constexpr DialogItemTemplate kAdvanced[] = {
    {ControlKind::Static, IDC_STATIC, "Home server:", 6, 8, 62, 8},
    {ControlKind::Static, IDC_HOME_SERVER, "", 72, 8, 214, 16},
    {ControlKind::Static, IDC_STATIC, "Routing:", 6, 32, 62, 8},
    {ControlKind::Static, IDC_ROUTING, "", 72, 32, 214, 8},
    {ControlKind::Static, IDC_STATIC, "Computer:", 6, 48, 62, 8},
    {ControlKind::Static, IDC_COMPUTER, "", 72, 48, 214, 8},
};
// The page area of the sheet starts at (6, 18) and holds 291 x 226.
constexpr DialogItemTemplate kSheet[] = {
    {ControlKind::Tab, IDC_SHEET_TABS, nullptr, 2, 2, 299, 248, kTab},
    {ControlKind::DefaultButton, IDOK, "OK", 80, 254, 50, 14, kTab},
    {ControlKind::Button, IDCANCEL, "Cancel", 136, 254, 50, 14, kTab},
    {ControlKind::Button, IDC_APPLY, "&Apply", 192, 254, 50, 14, kTab | WS_DISABLED},
    {ControlKind::Button, IDC_SHEET_HELP, "&Help", 248, 254, 50, 14, kTab},
};
// LBS_SORT places rows by their text, whatever order they are added in, so a row number is not an
// object's index. Properties is the default button, which makes Enter open the sheet.
constexpr DialogItemTemplate kObjectList[] = {
    {ControlKind::Static, IDC_STATIC, "&Gateway objects:", 6, 6, 100, 8},
    {ControlKind::ListBox, IDC_OBJECTS, nullptr, 6, 16, 280, 96, kTab | LBS_SORT},
    {ControlKind::Static, IDC_SELECTED, "", 6, 116, 280, 16},
    {ControlKind::DefaultButton, IDC_PROPERTIES, "&Properties", 150, 136, 60, 14, kTab},
    {ControlKind::Button, IDCANCEL, "E&xit", 220, 136, 60, 14, kTab},
};

constexpr WORD IDD_GENERAL = 3021, IDD_PERMISSIONS = 3022, IDD_ADVANCED = 4009;
// The pages are WS_CHILD so that they sit inside the sheet window, and OfPage relies on that
// window being their parent.
constexpr DialogTemplate kTemplates[] = {
    {IDD_SHEET, "Properties", kFont, 8, 0, 0, 303, 272, kSheet},
    {IDD_OBJECT_LIST, "ZEL Administrator", kFont, 8, 0, 0, 292, 156, kObjectList},
    {IDD_GENERAL, nullptr, kFont, 8, 0, 0, 291, 226, kGeneral, WS_CHILD},
    {IDD_PERMISSIONS, nullptr, kFont, 8, 0, 0, 291, 226, kPermissions, WS_CHILD},
    {IDD_ADVANCED, nullptr, kFont, 8, 0, 0, 291, 226, kAdvanced, WS_CHILD},
};

// Only the address matters: it serves as the host's module handle.
int g_module;
std::set<HWND> g_loading;  // pages being filled: their changes are not the user's

void Fill(HWND page, int id, const std::string& text) { SetDlgItemTextA(page, id, text.c_str()); }

INT_PTR GeneralProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
  PropertySheet* sheet = PropertySheet::OfPage(page);
  if (sheet == nullptr) return FALSE;
  if (message == WM_INITDIALOG) {
    // Setting the edit field's text sends EN_CHANGE just as typing does; without this mark,
    // opening the page would enable Apply.
    g_loading.insert(page);
    SendDlgItemMessageA(page, 1000, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_APPLICATION)), 0);
    Fill(page, 1001, sheet->DisplayName());
    Fill(page, IDC_DISPLAY_NAME, sheet->DisplayName());
    Fill(page, IDC_OBJECT_NAME, sheet->Object().dn);
    std::string extension = TextAttribute(sheet->Object(), "Extension-Name");
    std::string library = ExtensionLibraryOf(sheet->Object());
    // A name without a library means that a link on the way to the library is missing, so the name
    // stands alone; with both, the text reads like "Fax (fax.dll)".
    Fill(page, IDC_EXTENSION,
         extension.empty() ? "(none)"
         : library.empty() ? extension
                           : extension + " (" + library + ")");
    g_loading.erase(page);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDC_DISPLAY_NAME && HIWORD(wParam) == EN_CHANGE &&
      g_loading.count(page) == 0)
    sheet->MarkChanged();
  return FALSE;
}

// An empty field returns false, which stops Apply before anything is written. At most 255 bytes
// are read, and the name goes only into the sheet; Write sends it to the directory.
bool SaveGeneral(HWND page, PropertySheet& sheet) {
  char name[256] = {};
  GetDlgItemTextA(page, IDC_DISPLAY_NAME, name, sizeof name);
  if (name[0] == '\0') {
    char caption[256] = {};
    GetWindowTextA(sheet.Window(), caption, sizeof caption);
    MessageBoxA(page, "The display name must not be blank.", caption, MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(page, IDC_DISPLAY_NAME));
    return false;
  }
  sheet.SetDisplayName(name);
  return true;
}

INT_PTR PermissionsProc(HWND page, UINT message, WPARAM, LPARAM) {
  PropertySheet* sheet = PropertySheet::OfPage(page);
  if (sheet == nullptr || message != WM_INITDIALOG) return FALSE;
  if (const dapi::DirAttribute* users = sheet->Object().Find(kObjectUsers))
    for (const auto& v : users->values)
      SendDlgItemMessageA(page, IDC_USERS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(v.bytes.c_str()));
  Fill(page, IDC_ACCESS,
       MayWrite(sheet->Object(), CurrentAccount()) ? "You may change this object." : "You may not change this object.");
  return TRUE;
}

// An attribute the object lacks shows as empty text.
INT_PTR AdvancedProc(HWND page, UINT message, WPARAM, LPARAM) {
  PropertySheet* sheet = PropertySheet::OfPage(page);
  if (sheet == nullptr || message != WM_INITDIALOG) return FALSE;
  Fill(page, IDC_HOME_SERVER, TextAttribute(sheet->Object(), "Home-Server"));
  Fill(page, IDC_ROUTING, TextAttribute(sheet->Object(), "Routing-List"));
  Fill(page, IDC_COMPUTER, TextAttribute(sheet->Object(), "Computer-Name"));
  return TRUE;
}

// SaveAll calls save without a null test, so pages with nothing to edit need a function too.
bool SaveNothing(HWND, PropertySheet&) { return true; }

// The order here is the order of the tabs. The leading number is what pfnShowStandardPage is asked
// about.
constexpr StandardPage kPages[] = {
    {3021, "General", IDD_GENERAL, &GeneralProc, &SaveGeneral},
    {3022, "Permissions", IDD_PERMISSIONS, &PermissionsProc, &SaveNothing},
    {4009, "Advanced", IDD_ADVANCED, &AdvancedProc, &SaveNothing},
};

}  // namespace

// PropertySheet keeps pointers to the entries, so they must stay in static storage.
std::span<const StandardPage> StandardPages() { return kPages; }

// Registers the templates before the handle is first given out, so a caller can create a dialog
// with it straight away; call_once keeps later or concurrent calls from registering them again.
HINSTANCE HostModule() {
  static std::once_flag once;
  std::call_once(once, [] { ui::RegisterModuleResources(&g_module, {kTemplates}); });
  return &g_module;
}

}  // namespace zel::adminhost
