// Address-list builders: a MAPI ADRLIST grown one recipient row at a time.
//
// The inbound recipient readers make the first row with HrCreateAdrList and
// every further row with HrAppendAdrList. Each entry's property array is a
// duplicate (ScDupPropset) in its own MAPI buffer, so the caller frees the
// list with FreePadrlist.
//
//   HrCreateAdrList(count, props, &list)   a new list of one entry
//   HrAppendAdrList(count, props, &list)   the list with one more entry; the
//       old list block is freed, its entries' arrays move to the new one
//
// Diagnostics: E_FAIL when the row cannot be duplicated, E_OUTOFMEMORY when
// the list block cannot be had, E_INVALIDARG for a null out pointer; on
// failure the caller's list is unchanged (create: out stays null).
#pragma once

#include "platform/mapi/types.h"

HRESULT HrCreateAdrList(ULONG cValues, LPSPropValue props, LPADRLIST* list);
// A null *list is taken as an empty list.
HRESULT HrAppendAdrList(ULONG cValues, LPSPropValue props, LPADRLIST* list);
