// ADMIN_Initialize, the extension function table and the page procedure.
#include "admin/extension_table.h"

#include <list>
#include <vector>

#include "admin/admin_page.h"
#include "admin/extension_app.h"
#include "admin/extension_globals.h"
#include "admin/gateway_page.h"
#include "admin/localized.h"
#include "platform/win32/module.h"

namespace {

// Answers the Administrator's calls. ADMIN_Initialize hands out the function table; its third
// entry describes each listed page in a sheet record that carries the page's pointer. That pointer
// comes back with WM_INITDIALOG, where AdminPageDlgProc ties the page object to its window. The
// help, save and commit entries receive just a window and look the page up by it, so they reach a
// page only after that step.
constexpr ULONG kExtensionEntries = 13;

// The arrays entry 3 made; entry 10 frees the last one. Earlier arrays that
// the Administrator never handed back stay until the library unloads.
std::list<std::vector<ADMIN_SheetInfo>> g_sheetArrays;

// Low byte first: the bytes 0x09 0x04 give 0x0409.
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

BOOL ExtFirstHook(LPVOID) { return TRUE; }

BOOL ExtSecondHook(LPVOID) {
  // Switches to the library's own class-library state until the function returns, so it stands
  // before any other use of that library.
  AFX_MANAGE_STATE(ExtensionModuleState());
  return TRUE;
}

BOOL ExtGetPropertySheets(ADMIN_ObjectInfo* objectInfo, ULONG, ADMIN_SheetInfo** sheets, ULONG* count,
                          LPVOID* context) {
  AFX_MANAGE_STATE(ExtensionModuleState());
  if (objectInfo == nullptr || sheets == nullptr || count == nullptr || context == nullptr) return FALSE;
  const auto* info = reinterpret_cast<const BYTE*>(objectInfo);
  // Chosen before the records are built, because each of them carries the language.
  LANGID language = SelectResourceLanguage(Le16(info + offsetof(ADMIN_ObjectInfo, languageId)));
  *count = static_cast<ULONG>(PageList().GetCount());
  std::vector<ADMIN_SheetInfo> records;
  for (void* p : PageList()) {
    auto* page = static_cast<CAdminPage*>(p);
    records.push_back(ADMIN_SheetInfo{ExtensionInstance(), page->TemplateId(), &AdminPageDlgProc, page->TabTitleId(),
                                      reinterpret_cast<LPARAM>(page), language});
  }
  // List nodes do not move, so the pointers handed out for earlier arrays stay valid when another
  // is added.
  g_sheetArrays.push_back(std::move(records));
  *sheets = g_sheetArrays.back().data();
  *context = nullptr;
  return TRUE;
}

BOOL ExtShowStandardPage(ULONG pageNumber) { return ShowsStandardPage(pageNumber); }

INT ExtDefaultPage() {
  AFX_MANAGE_STATE(ExtensionModuleState());
  return -1;
}

// An entry for the page of a window: the page's answer, or the fallback
// when no page has that window.
template <class Call>
BOOL WithPage(HWND page, Call call) {
  AFX_MANAGE_STATE(ExtensionModuleState());
  // A null window is not looked up, since it would match a page whose m_hWnd is still null.
  CAdminPage* p = page ? FindPageByWindow(page) : nullptr;
  return p ? call(*p) : FALSE;
}

BOOL ExtHasHelp(LPVOID, HWND page) {
  return WithPage(page, [](CAdminPage& p) { return p.HasHelp(); });
}

void ExtDoHelp(LPVOID, HWND page) {
  // The TRUE only satisfies WithPage's return type; the entry itself returns nothing.
  WithPage(page, [](CAdminPage& p) {
    p.DoHelp();
    return TRUE;
  });
}

BOOL ExtSaveData(LPVOID, HWND page) {
  return WithPage(page, [](CAdminPage& p) { return p.SaveData(); });
}

BOOL ExtCommitData(LPVOID, HWND page) {
  return WithPage(page, [](CAdminPage& p) { return p.CommitData(); });
}

void ExtFreePropertySheets(ADMIN_SheetInfo*) {
  AFX_MANAGE_STATE(ExtensionModuleState());
  // The argument is not used to find the array, and a call with none left does nothing.
  if (!g_sheetArrays.empty()) g_sheetArrays.pop_back();
}

// The initialisers are positional, so each function must stay at the place of its field.
ADMIN_ExtensionFunction g_extensionTable = {
    kExtensionEntries, &ExtFirstHook, &ExtSecondHook, &ExtGetPropertySheets, &ExtShowStandardPage,   &ExtDefaultPage,
    &ExtHasHelp,       &ExtDoHelp,    &ExtSaveData,   &ExtCommitData,        &ExtFreePropertySheets,
};

}  // namespace

CAdminPage* FindPageByWindow(HWND window) {
  for (void* p : PageList()) {
    auto* page = static_cast<CAdminPage*>(p);
    if (page->m_hWnd == window) return page;
  }
  return nullptr;
}

INT_PTR AdminPageDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  AFX_MANAGE_STATE(ExtensionModuleState());
  if (message == WM_INITDIALOG) {
    auto* page = reinterpret_cast<CAdminPage*>(lParam);
    // Attached before the message is passed on, so the page already has its window when its own
    // set-up runs.
    if (page != nullptr) page->SubclassWindow(window);
    // Runs for each page, but AdoptSheet ignores the call once a main window is set.
    if (auto* app = static_cast<CExtensionApp*>(AfxGetApp())) app->AdoptSheet(GetParent(window));
  }
  return CDialog::StandardDlgProc(window, message, wParam, lParam);
}

void ForgetSheetArrays() { g_sheetArrays.clear(); }

ZEL_EXPORT HRESULT ADMIN_Initialize(ADMIN_Connection* connection, ADMIN_AdministratorFunction* administrator,
                                    ADMIN_ExtensionFunction** extension) {
  // Tested before anything is stored, so a refused call leaves the table of an earlier one in use.
  if (connection == nullptr || administrator == nullptr || administrator->pfnGetObjectData == nullptr ||
      extension == nullptr)
    return E_INVALIDARG;
  KeepAdministratorFunctions(administrator);
  *extension = &g_extensionTable;
  return S_OK;
}
