// Reading the properties the writers need: checked GetProps, recipient
// rows, and typed access to values that may be missing (PT_ERROR).
#pragma once

#include <string>
#include <string_view>

#include "platform/mapi/buffer.h"
#include "platform/mapi/prop.h"
#include "platform/mapi/util.h"

namespace zel::out {

// GetProps with flags 0 into an owner. MAPI_W_ERRORS_RETURNED becomes
// ZEL_E_NOT_FOUND with the array delivered; another failure, or a count of
// values other than the count of tags, gives E_FAIL.
HRESULT HrGetPropsChecked(IMAPIProp* object, const SPropTagArray* tags, zel::mapi::MapiBuffer<SPropValue>& props);

// All rows of a message's recipient table with the given columns. A failure
// or a position change while reading gives E_FAIL and no rows.
HRESULT HrQueryRecipients(IMessage* message, const SPropTagArray* columns, zel::mapi::RowSet& rows);

// All rows of a table opened by the caller (E_FAIL as above).
HRESULT HrQueryAllRowsChecked(IMAPITable* table, const SPropTagArray* columns, zel::mapi::RowSet& rows);

inline bool Has(const SPropValue& value, ULONG tag) { return value.ulPropTag == tag; }

// The 8-bit string of a value, or "" when the value is missing.
inline const char* Text(const SPropValue& value, ULONG tag) {
  return Has(value, tag) && value.Value.lpszA != nullptr ? value.Value.lpszA : "";
}
inline LONG Long(const SPropValue& value, ULONG tag, LONG fallback = 0) {
  return Has(value, tag) ? value.Value.l : fallback;
}
inline FILETIME Time(const SPropValue& value, ULONG tag) { return Has(value, tag) ? value.Value.ft : FILETIME{0, 0}; }

// A binary value read as text: the bytes up to the first NUL, never past
// the value's byte count. Missing: "".
std::string BinaryText(const SPropValue& value, ULONG tag);

// A fixed tag array on the stack, passed where an LPSPropTagArray goes.
template <ULONG N>
struct Tags {
  ULONG cValues = N;
  ULONG aulPropTag[N];
  LPSPropTagArray get() { return reinterpret_cast<LPSPropTagArray>(this); }
};
template <typename... T>
Tags<sizeof...(T)> MakeTags(T... tags) {
  return Tags<sizeof...(T)>{sizeof...(T), {static_cast<ULONG>(tags)...}};
}

}  // namespace zel::out
