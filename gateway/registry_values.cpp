// Typed registry values for the event source and the counters.
#include "gateway/registry_values.h"

#include <cstring>

#include "platform/win32/errors.h"

// Writes one registry value per call and turns a Win32 error code into an HRESULT; a null text is
// refused before its length is taken.
HRESULT HrSetRegString(HKEY hKey, LPCSTR lpszValue, LPCSTR lpszText) {
  if (lpszText == nullptr) return E_INVALIDARG;
  LONG rc = RegSetValueExA(hKey, lpszValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpszText),
                           static_cast<DWORD>(std::strlen(lpszText) + 1));
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

HRESULT HrSetRegDword(HKEY hKey, LPCSTR lpszValue, DWORD dwValue) {
  // Lays the number out low byte first whatever the host's byte order: 0x12345678 is stored as 78
  // 56 34 12.
  BYTE bytes[4] = {static_cast<BYTE>(dwValue), static_cast<BYTE>(dwValue >> 8), static_cast<BYTE>(dwValue >> 16),
                   static_cast<BYTE>(dwValue >> 24)};
  LONG rc = RegSetValueExA(hKey, lpszValue, 0, REG_DWORD, bytes, 4);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}
