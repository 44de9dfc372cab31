// The registry entry points of ADVAPI32, bound by name at the start of
// setup and kept until the toolkit ends.
#include "platform/win32/module.h"
#include "setupapi/system_helpers.h"

namespace zel::setup {
namespace {

// This handle and g_entryPoints change together: either the module is held and the table points
// into it, or both are cleared.
HMODULE g_library = nullptr;
RegistryEntryPoints g_entryPoints{};

}  // namespace

BOOL FLoadEntryPointsFrom(const char* library) {
  // Dropping the old set first means a failed load leaves an empty table, never pointers from an
  // earlier library.
  FreeRegistryEntryPoints();
  HMODULE module = LoadLibraryA(library);
  if (module == nullptr) return FALSE;
  RegistryEntryPoints e{};
  const struct {
    FARPROC* slot;
    const char* name;
  } required[] = {{&e.regCloseKey, "RegCloseKey"},      {&e.regCreateKey, "RegCreateKeyA"},
                  {&e.regDeleteKey, "RegDeleteKeyA"},   {&e.regOpenKey, "RegOpenKeyA"},
                  {&e.regQueryValue, "RegQueryValueA"}, {&e.regSetValue, "RegSetValueA"}},
    optional[] = {{&e.regCreateKeyEx, "RegCreateKeyExA"},   {&e.regOpenKeyEx, "RegOpenKeyExA"},
                  {&e.regQueryValueEx, "RegQueryValueExA"}, {&e.regSetValueEx, "RegSetValueExA"},
                  {&e.regEnumKey, "RegEnumKeyA"},           {&e.regQueryInfoKey, "RegQueryInfoKeyA"}};
  // The pointers are gathered in the local e, so one missing required name frees the module and
  // g_entryPoints stays cleared.
  for (const auto& r : required) {
    *r.slot = GetProcAddress(module, r.name);
    if (*r.slot == nullptr) {
      FreeLibrary(module);
      return FALSE;
    }
  }
  // A name not found leaves a null slot and the load still succeeds, so callers must test these
  // six before calling them.
  for (const auto& o : optional) *o.slot = GetProcAddress(module, o.name);
  g_library = module;
  g_entryPoints = e;
  return TRUE;
}

BOOL FLoadRegistryEntryPoints() { return FLoadEntryPointsFrom("ADVAPI32.DLL"); }

const RegistryEntryPoints& RegistryEntries() { return g_entryPoints; }

// Calling this again is harmless, since the handle is nulled after the first release.
void FreeRegistryEntryPoints() {
  if (g_library != nullptr) FreeLibrary(g_library);
  g_library = nullptr;
  g_entryPoints = RegistryEntryPoints{};
}

}  // namespace zel::setup
