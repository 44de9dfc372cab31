// ANSI text to UTF-16 in a MAPI buffer.
#include "gateway/string_conversion.h"

#include "platform/mapi/buffer.h"
#include "platform/win32/codepage.h"
#include "platform/win32/errors.h"

HRESULT HrAnsiToWide(LPCSTR lpszText, LPWSTR* lppwszText) {
  if (lppwszText == nullptr) return E_INVALIDARG;
  *lppwszText = nullptr;
  if (lpszText == nullptr) return E_FAIL;
  // The length with the NUL, so an empty text gives one wide NUL.
  int count = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, lpszText, -1, nullptr, 0);
  if (count <= 0) return E_FAIL;
  LPVOID block = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(count * sizeof(WCHAR)), &block))) return E_OUTOFMEMORY;
  auto* wide = static_cast<LPWSTR>(block);
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, lpszText, -1, wide, count) != count) {
    MAPIFreeBuffer(block);
    return E_FAIL;
  }
  *lppwszText = wide;
  return S_OK;
}
