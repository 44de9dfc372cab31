// ZEL3EADM's load and unload: its resources, the default settings, the
// application object and the page object live while the library is loaded.
#include <optional>

#include "admin/extension_app.h"
#include "admin/extension_globals.h"
#include "admin/extension_table.h"
#include "admin/gateway_page.h"
#include "admin/page_resources.h"
#include "platform/win32/module.h"

namespace {
std::optional<CExtensionApp> g_app;
std::optional<CGatewayPage> g_page;
}  // namespace

ZEL_EXPORT BOOL DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ExtensionModuleState()->instance = instance;
    RegisterPageResources(instance);
    FillGatewayDefaults();
    AFX_MANAGE_STATE(ExtensionModuleState());
    g_app.emplace();
    g_page.emplace();
    return g_app->InitInstance();
  }
  if (reason == DLL_PROCESS_DETACH) {
    AFX_MANAGE_STATE(ExtensionModuleState());
    g_page.reset();
    g_app.reset();
    ForgetSheetArrays();
    KeepAdministratorFunctions(nullptr);
    UnregisterPageResources(instance);
  }
  return TRUE;
}
