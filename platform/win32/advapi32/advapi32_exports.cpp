// The exports of the ADVAPI32 stand-in, under the names programs look up
// with GetProcAddress.
#include "platform/win32/advapi32/advapi32_calls.h"
#include "platform/win32/module.h"

using zel::win32::advapi::RegistryCalls;

// Goes through the table because the export bears the name of the function it forwards to; a plain
// call by that name would find the export itself. The return code is passed back unchanged.
ZEL_EXPORT LONG RegCloseKey(HKEY key) { return RegistryCalls().closeKey(key); }
// Reaches the legacy form, which asks for full access and a key that is not volatile.
ZEL_EXPORT LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
  return RegistryCalls().createKey(key, subKey, result);
}
ZEL_EXPORT LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return RegistryCalls().deleteKey(key, subKey); }
ZEL_EXPORT LONG RegOpenKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
  return RegistryCalls().openKey(key, subKey, result);
}
// On entry size is the buffer's capacity in bytes, on return the length with the terminator; null
// data asks for the length only.
ZEL_EXPORT LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* size) {
  return RegistryCalls().queryValue(key, subKey, data, size);
}
// The size is handed on, but the function behind it measures the text itself.
ZEL_EXPORT LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD size) {
  return RegistryCalls().setValue(key, subKey, type, data, size);
}
ZEL_EXPORT LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, DWORD access,
                                void* security, HKEY* result, LPDWORD disposition) {
  return RegistryCalls().createKeyEx(key, subKey, reserved, className, options, access, security, result, disposition);
}
ZEL_EXPORT LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD access, HKEY* result) {
  return RegistryCalls().openKeyEx(key, subKey, options, access, result);
}
ZEL_EXPORT LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  return RegistryCalls().queryValueEx(key, name, reserved, type, data, size);
}
ZEL_EXPORT LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  return RegistryCalls().setValueEx(key, name, reserved, type, data, size);
}
// The size comes by value, so the length of the name cannot be returned.
ZEL_EXPORT LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD size) {
  return RegistryCalls().enumKey(key, index, name, size);
}
// Nine LPDWORD parameters follow one another, so the compiler would not notice two of them
// exchanged; their order must stay that of queryInfoKey.
ZEL_EXPORT LONG RegQueryInfoKeyA(HKEY key, LPSTR className, LPDWORD classLength, LPDWORD reserved, LPDWORD subkeys,
                                 LPDWORD maxSubkeyLength, LPDWORD maxClassLength, LPDWORD values,
                                 LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                                 FILETIME* lastWrite) {
  return RegistryCalls().queryInfoKey(key, className, classLength, reserved, subkeys, maxSubkeyLength, maxClassLength,
                                      values, maxValueNameLength, maxValueLength, securityDescriptorSize, lastWrite);
}
