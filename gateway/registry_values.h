// Registry writes of the gateway service: one typed value each.
//
//   HrSetRegString   REG_SZ with the text and its NUL
//   HrSetRegDword    REG_DWORD
//
// Win32 failures come back as HRESULT_FROM_WIN32.
#pragma once

#include "platform/win32/registry.h"
#include "platform/win32/types.h"

HRESULT HrSetRegString(HKEY hKey, LPCSTR lpszValue, LPCSTR lpszText);
HRESULT HrSetRegDword(HKEY hKey, LPCSTR lpszValue, DWORD dwValue);
