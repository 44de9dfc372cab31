// The gateway's service entry: HrInstallService (entry and Parameters),
// HrRemoveService, and HrEnumProductServices, which finds the instances
// installed under one product key.
#include <strings.h>

#include <cstring>
#include <string>

#include "setupapi/exchinst/arg_checks.h"
#include "setupapi/exchinst/conventions.h"
#include "setupapi/exchinst/exchinst.h"
#include "setupapi/exchinst/scm_calls.h"

using namespace zel::exchinst;

// Creates, removes and finds service entries through the service control manager and the registry.
// HrInstallService creates the service first and then writes its Parameters key, where ProductGUID
// records the product it belongs to. HrEnumProductServices later reads that value under every
// service key it can open and returns the matching names. HrRemoveService needs only the service
// name. Handles and keys sit in local owners, so an early return closes them too.
HRESULT HrInstallService(LPCSTR homeServer, LPCSTR site, LPCSTR displayName, LPCSTR serviceName, LPCSTR commonName,
                         LPCSTR objectGuid, LPCSTR productKey, LPCSTR imagePath, LPCSTR dependencies, LPCSTR account,
                         LPCSTR password) {
  TraceEntry(TraceLevel::kPublic, "HrInstallService");
  for (LPCSTR s : {homeServer, site, displayName, serviceName, commonName, objectGuid, productKey, imagePath,
                   dependencies, account, password})
    if (!FRequiredString(s)) EXCH_RETURN(E_INVALIDARG);
  // Declared before the handles and keys, so it is destroyed after them.
  RegistryFlushAtEnd flush;

  ScmOwner manager(ScmOpenManager());
  if (manager.get() == nullptr) EXCH_RETURN(HrFoldLastError());
  ScmOwner service(
      ScmCreateService(manager.get(), {serviceName, displayName, imagePath, dependencies, account, password}));
  // The last error is folded into the result before the owners' destructors run, so closing the
  // manager cannot change it.
  if (service.get() == nullptr) EXCH_RETURN(HrFoldLastError());

  // The service stays when a step below fails; the caller removes it.
  RegKey services, serviceKey, parameters;
  // From here rc holds the first error, and later steps are skipped once it is set.
  LONG rc = OpenKeyFull(HKEY_LOCAL_MACHINE, kServicesKey, &services);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(services.get(), serviceName, &serviceKey);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(serviceKey.get(), "Parameters", &parameters);
  // ProductGUID comes last: if an earlier value fails, the new key has none, and
  // HrEnumProductServices passes over the service.
  const struct {
    const char* name;
    LPCSTR text;
  } values[] = {{"HomeDSA", homeServer},
                {"SiteDN", site},
                {"CommonName", commonName},
                {"ObjectGUID", objectGuid},
                {"ProductGUID", productKey}};
  for (const auto& v : values)
    if (rc == ERROR_SUCCESS) rc = SetStringValue(parameters.get(), v.name, v.text);
  EXCH_RETURN(HrFoldRegistry(rc));
}

HRESULT HrRemoveService(LPCSTR serviceName) {
  TraceEntry(TraceLevel::kPublic, "HrRemoveService");
  if (!FRequiredString(serviceName)) EXCH_RETURN(E_INVALIDARG);
  ScmOwner manager(ScmOpenManager());
  if (manager.get() == nullptr) EXCH_RETURN(HrFoldLastError());
  ScmOwner service(ScmOpenService(manager.get(), serviceName));
  if (service.get() == nullptr) EXCH_RETURN(HrFoldLastError());
  // Both handles are still open at this point; their owners close them on return, which the
  // manager needs before it can drop the entry.
  if (!ScmDeleteService(service.get())) EXCH_RETURN(HrFoldLastError());
  return S_OK;
}

namespace {

// Stands in for a missing or empty name, because an empty string would end the multi-string early
// and put the two lists out of step.
constexpr char kNoDisplayName[] = "No Display Name!";

// A REG_SZ value of an open key as text; false when it cannot be read or
// has another type.
bool ReadStringValue(HKEY key, LPCSTR name, std::string* text) {
  DWORD type = 0, size = 0;
  LPBYTE data = nullptr;
  if (FAILED(HrGetRegistryValue(key, name, &type, &size, &data))) return false;
  bool ok = type == REG_SZ;
  // Bounded by size, since a registry string may be stored without its NUL.
  if (ok) text->assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  GlobalFree(data);
  return ok;
}

// Appends one string and the list's final NUL, as a multi-string grows.
void AppendToList(std::string* list, const std::string& s) {
  // Drops the final NUL of the list so far. Adding "ab" to an empty list gives ab\0\0, and adding
  // "c" then gives ab\0c\0\0.
  if (!list->empty()) list->pop_back();
  list->append(s);
  list->push_back('\0');
  list->push_back('\0');
}

}  // namespace

// The two lists run in parallel: the nth display name belongs to the nth service name. When
// nothing matches, the result is S_OK with both outputs null. The blocks come from GlobalAlloc and
// pass to the caller.
HRESULT HrEnumProductServices(LPCSTR productKey, LPSTR* serviceNames, LPSTR* displayNames) {
  TraceEntry(TraceLevel::kPublic, "HrEnumProductServices");
  if (!FRequiredString(productKey) || !FOutput(serviceNames) || !FOutput(displayNames)) EXCH_RETURN(E_INVALIDARG);
  RegistryFlushAtEnd flush;
  *serviceNames = nullptr;
  *displayNames = nullptr;

  // Full access to the manager, so that the walk fails without the rights
  // to install.
  ScmOwner manager(ScmOpenManager());
  if (manager.get() == nullptr) EXCH_RETURN(HrFoldLastError());
  RegKey services;
  LONG rc = OpenKeyFull(HKEY_LOCAL_MACHINE, kServicesKey, &services);
  if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));

  std::string names, displays;
  for (DWORD index = 0;; ++index) {
    char name[kServiceNameBuffer];
    // Set anew on each turn, because the call replaces it with the length of the name.
    DWORD length = sizeof name;
    rc = RegEnumKeyExA(services.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) continue;  // a name too long for ours cannot be one of our instances
    if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));

    std::string parametersPath;
    // Unlike a service without Parameters, which is skipped, a path that cannot be composed ends
    // the whole walk.
    if (!FComposePath(&parametersPath, kRegistryPathBuffer, "%s\\Parameters", name)) EXCH_RETURN(E_FAIL);
    RegKey parameters;
    if (OpenKeyFull(services.get(), parametersPath.c_str(), &parameters) != ERROR_SUCCESS) continue;
    std::string product;
    if (!ReadStringValue(parameters.get(), "ProductGUID", &product)) continue;
    // An empty value is compared as this text, so no other key matches it.
    if (product.empty()) product = "(null)";

    std::string display;
    RegKey serviceKey;
    // A display name that cannot be read does not drop the service from the result.
    if (OpenKeyFull(services.get(), name, &serviceKey) != ERROR_SUCCESS ||
        !ReadStringValue(serviceKey.get(), "DisplayName", &display) || display.empty())
      display = kNoDisplayName;

    if (strcasecmp(productKey, product.c_str()) == 0) {
      AppendToList(&names, name);
      AppendToList(&displays, display);
    }
  }
  if (names.empty()) return S_OK;
  *serviceNames = static_cast<LPSTR>(GlobalAlloc(GMEM_FIXED, names.size()));
  if (*serviceNames == nullptr) EXCH_RETURN(HrFoldLastError());
  *displayNames = static_cast<LPSTR>(GlobalAlloc(GMEM_FIXED, displays.size()));
  if (*displayNames == nullptr) {
    // Taken before the first block is released, since that call could change the last error.
    HRESULT hr = HrFoldLastError();
    FreeGlobalOutput(serviceNames);
    EXCH_RETURN(hr);
  }
  // Copied by size, as a string copy would stop at the NUL after the first name.
  std::memcpy(*serviceNames, names.data(), names.size());
  std::memcpy(*displayNames, displays.data(), displays.size());
  return S_OK;
}
