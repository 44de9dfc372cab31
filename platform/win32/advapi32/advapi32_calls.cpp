// The registry behind the ADVAPI32 stand-in: the platform's calls, and the
// legacy forms (RegCreateKeyA, RegOpenKeyA, RegQueryValueA, RegSetValueA,
// RegEnumKeyA) written over them.
#include "platform/win32/advapi32/advapi32_calls.h"

#include <cstring>

#include "platform/win32/registry.h"

namespace zel::win32::advapi {
namespace {

constexpr LONG kInvalidData = 13;  // a default value that is not text

// A null subKey is passed on as an empty name. The caller must close the key it receives.
LONG CreateKey(HKEY key, LPCSTR subKey, HKEY* result) {
  return RegCreateKeyExA(key, subKey ? subKey : "", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         result, nullptr);
}

LONG OpenKey(HKEY key, LPCSTR subKey, HKEY* result) {
  return RegOpenKeyExA(key, subKey ? subKey : "", 0, KEY_ALL_ACCESS, result);
}

// The default value of a subkey, as text; an unset default is empty.
LONG QueryValue(HKEY key, LPCSTR subKey, LPSTR data, LONG* size) {
  // A buffer without a size has no known capacity; a size without a buffer just asks for the
  // length.
  if (size == nullptr && data != nullptr) return ERROR_INVALID_PARAMETER;
  HKEY sub = nullptr;
  LONG rc = OpenKey(key, subKey, &sub);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0, bytes = size ? static_cast<DWORD>(*size) : 0;
  rc = RegQueryValueExA(sub, "", nullptr, &type, reinterpret_cast<BYTE*>(data), data ? &bytes : &bytes);
  // Closed before the result is looked at, so every path below has released the key.
  RegCloseKey(sub);
  // An unset default succeeds as an empty string of length 1, the terminator alone. With a size of
  // 0 nothing is written, but the size still becomes 1.
  if (rc == ERROR_FILE_NOT_FOUND) {
    if (data != nullptr && size != nullptr && *size >= 1) data[0] = '\0';
    if (size) *size = 1;
    return ERROR_SUCCESS;
  }
  if (rc == ERROR_SUCCESS && type != REG_SZ) return kInvalidData;
  // Also set when the query failed for another reason, alongside its error code.
  if (size) *size = static_cast<LONG>(bytes);
  return rc;
}

// The last argument, the caller's length, is ignored: the text is measured instead, so "abc" is
// stored as 4 bytes with its terminator.
LONG SetValue(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD) {
  if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY sub = nullptr;
  LONG rc = CreateKey(key, subKey, &sub);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExA(sub, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                      static_cast<DWORD>(std::strlen(data) + 1));
  RegCloseKey(sub);
  return rc;
}

LONG EnumKey(HKEY key, DWORD index, LPSTR name, DWORD size) {
  // A local copy takes the length the call writes back, so the caller sees only the name and the
  // return code.
  DWORD length = size;
  return RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
}

// Takes security as void* to fit the table, whose header knows only types.h, and casts it back
// here.
LONG CreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, DWORD access, void* security,
                 HKEY* result, LPDWORD disposition) {
  return RegCreateKeyExA(key, subKey, reserved, className, options, access,
                         static_cast<LPSECURITY_ATTRIBUTES>(security), result, disposition);
}

}  // namespace

const Calls& RegistryCalls() {
  // Filled by position, so the order must follow the fields of Calls. Entries with equal
  // signatures, such as createKey and openKey, could be swapped without a compile error.
  static const Calls calls = {&RegCloseKey,      &CreateKey,      &RegDeleteKeyA, &OpenKey,
                              &QueryValue,       &SetValue,       &CreateKeyEx,   &RegOpenKeyExA,
                              &RegQueryValueExA, &RegSetValueExA, &EnumKey,       &RegQueryInfoKeyA};
  return calls;
}

}  // namespace zel::win32::advapi
