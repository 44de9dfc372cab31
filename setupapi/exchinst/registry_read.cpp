// Reading registry values into new global blocks: HrGetRegistryValue, the
// string reader HrGetRegistryString and the four service readers built on it.
#include <cstring>
#include <string>

#include "setupapi/exchinst/arg_checks.h"
#include "setupapi/exchinst/conventions.h"
#include "setupapi/exchinst/exchinst.h"

using namespace zel::exchinst;

// Reads registry values in layers. The four service readers go through HrGetServiceValue, which
// picks the key path and the expected type, to HrGetRegistryString, which opens the key under
// HKLM, and on to HrGetRegistryValue, which asks for the size, allocates a block and reads into
// it. The block travels back up to the caller, replaced on the way only when its text lacks a
// final NUL. A layer that rejects the data frees the block before it returns.
HRESULT HrGetRegistryValue(HKEY key, LPCSTR valueName, DWORD* type, DWORD* size, LPBYTE* data) {
  TraceEntry(TraceLevel::kPrivate, "HrGetRegistryValue");
  if (!FRequiredString(valueName) || !FOutput(type) || !FOutput(size) || !FOutput(data)) EXCH_RETURN(E_INVALIDARG);
  RegistryFlushAtEnd flush;
  *type = 0;
  *size = 0;
  *data = nullptr;
  DWORD bytes = 0;
  LONG rc = RegQueryValueExA(key, valueName, nullptr, type, nullptr, &bytes);
  if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));
  auto* block = static_cast<LPBYTE>(GlobalAlloc(GMEM_FIXED, bytes));
  // The type found by the size query stays set on this path, which is how HrGetRegistryString
  // knows to pass an allocation error on unchanged.
  if (block == nullptr) EXCH_RETURN(HrFoldLastError());
  // Passed in as the block's capacity and returned as the bytes read. A value that grew since the
  // size query fails with ERROR_MORE_DATA instead of overrunning the block.
  DWORD got = bytes;
  rc = RegQueryValueExA(key, valueName, nullptr, type, block, &got);
  if (rc != ERROR_SUCCESS) {
    GlobalFree(block);
    *type = 0;
    EXCH_RETURN(HrFoldRegistry(rc));
  }
  *size = got;
  *data = block;
  return S_OK;
}

// The name fills the %s of pathFormat to give a path below HKLM. The stored type must equal
// expectedType exactly, so REG_SZ and REG_EXPAND_SZ are not interchangeable here.
HRESULT HrGetRegistryString(LPCSTR name, LPCSTR pathFormat, LPCSTR valueName, DWORD expectedType, LPSTR* result) {
  TraceEntry(TraceLevel::kPublic, "HrGetRegistryString");
  if (!FRequiredString(name) || !FRequiredString(pathFormat) || !FRequiredString(valueName) || !FOutput(result))
    EXCH_RETURN(E_INVALIDARG);
  RegistryFlushAtEnd flush;
  *result = nullptr;
  std::string path;
  if (!FComposePath(&path, kRegistryPathBuffer, pathFormat, name)) EXCH_RETURN(E_FAIL);
  RegKey key;
  LONG rc = OpenKeyFull(HKEY_LOCAL_MACHINE, path.c_str(), &key);
  if (rc != ERROR_SUCCESS) EXCH_RETURN(HrFoldRegistry(rc));
  DWORD type = 0, size = 0;
  LPBYTE data = nullptr;
  HRESULT hr = HrGetRegistryValue(key.get(), valueName, &type, &size, &data);
  if (FAILED(hr)) EXCH_RETURN(type == 0 ? E_FAIL : hr);  // missing: E_FAIL; a later failure keeps its code
  if (type != expectedType) {
    GlobalFree(data);
    EXCH_RETURN(E_FAIL);
  }
  // The caller takes the block as a string: a value stored without its NUL
  // gets one, so nothing reads past the block.
  if (size == 0 || data[size - 1] != '\0') {
    // A zero size also comes here; it is tested first because size - 1 would wrap around and index
    // far outside the block.
    LPSTR copy = GlobalDupString(std::string_view(reinterpret_cast<const char*>(data), size));
    GlobalFree(data);
    if (copy == nullptr) EXCH_RETURN(HrFoldLastError());
    *result = copy;
    return S_OK;
  }
  *result = reinterpret_cast<LPSTR>(data);
  return S_OK;
}

namespace {
constexpr char kParametersFormat[] = "SYSTEM\\CurrentControlSet\\Services\\%s\\Parameters";
constexpr char kServiceFormat[] = "SYSTEM\\CurrentControlSet\\Services\\%s";

// Shared body of the four readers; routine is the public caller's name, so the trace shows that
// name and not this helper's.
HRESULT HrGetServiceValue(const char* routine, LPCSTR serviceName, LPSTR* result, const char* format, const char* value,
                          DWORD type) {
  TraceEntry(TraceLevel::kPublic, routine);
  if (!FRequiredString(serviceName) || !FOutput(result)) EXCH_RETURN(E_INVALIDARG);
  EXCH_RETURN(HrGetRegistryString(serviceName, format, value, type, result));
}
}  // namespace

HRESULT HrGetServiceServerName(LPCSTR serviceName, LPSTR* serverName) {
  return HrGetServiceValue("HrGetServiceServerName", serviceName, serverName, kParametersFormat, "HomeDSA", REG_SZ);
}

HRESULT HrGetServiceSiteDN(LPCSTR serviceName, LPSTR* siteDN) {
  return HrGetServiceValue("HrGetServiceSiteDN", serviceName, siteDN, kParametersFormat, "SiteDN", REG_SZ);
}

HRESULT HrGetServiceCommonName(LPCSTR serviceName, LPSTR* commonName) {
  return HrGetServiceValue("HrGetServiceCommonName", serviceName, commonName, kParametersFormat, "CommonName", REG_SZ);
}

// ImagePath sits in the service's own key, not under Parameters, and must be REG_EXPAND_SZ.
// Variables such as %SystemRoot% come back unexpanded, as stored.
HRESULT HrGetServiceExecutableName(LPCSTR serviceName, LPSTR* executableName) {
  return HrGetServiceValue("HrGetServiceExecutableName", serviceName, executableName, kServiceFormat, "ImagePath",
                           REG_EXPAND_SZ);
}
