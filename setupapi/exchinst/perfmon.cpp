// The performance object's registration: its Performance values and the
// Linkage list "Export" of the services that report into it (newest first),
// with the multi-string helpers the list needs.
#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

#include "setupapi/exchinst/arg_checks.h"
#include "setupapi/exchinst/conventions.h"
#include "setupapi/exchinst/exchinst.h"

using namespace zel::exchinst;

// Keeps the list of services that share a performance object, and the object's own settings, in
// the registry. Install writes the settings, hands the object's Linkage key to
// HrAddServiceToLinkage and then records the object's name under the service; removal hands the
// same key to HrRemoveName. Both list routines read the whole value through HrGetRegistryValue,
// rebuild it in memory and write it back only when the list changes. CbMultiSz counts each string
// with its NUL but not the list's final NUL: "a", "bc" gives 2 + 3 = 5, so a caller that stores
// the list adds 1.
DWORD CbMultiSz(LPCSTR multiSz) {
  TraceEntry(TraceLevel::kPrivate, "CbMultiSz");
  if (!FOptionalString(multiSz) || multiSz == nullptr) return 0;
  DWORD bytes = 0;
  while (multiSz[bytes] != '\0') bytes += static_cast<DWORD>(std::strlen(multiSz + bytes) + 1);
  return bytes;
}

// Looks for a whole name, ignoring case, and answers S_OK or ZEL_E_NOT_FOUND. The length is in
// bytes, as the registry reports it.
HRESULT HrNameContained(LPCSTR name, LPCSTR multiSz, DWORD length) {
  TraceEntry(TraceLevel::kPrivate, "HrNameContained");
  if (!FRequiredString(name) || !FRequiredString(multiSz)) EXCH_RETURN(E_INVALIDARG);
  // Bounded by the length, so a stored list without its final NUL is safe.
  for (DWORD at = 0; at < length && multiSz[at] != '\0';) {
    size_t n = strnlen(multiSz + at, length - at);
    // The lengths must agree first, because strncasecmp over n characters alone would let the
    // entry "Net" match the name "NetLogon".
    if (n == std::strlen(name) && strncasecmp(multiSz + at, name, n) == 0) return S_OK;
    // Steps over the string and its NUL. For the 4 bytes "ab", NUL, "c" the offset goes 0, 3, 5;
    // the last step passes the length and ends the loop.
    at += static_cast<DWORD>(n + 1);
  }
  return ZEL_E_NOT_FOUND;
}

// Adding a name twice is harmless: one already listed, in whatever case, returns S_OK and leaves
// the stored value and its order alone.
HRESULT HrAddServiceToLinkage(HKEY linkageKey, LPCSTR serviceName) {
  TraceEntry(TraceLevel::kPrivate, "HrAddServiceToLinkage");
  if (!FRequiredString(serviceName)) EXCH_RETURN(E_INVALIDARG);
  RegistryFlushAtEnd flush;
  DWORD type = 0, size = 0;
  LPBYTE data = nullptr;
  HRESULT hr = HrGetRegistryValue(linkageKey, "Export", &type, &size, &data);
  // A missing Export value is the normal state before the first service registers, so only other
  // read errors end the call.
  bool absent = hr == HrFoldWin32(ERROR_FILE_NOT_FOUND);
  if (FAILED(hr) && !absent) EXCH_RETURN(hr);
  std::string old;
  if (!absent) {
    // The copy is made and the block freed before the type is tested, so the early returns below
    // have nothing to release.
    old.assign(reinterpret_cast<const char*>(data), size);
    GlobalFree(data);
    if (type != REG_MULTI_SZ) EXCH_RETURN(E_FAIL);
    if (HrNameContained(serviceName, old.data(), size) == S_OK) return S_OK;
  }
  // Newest first: the name, then the old list as stored, or the list's
  // final NUL when there was none (an empty stored value counts as none,
  // so the result is always a whole multi-string).
  std::string list(serviceName);
  // Adding "C" to a stored "A", "B" puts "C" and its NUL before the old 5 bytes, giving "C", "A",
  // "B" and the old final NUL, 7 bytes in all.
  list.push_back('\0');
  if (old.empty())
    list.push_back('\0');
  else
    list += old;
  LONG rc = RegSetValueExA(linkageKey, "Export", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                           static_cast<DWORD>(list.size()));
  if (rc != ERROR_SUCCESS) EXCH_RETURN(E_FAIL);
  return S_OK;
}

// Rebuilds the list without the entries that equal the name, ignoring case, so duplicates go too.
// The emptied flag reports whether the remaining list holds no strings.
HRESULT HrRemoveName(HKEY key, LPCSTR name, BOOL* emptied) {
  TraceEntry(TraceLevel::kPrivate, "HrRemoveName");
  if (!FRequiredString(name) || !FOutput(emptied)) EXCH_RETURN(E_INVALIDARG);
  RegistryFlushAtEnd flush;
  *emptied = FALSE;
  DWORD type = 0, size = 0;
  LPBYTE data = nullptr;
  // Unlike adding, removal treats a missing Export value as a failure, and each read error becomes
  // E_FAIL.
  if (FAILED(HrGetRegistryValue(key, "Export", &type, &size, &data))) EXCH_RETURN(E_FAIL);
  std::string old(reinterpret_cast<const char*>(data), size);
  GlobalFree(data);
  if (type != REG_MULTI_SZ) EXCH_RETURN(E_FAIL);

  std::string kept;
  bool found = false;
  for (size_t at = 0; at < old.size() && old[at] != '\0';) {
    std::string_view s(old.data() + at, strnlen(old.data() + at, old.size() - at));
    if (s.size() == std::strlen(name) && strncasecmp(s.data(), name, s.size()) == 0)
      found = true;
    else
      kept.append(s).push_back('\0');
    at += s.size() + 1;
  }
  *emptied = kept.empty() ? TRUE : FALSE;
  // Nothing matched, so nothing is written. The flag is already set by now: a list that was empty
  // from the start reports TRUE.
  if (!found) return S_OK;
  kept.push_back('\0');  // an emptied list is stored as one NUL
  // Removing "B" from "A", "B" stores "A", its NUL and the final NUL, 3 bytes; removing "A" next
  // stores 1 byte and sets the flag.
  LONG rc = RegSetValueExA(key, "Export", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                           static_cast<DWORD>(kept.size()));
  EXCH_RETURN(HrFoldRegistry(rc));
}

HRESULT HrInstallServicePerfMon(LPCSTR serviceName, LPCSTR objectName, LPCSTR library, LPCSTR openName,
                                LPCSTR collectName, LPCSTR closeName) {
  TraceEntry(TraceLevel::kPublic, "HrInstallServicePerfMon");
  for (LPCSTR s : {serviceName, objectName, library, openName, collectName, closeName})
    if (!FRequiredString(s)) EXCH_RETURN(E_INVALIDARG);
  // Declared before the keys, so its destructor runs after theirs.
  RegistryFlushAtEnd flush;

  RegKey services, object, linkage, performance;
  LONG rc = OpenKeyFull(HKEY_LOCAL_MACHINE, kServicesKey, &services);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(services.get(), objectName, &object);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(object.get(), "Linkage", &linkage);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(object.get(), "Performance", &performance);
  const struct {
    const char* name;
    LPCSTR text;
  } values[] = {{"Library", library}, {"Open", openName}, {"Collect", collectName}, {"Close", closeName}};
  // The rc chain stops at the first failure and skips the later writes; what was written before it
  // stays, as nothing is rolled back.
  for (const auto& v : values)
    if (rc == ERROR_SUCCESS) rc = SetStringValue(performance.get(), v.name, v.text);
  if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));

  // The service joins the list only after the library and its three entry names are stored, so a
  // failure above never leaves a newly listed service without them.
  HRESULT hr = HrAddServiceToLinkage(linkage.get(), serviceName);
  if (FAILED(hr)) EXCH_RETURN(hr);

  RegKey serviceKey, serviceLinkage, parameters;
  rc = CreateKeyFull(services.get(), serviceName, &serviceKey);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(serviceKey.get(), "Linkage", &serviceLinkage);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(serviceKey.get(), "Parameters", &parameters);
  if (rc == ERROR_SUCCESS) rc = SetStringValue(parameters.get(), "ObjectClass", objectName);
  EXCH_RETURN(HrFoldRegistry(rc));
}

// Takes the service out of the object's Export list and no more: the Performance values and the
// service's own Linkage and Parameters keys stay. The emptied flag tells the caller that no
// service is left in the list.
HRESULT HrRemoveServicePerfMon(LPCSTR serviceName, LPCSTR objectName, BOOL* emptied) {
  TraceEntry(TraceLevel::kPublic, "HrRemoveServicePerfMon");
  if (!FRequiredString(serviceName) || !FRequiredString(objectName) || !FOutput(emptied)) EXCH_RETURN(E_INVALIDARG);
  RegistryFlushAtEnd flush;
  *emptied = FALSE;
  RegKey services, object, linkage;
  LONG rc = OpenKeyFull(HKEY_LOCAL_MACHINE, kServicesKey, &services);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(services.get(), objectName, &object);
  if (rc == ERROR_SUCCESS) rc = CreateKeyFull(object.get(), "Linkage", &linkage);
  if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));
  // HrRemoveName sets its flag before it writes, so a local receives it and the caller sees TRUE
  // only when the write succeeded.
  BOOL empty = FALSE;
  HRESULT hr = HrRemoveName(linkage.get(), serviceName, &empty);
  if (FAILED(hr)) EXCH_RETURN(hr);
  *emptied = empty;
  return S_OK;
}
