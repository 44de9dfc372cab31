// MAPI helpers of the gateway service.
#include "gateway/mapi_helpers.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"

using zel::mapi::ComPtr;

namespace {
// Each helper carries out one MAPI operation and keeps no state between calls. Tables, rows and
// property values belong to scoped owners, so every return path frees them. What a caller receives
// is a copy in a fresh MAPI buffer, which it must free with MAPIFreeBuffer. The two functions that
// return data clear their outputs before the first MAPI call, so a failure there leaves zero and
// null.
constexpr HRESULT kNoSuchFolder = 0x800B0001;
}  // namespace

// Searches the hierarchy table of lpFolder, which lists its direct children only, and stops at the
// first match in table order.
HRESULT HrFindSubfolder(LPMAPIFOLDER lpFolder, LPCSTR lpszName, ULONG* lpcbEntryId, LPENTRYID* lppEntryId) {
  if (lpFolder == nullptr || lpcbEntryId == nullptr || lppEntryId == nullptr) return E_INVALIDARG;
  *lpcbEntryId = 0;
  *lppEntryId = nullptr;
  if (lpszName == nullptr) return E_INVALIDARG;
  ComPtr<IMAPITable> table;
  HRESULT hr = lpFolder->GetHierarchyTable(MAPI_DEFERRED_ERRORS, table.put());
  if (hr == MAPI_E_NOT_FOUND) return kNoSuchFolder;
  if (FAILED(hr)) return hr;
  zel::mapi::TagArray columns;
  hr = zel::mapi::MakeTagArray({PR_DISPLAY_NAME_A, PR_ENTRYID}, columns);
  if (FAILED(hr)) return hr;
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows);
  if (hr == MAPI_E_NOT_FOUND) return kNoSuchFolder;
  if (FAILED(hr)) return hr;
  zel::mapi::RowSet owner(rows);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SRow& row = rows->aRow[i];
    LPSPropValue name = PpropFindProp(row.lpProps, row.cValues, PR_DISPLAY_NAME_A);
    LPSPropValue id = PpropFindProp(row.lpProps, row.cValues, PR_ENTRYID);
    // PpropFindProp compares the whole tag, type included, so a column that came back as an error
    // value yields null here and the row is skipped instead of its union being misread.
    if (name == nullptr || id == nullptr || ::strcasecmp(name->Value.lpszA, lpszName) != 0) continue;
    // The identifier lies in memory of the row set, which is freed on return, hence the copy.
    LPVOID copy = nullptr;
    if (FAILED(MAPIAllocateBuffer(id->Value.bin.cb, &copy))) return E_OUTOFMEMORY;
    if (id->Value.bin.cb) std::memcpy(copy, id->Value.bin.lpb, id->Value.bin.cb);
    *lpcbEntryId = id->Value.bin.cb;
    *lppEntryId = static_cast<LPENTRYID>(copy);
    return S_OK;
  }
  return kNoSuchFolder;
}

HRESULT HrMoveMessage(LPMAPIFOLDER lpSource, LPMAPIFOLDER lpDestination, ULONG cbEntryId, LPENTRYID lpEntryId) {
  if (lpSource == nullptr || lpDestination == nullptr || lpEntryId == nullptr) return E_FAIL;
  // The one-entry list points at the caller's identifier without copying it; the buffer must stay
  // valid until the call returns.
  SBinary one{cbEntryId, reinterpret_cast<LPBYTE>(lpEntryId)};
  ENTRYLIST list{1, &one};
  if (FAILED(lpSource->CopyMessages(&list, nullptr, lpDestination, 0, nullptr, MESSAGE_MOVE))) return E_FAIL;
  return S_OK;
}

HRESULT HrDeleteMessage(LPMAPIFOLDER lpFolder, ULONG cbEntryId, LPENTRYID lpEntryId) {
  if (lpFolder == nullptr || lpEntryId == nullptr) return E_FAIL;
  SBinary one{cbEntryId, reinterpret_cast<LPBYTE>(lpEntryId)};
  ENTRYLIST list{1, &one};
  if (FAILED(lpFolder->DeleteMessages(&list, 0, nullptr, 0))) return E_FAIL;
  return S_OK;
}

HRESULT HrGetStringProp(LPMAPIPROP lpObject, ULONG ulPropTag, ULONG* lpcbValue, LPVOID* lppValue) {
  if (lpObject == nullptr || lpcbValue == nullptr || lppValue == nullptr) return E_FAIL;
  *lpcbValue = 0;
  *lppValue = nullptr;
  bool wide = PROP_TYPE(ulPropTag) == PT_UNICODE;
  if (!wide && PROP_TYPE(ulPropTag) != PT_STRING8) return E_FAIL;
  LPSPropValue value = nullptr;
  HRESULT hr = HrGetOneProp(lpObject, ulPropTag, &value);
  if (hr == MAPI_E_NOT_FOUND) return MAPI_E_NOT_FOUND;
  if (FAILED(hr) || value == nullptr) return E_FAIL;
  zel::mapi::MapiBuffer<SPropValue> owner(value);
  // An error value in place of the property is a failure to read it.
  if (PROP_TYPE(value->ulPropTag) != PROP_TYPE(ulPropTag)) return E_FAIL;
  const void* text = wide ? static_cast<const void*>(value->Value.lpszW) : value->Value.lpszA;
  if (text == nullptr) return E_FAIL;
  // The size includes the terminator: "abc" gives 3 + 1 = 4 bytes as PT_STRING8 and 3 x 2 + 2 = 8
  // as PT_UNICODE.
  ULONG bytes =
      wide ? static_cast<ULONG>(std::char_traits<WCHAR>::length(value->Value.lpszW) * sizeof(WCHAR) + sizeof(WCHAR))
           : static_cast<ULONG>(std::strlen(value->Value.lpszA) + 1);
  LPVOID copy = nullptr;
  if (FAILED(MAPIAllocateBuffer(bytes, &copy))) return E_OUTOFMEMORY;
  std::memcpy(copy, text, bytes);
  *lpcbValue = bytes;
  *lppValue = copy;
  return S_OK;
}

HRESULT HrSetBoolProp(LPMAPIPROP lpObject, ULONG ulPropTag, USHORT usValue) {
  if (lpObject == nullptr) return E_FAIL;
  SPropValue value{};
  // Only the low 16 bits of the tag change: 0x3001001E becomes 0x3001000B, so a caller may pass
  // the property under another type.
  value.ulPropTag = CHANGE_PROP_TYPE(ulPropTag, PT_BOOLEAN);
  value.Value.b = usValue;
  if (FAILED(lpObject->SetProps(1, &value, nullptr))) return E_FAIL;
  return S_OK;
}
