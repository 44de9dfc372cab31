// Deleting key trees (a service's keys, a conversion registration) and
// writing the conversion registration that the gateway's conversion engine
// reads at its start.
#include <string>

#include "setupapi/exchinst/arg_checks.h"
#include "setupapi/exchinst/conventions.h"
#include "setupapi/exchinst/exchinst.h"

using namespace zel::exchinst;

// Deletes registry trees depth first and writes conversion registrations. The two public removers
// check the name, open their fixed parent key and call HrDeleteTree, which empties the named key
// through HrDeleteContainedKeys and then deletes the key itself. The recursion works from the
// bottom up because RegDeleteKey refuses a key that still has subkeys. All levels share one name
// buffer, so a name in it is good only until the next recursive call. An error stops the work at
// once, and whatever was deleted by then stays deleted.
HRESULT HrDeleteContainedKeysInternal(HKEY key, LPWSTR nameBuffer) {
  TraceEntry(TraceLevel::kPrivate, "HrDeleteContainedKeysInternal");
  if (!FRequiredWideString(nameBuffer)) EXCH_RETURN(E_INVALIDARG);
  for (;;) {
    // The call overwrites length with the name's length, so it is set back to the full buffer size
    // before each enumeration.
    DWORD length = kWideNameBuffer;
    // The index stays 0 because each pass deletes that subkey and the next one moves into its
    // place; counting up would skip keys.
    LONG rc = RegEnumKeyExW(key, 0, nameBuffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return S_OK;
    if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));
    {
      HKEY child = nullptr;
      rc = RegOpenKeyExW(key, nameBuffer, 0, KEY_ALL_ACCESS, &child);
      if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));
      HRESULT hr = HrDeleteContainedKeysInternal(child, nameBuffer);
      // The child is closed before the recursion's result is looked at, so a failure leaks no
      // handle, and before its parent deletes it. A failed close is only traced.
      if (RegCloseKey(child) != ERROR_SUCCESS) TraceResult(E_FAIL, __FILE__, __LINE__);
      if (FAILED(hr)) EXCH_RETURN(hr);
    }
    // The recursion has used the buffer: name subkey 0 again.
    length = kWideNameBuffer;
    rc = RegEnumKeyExW(key, 0, nameBuffer, &length, nullptr, nullptr, nullptr, nullptr);
    // With A (holding B) and C below the key, the recursion deletes B and leaves "B" in the
    // buffer. The second enumeration brings back "A", which is deleted here, and the next pass
    // finds C at index 0.
    if (rc == ERROR_SUCCESS) rc = RegDeleteKeyW(key, nameBuffer);
    if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));
  }
}

HRESULT HrDeleteContainedKeys(HKEY key) {
  TraceEntry(TraceLevel::kPrivate, "HrDeleteContainedKeys");
  RegistryFlushAtEnd flush;
  // One buffer on this frame serves the whole recursion, so deep trees do not add a name array per
  // level.
  char16_t name[kWideNameBuffer] = {};
  EXCH_RETURN(HrDeleteContainedKeysInternal(key, name));
}

namespace {
// Deletes parent\name with everything below it.
HRESULT HrDeleteTree(HKEY parent, LPCSTR name) {
  RegKey key;
  LONG rc = OpenKeyFull(parent, name, &key);
  if (rc != ERROR_SUCCESS) return HrFoldRegistry(rc);
  HRESULT hr = HrDeleteContainedKeys(key.get());
  if (FAILED(hr)) return hr;
  // The handle must be closed first: a key deleted while a handle to it is open is only marked,
  // and goes away when the last handle closes.
  key.Close();
  return HrFoldRegistry(RegDeleteKeyA(parent, name));
}
}  // namespace

HRESULT HrRemoveRegistry(LPCSTR keyName) {
  TraceEntry(TraceLevel::kPublic, "HrRemoveRegistry");
  // One key below Services only: an empty name would open Services itself
  // and delete every service's configuration.
  if (!FRequiredString(keyName) || !FSingleKeyName(keyName)) EXCH_RETURN(E_INVALIDARG);
  RegistryFlushAtEnd flush;
  RegKey services;
  LONG rc = OpenKeyFull(HKEY_LOCAL_MACHINE, kServicesKey, &services);
  if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));
  EXCH_RETURN(HrDeleteTree(services.get(), keyName));
}

// Writes the values under the registration's GetTrivialVector subkey, stopping at the first error
// and leaving earlier writes in place. The classes argument is a multi-string and must end in two
// NULs, since its size is found by walking it.
HRESULT HrInstallMessageConverter(LPCSTR libraryName, LPCSTR registrationName, LPCSTR classes, LPCSTR options,
                                  LPCSTR point) {
  TraceEntry(TraceLevel::kPublic, "HrInstallMessageConverter");
  if (!FRequiredString(libraryName) || !FRequiredString(registrationName) || !FRequiredString(classes) ||
      !FOptionalString(options) || !FRequiredString(point))
    EXCH_RETURN(E_INVALIDARG);
  RegistryFlushAtEnd flush;
  RegKey conversions, registration, entry;
  LONG rc = CreateKeyFull(HKEY_LOCAL_MACHINE, kConversionsKey, &conversions);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(conversions.get(), registrationName, &registration);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(registration.get(), "GetTrivialVector", &entry);
  if (rc == ERROR_SUCCESS)
    rc = RegSetValueExA(entry.get(), "Classes", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(classes),
                        CbMultiSz(classes) + 1);
  // Null options write no Options value, while an empty string is written as one.
  if (rc == ERROR_SUCCESS && options != nullptr) rc = SetStringValue(entry.get(), "Options", options);
  if (rc == ERROR_SUCCESS) rc = SetStringValue(entry.get(), "Point", point);
  EXCH_RETURN(HrFoldRegistry(rc));
}

HRESULT HrRemoveMessageConverter(LPCSTR registrationName) {
  TraceEntry(TraceLevel::kPublic, "HrRemoveMessageConverter");
  // One registration only: an empty name would take every library's.
  if (!FRequiredString(registrationName) || !FSingleKeyName(registrationName)) EXCH_RETURN(E_INVALIDARG);
  RegistryFlushAtEnd flush;
  RegKey conversions;
  // Opened, not created: if the parent key is missing, the call returns that error and adds
  // nothing to the registry.
  LONG rc = OpenKeyFull(HKEY_LOCAL_MACHINE, kConversionsKey, &conversions);
  if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));
  EXCH_RETURN(HrDeleteTree(conversions.get(), registrationName));
}
