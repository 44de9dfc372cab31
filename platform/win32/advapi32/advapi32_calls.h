// The registry calls the ADVAPI32 stand-in module exports by name, as the
// platform's own functions (advapi32_calls.cpp) and the legacy forms that
// programs bind at run time. Only types.h is seen here, so the exports can
// carry the platform's names without meeting its declarations.
#pragma once

#include "platform/win32/types.h"

namespace zel::win32::advapi {

struct Calls {
  LONG (*closeKey)(HKEY);
  LONG (*createKey)(HKEY, LPCSTR, HKEY*);
  LONG (*deleteKey)(HKEY, LPCSTR);
  LONG (*openKey)(HKEY, LPCSTR, HKEY*);
  LONG (*queryValue)(HKEY, LPCSTR, LPSTR, LONG*);
  LONG (*setValue)(HKEY, LPCSTR, DWORD, LPCSTR, DWORD);
  LONG (*createKeyEx)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, DWORD, void*, HKEY*, LPDWORD);
  LONG (*openKeyEx)(HKEY, LPCSTR, DWORD, DWORD, HKEY*);
  LONG (*queryValueEx)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
  LONG (*setValueEx)(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD);
  LONG (*enumKey)(HKEY, DWORD, LPSTR, DWORD);
  LONG(*queryInfoKey)
  (HKEY, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, FILETIME*);
};

const Calls& RegistryCalls();

}  // namespace zel::win32::advapi
