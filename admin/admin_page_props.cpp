// The page's property accessors. Every accessor tests the index, the array
// and the exact type first, so a page whose block was written by another
// version never has a number read as a string.
#include "admin/admin_page.h"

#include <cstring>

#include "platform/mapi/buffer.h"
#include "platform/mapi/util.h"

// Reads and changes single values of the page's array, each looked up through Typed, and replaces
// the whole array in SetProps. The array is a MAPI buffer with its longer texts chained to it, so
// the one free here releases them all. The single setters send no "page changed" notice; SetProps
// sends it itself once the new array is in place.
void CAdminPage::FreeValues() {
  if (lpProps_) MAPIFreeBuffer(lpProps_);
  lpProps_ = nullptr;
  cValues_ = 0;
}

// Setters hand the reason on to their caller; getters drop it and return their fallback.
SPropValue* CAdminPage::Typed(ULONG index, ULONG type, HRESULT* why) const {
  if (index >= cValues_ || lpProps_ == nullptr) {
    *why = E_INVALIDARG;
    return nullptr;
  }
  if (PROP_TYPE(lpProps_[index].ulPropTag) != type) {
    *why = E_FAIL;
    return nullptr;
  }
  *why = S_OK;
  return &lpProps_[index];
}

LPSTR CAdminPage::GetStringProp(ULONG index) const {
  HRESULT why;
  SPropValue* v = Typed(index, PT_STRING8, &why);
  return v ? v->Value.lpszA : nullptr;
}

LONG CAdminPage::GetLongProp(ULONG index) const {
  HRESULT why;
  SPropValue* v = Typed(index, PT_LONG, &why);
  // A stored -1 looks the same as this fallback, so the result alone does not prove the value
  // missing.
  return v ? v->Value.l : -1;
}

USHORT CAdminPage::GetBoolProp(ULONG index) const {
  HRESULT why;
  SPropValue* v = Typed(index, PT_BOOLEAN, &why);
  return v ? v->Value.b : 0;
}

HRESULT CAdminPage::SetStringProp(ULONG index, LPCSTR text) {
  HRESULT why;
  SPropValue* v = Typed(index, PT_STRING8, &why);
  if (!v) return why;
  if (!text) return E_INVALIDARG;
  // Measured from the present text, not from the space behind it: after "outbound" is shortened to
  // "out", storing "inbound" needs 8 bytes against 4 and allocates again.
  const size_t oldSize = v->Value.lpszA ? std::strlen(v->Value.lpszA) + 1 : 0;
  const size_t newSize = std::strlen(text) + 1;
  if (newSize > 0xFFFFFFFFu) return E_INVALIDARG;
  if (newSize > oldSize) {
    LPVOID space = nullptr;
    HRESULT hr = MAPIAllocateMore(static_cast<ULONG>(newSize), lpProps_, &space);
    if (FAILED(hr)) return hr;
    // Swapped only after the allocation succeeded, so a failure keeps the old text.
    v->Value.lpszA = static_cast<LPSTR>(space);
  }
  std::memcpy(v->Value.lpszA, text, newSize);
  return S_OK;
}

HRESULT CAdminPage::SetLongProp(ULONG index, LONG value) {
  HRESULT why;
  SPropValue* v = Typed(index, PT_LONG, &why);
  if (!v) return why;
  v->Value.l = value;
  return S_OK;
}

HRESULT CAdminPage::SetBoolProp(ULONG index, ULONG value) {
  HRESULT why;
  SPropValue* v = Typed(index, PT_BOOLEAN, &why);
  if (!v) return why;
  v->Value.b = static_cast<USHORT>(value);
  return S_OK;
}

HRESULT CAdminPage::SetProps(ULONG count, LPSPropValue values) {
  if (count == 0 || values == nullptr) return E_INVALIDARG;
  if (lpwszBlockName_ == nullptr) return E_FAIL;
  // The old array goes first, so the caller must not pass the page's own Values(), and a failure
  // below leaves the page without values.
  FreeValues();
  for (ULONG i = 0; i < count; ++i)
    if (PROP_ID(values[i].ulPropTag) == 0) values[i].ulPropTag = PROP_TAG(PROP_TYPE(values[i].ulPropTag), 1);
  ULONG size = 0;
  HRESULT hr = ScCountProps(static_cast<int>(count), values, &size);
  if (FAILED(hr)) return hr;
  zel::mapi::MapiBuffer<SPropValue> copy;
  hr = zel::mapi::AllocateBuffer(size, copy);
  if (FAILED(hr)) return hr;
  std::memset(copy.get(), 0, size);
  hr = ScCopyProps(static_cast<int>(count), values, copy.get(), nullptr);
  if (FAILED(hr)) return hr;
  // Until this release the wrapper frees the copy on each early return; afterwards FreeValues
  // does.
  lpProps_ = copy.release();
  cValues_ = count;
  OnPropsChanged();
  return S_OK;
}
