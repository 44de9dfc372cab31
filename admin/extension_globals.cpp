// The extension library's process-wide state.
#include "admin/extension_globals.h"

namespace {
// Keeps the library's shared state in file-local variables, reached from other code only through
// the accessors below.
AFX_MODULE_STATE g_state;
ADMIN_AdministratorFunction* g_administrator = nullptr;
CPtrList g_pages(2);
LANGID g_language = LANG_ENGLISH;
}  // namespace

AFX_MODULE_STATE* ExtensionModuleState() { return &g_state; }
HINSTANCE ExtensionInstance() { return g_state.instance; }
ADMIN_AdministratorFunction* AdministratorFunctions() { return g_administrator; }
// Only the pointer is kept, so the table must stay valid for as long as pages call through it.
void KeepAdministratorFunctions(ADMIN_AdministratorFunction* functions) { g_administrator = functions; }
CPtrList& PageList() { return g_pages; }
LANGID SelectedLanguage() { return g_language; }
void SetSelectedLanguage(LANGID language) { g_language = language; }
