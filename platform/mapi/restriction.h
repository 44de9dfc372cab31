// Restrictions and value order for the in-memory tables.
//
// CheckRestriction tells whether a restriction can be evaluated here
// (MAPI_E_TOO_COMPLEX for sub-object restrictions and regular expressions,
// MAPI_E_INVALID_PARAMETER for malformed ones); RowMatches evaluates a
// checked one against a row's properties. CompareValues orders two values
// of one type, strings without regard to ASCII case.
#pragma once

#include "platform/mapi/prop.h"

namespace zel::mapi {

HRESULT CheckRestriction(const SRestriction* restriction);
bool RowMatches(const SRestriction& restriction, const SPropValue* props, ULONG count);

// Whether values of the type have an order (single-valued, not objects or errors).
bool IsOrderedType(ULONG type);
// <0, 0 or >0; both values must be of the same ordered type.
int CompareValues(const SPropValue& a, const SPropValue& b);

}  // namespace zel::mapi
