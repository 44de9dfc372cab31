/*
 * Wraps MAPI reads so that a caller gets a whole result in an owning buffer, or E_FAIL and an
 * empty one. The owner is emptied first and takes the returned memory before the result is
 * checked, so failure paths free it too.
 */
#include "convout/prop_access.h"

#include <cstring>

namespace zel::out {

HRESULT HrGetPropsChecked(IMAPIProp* object, const SPropTagArray* tags, zel::mapi::MapiBuffer<SPropValue>& props) {
  props.reset();
  ULONG count = 0;
  LPSPropValue values = nullptr;
  HRESULT hr = object->GetProps(const_cast<LPSPropTagArray>(tags), 0, &count, &values);
  props.reset(values);
  // The count check lets callers index the array by a tag's position in their list.
  if (FAILED(hr) || count != tags->cValues || values == nullptr) {
    props.reset();
    return E_FAIL;
  }
  return hr == MAPI_W_ERRORS_RETURNED ? ZEL_E_NOT_FOUND : S_OK;
}

HRESULT HrQueryAllRowsChecked(IMAPITable* table, const SPropTagArray* columns, zel::mapi::RowSet& rows) {
  rows.reset();
  LPSRowSet found = nullptr;
  HRESULT hr = HrQueryAllRows(table, const_cast<LPSPropTagArray>(columns), nullptr, nullptr, 0, &found);
  rows.reset(found);
  // MAPI_W_POSITION_CHANGED is a success code, so FAILED alone would let it through.
  if (FAILED(hr) || hr == MAPI_W_POSITION_CHANGED || !rows) {
    rows.reset();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT HrQueryRecipients(IMessage* message, const SPropTagArray* columns, zel::mapi::RowSet& rows) {
  rows.reset();
  zel::mapi::ComPtr<IMAPITable> table;
  if (FAILED(message->GetRecipientTable(MAPI_DEFERRED_ERRORS, table.put()))) return E_FAIL;
  return HrQueryAllRowsChecked(table.get(), columns, rows);
}

std::string BinaryText(const SPropValue& value, ULONG tag) {
  if (!Has(value, tag) || value.Value.bin.lpb == nullptr) return {};
  const char* bytes = reinterpret_cast<const char*>(value.Value.bin.lpb);
  // The value need not end in a NUL; strnlen stops at cb.
  return std::string(bytes, strnlen(bytes, value.Value.bin.cb));
}

}  // namespace zel::out
