/*
 * Reads single MAPI properties into std::string copies and manages the memory of address list
 * rows. A list starts zero-filled in HrAllocAdrList, HrSetAdrListRow replaces whole rows with deep
 * copies, and the two Dup functions attach further data to an existing buffer. FindInRow and
 * StringAt return pointers into the row, which end with that row's array.
 */
#include "gateway/flow/address_list_util.h"

#include <cstring>

#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/util.h"

namespace zel::flow {

namespace {

// Absence can arrive as the return code or as a PT_ERROR value; both become MAPI_E_NOT_FOUND, and
// other failures become E_FAIL.
HRESULT ReadOne(LPMAPIPROP object, ULONG tag, zel::mapi::PropArray& value) {
  if (object == nullptr) return E_INVALIDARG;
  LPSPropValue prop = nullptr;
  HRESULT hr = HrGetOneProp(object, tag, &prop);
  // Ownership is taken before any check, so each return below frees the property.
  value.reset(prop);
  if (hr == MAPI_E_NOT_FOUND) return MAPI_E_NOT_FOUND;
  if (FAILED(hr) || prop == nullptr) return E_FAIL;
  if (PROP_TYPE(prop->ulPropTag) == PT_ERROR) return prop->Value.err == MAPI_E_NOT_FOUND ? MAPI_E_NOT_FOUND : E_FAIL;
  return S_OK;
}

}  // namespace

HRESULT GetStringProp(LPMAPIPROP object, ULONG tag, std::string& value) {
  value.clear();
  zel::mapi::PropArray prop;
  HRESULT hr = ReadOne(object, tag, prop);
  if (FAILED(hr)) return hr;
  if (PROP_TYPE(prop->ulPropTag) == PT_STRING8) {
    value = prop->Value.lpszA ? prop->Value.lpszA : "";
  } else if (PROP_TYPE(prop->ulPropTag) == PT_BINARY) {
    const char* p = reinterpret_cast<const char*>(prop->Value.bin.lpb);
    ULONG cb = p ? prop->Value.bin.cb : 0;
    // Binary data need not end in a NUL, so the search is bounded by its size: the 5 bytes "ab",
    // NUL, "cd" give "ab".
    value.assign(p ? p : "", strnlen(p ? p : "", cb));
  } else {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT GetBinaryProp(LPMAPIPROP object, ULONG tag, std::string& bytes) {
  bytes.clear();
  zel::mapi::PropArray prop;
  HRESULT hr = ReadOne(object, tag, prop);
  if (FAILED(hr)) return hr;
  if (PROP_TYPE(prop->ulPropTag) != PT_BINARY) return E_FAIL;
  // Unlike GetStringProp this keeps embedded NULs. An empty value is a success with no bytes.
  if (prop->Value.bin.cb != 0 && prop->Value.bin.lpb != nullptr)
    bytes.assign(reinterpret_cast<const char*>(prop->Value.bin.lpb), prop->Value.bin.cb);
  return S_OK;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only a to z are folded, independent of the locale; bytes above 127 must match exactly.
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

HRESULT HrAllocAdrList(ULONG count, LPADRLIST* list) {
  if (list == nullptr) return E_INVALIDARG;
  *list = nullptr;
  LPVOID p = nullptr;
  // A count of 0 still allocates room for one row, while cEntries stays 0.
  ULONG size = CbNewADRLIST(count == 0 ? 1 : count);
  if (FAILED(MAPIAllocateBuffer(size, &p))) return E_OUTOFMEMORY;
  // Null row pointers tell HrSetAdrListRow that there is nothing to free yet.
  std::memset(p, 0, size);
  *list = static_cast<LPADRLIST>(p);
  (*list)->cEntries = count;
  return S_OK;
}

HRESULT HrSetAdrListRow(ULONG index, ULONG count, LPSPropValue props, LPADRLIST list) {
  if (list == nullptr || index >= list->cEntries) return E_FAIL;
  LPSPropValue copy = nullptr;
  // Copying comes before freeing, so a failure leaves the old row intact and props may belong to
  // it. A count of 0 empties the row.
  if (count != 0 && FAILED(ScDupPropset(static_cast<int>(count), props, MAPIAllocateBuffer, &copy))) return E_FAIL;
  ADRENTRY& row = list->aEntries[index];
  if (row.rgPropVals) MAPIFreeBuffer(row.rgPropVals);
  row.rgPropVals = copy;
  row.cValues = count;
  return S_OK;
}

HRESULT HrDupStringMore(std::string_view text, LPVOID parent, LPSTR* copy) {
  *copy = nullptr;
  LPVOID p = nullptr;
  // The block is released with parent and must not be freed on its own.
  if (FAILED(MAPIAllocateMore(static_cast<ULONG>(text.size() + 1), parent, &p))) return E_OUTOFMEMORY;
  std::memcpy(p, text.data(), text.size());
  static_cast<char*>(p)[text.size()] = '\0';
  *copy = static_cast<LPSTR>(p);
  return S_OK;
}

HRESULT HrDupBinaryMore(const BYTE* bytes, ULONG size, LPVOID parent, LPBYTE* copy) {
  *copy = nullptr;
  LPVOID p = nullptr;
  // One byte is allocated for size 0, so success always gives a non-null pointer.
  if (FAILED(MAPIAllocateMore(size == 0 ? 1 : size, parent, &p))) return E_OUTOFMEMORY;
  if (size) std::memcpy(p, bytes, size);
  *copy = static_cast<LPBYTE>(p);
  return S_OK;
}

LPSPropValue FindInRow(const ADRENTRY& row, ULONG tag) {
  if (row.rgPropVals == nullptr) return nullptr;
  return PpropFindProp(row.rgPropVals, row.cValues, tag);
}

LPCSTR StringAt(const ADRENTRY& row, ULONG position, ULONG tag) {
  if (row.rgPropVals == nullptr || position >= row.cValues) return nullptr;
  const SPropValue& v = row.rgPropVals[position];
  // The full tag must match before the union is read as a string, so an error or PR_NULL value at
  // this position is not taken for a pointer.
  if (v.ulPropTag != tag || v.Value.lpszA == nullptr || v.Value.lpszA[0] == '\0') return nullptr;
  return v.Value.lpszA;
}

}  // namespace zel::flow
