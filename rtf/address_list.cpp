// Address lists grown by one duplicated row at a time.
#include "rtf/address_list.h"

#include "platform/mapi/buffer.h"
#include "platform/mapi/util.h"

namespace {

// A list of `old` entries moved over plus the duplicated row last. The new
// block is complete before the old one is freed, so a failure leaves the
// caller's list as it was.
HRESULT BuildList(LPADRLIST old, ULONG cValues, LPSPropValue props, LPADRLIST* out) {
  LPSPropValue row = nullptr;
  if (FAILED(ScDupPropset(static_cast<int>(cValues), props, MAPIAllocateBuffer, &row))) return E_FAIL;
  ULONG n = old ? old->cEntries : 0;
  LPVOID block = nullptr;
  if (FAILED(MAPIAllocateBuffer(CbNewADRLIST(n + 1), &block))) {
    MAPIFreeBuffer(row);
    return E_OUTOFMEMORY;
  }
  auto* list = static_cast<LPADRLIST>(block);
  list->cEntries = n + 1;
  for (ULONG i = 0; i < n; ++i) {
    list->aEntries[i].ulReserved1 = 0;
    list->aEntries[i].cValues = old->aEntries[i].cValues;
    list->aEntries[i].rgPropVals = old->aEntries[i].rgPropVals;
  }
  list->aEntries[n].ulReserved1 = 0;
  list->aEntries[n].cValues = cValues;
  list->aEntries[n].rgPropVals = row;
  // The old entries' arrays now belong to the new list; only the block goes.
  MAPIFreeBuffer(old);
  *out = list;
  return S_OK;
}

}  // namespace

HRESULT HrCreateAdrList(ULONG cValues, LPSPropValue props, LPADRLIST* list) {
  if (list == nullptr) return E_INVALIDARG;
  *list = nullptr;
  return BuildList(nullptr, cValues, props, list);
}

HRESULT HrAppendAdrList(ULONG cValues, LPSPropValue props, LPADRLIST* list) {
  if (list == nullptr) return E_INVALIDARG;
  return BuildList(*list, cValues, props, list);
}
