// Property utilities: finding, copying and freeing property values, rows
// and address lists, and reading whole tables.
//
// Copies are made into one MAPI buffer each (with chained buffers for the
// values they point to), so one MAPIFreeBuffer frees a copied array.
#pragma once

#include "platform/mapi/buffer.h"
#include "platform/mapi/prop.h"

// Frees a row set and every row's property array.
void FreeProws(LPSRowSet rows);
// Frees an address list and every entry's property array.
void FreePadrlist(LPADRLIST list);

// The first value with the given tag, or nullptr; a tag of type
// PT_UNSPECIFIED matches any value with the same identifier.
LPSPropValue PpropFindProp(LPSPropValue props, ULONG count, ULONG tag);

// Reads one property into a new buffer; MAPI_E_NOT_FOUND when absent.
HRESULT HrGetOneProp(LPMAPIPROP object, ULONG tag, LPSPropValue* prop);
// Writes one property.
HRESULT HrSetOneProp(LPMAPIPROP object, LPSPropValue prop);

// Reads every row of a table, after setting its columns, restriction and
// sort order when given; more rows than maxRows (0: no limit) fail with
// MAPI_E_TABLE_TOO_BIG.
HRESULT HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                       LPSSortOrderSet sortOrder, LONG maxRows, LPSRowSet* rows);

// Byte count a copy of the values needs (ScCountProps) and the copy into a
// buffer of that size (ScCopyProps); ScDupPropset allocates and copies.
SCODE ScCountProps(int count, LPSPropValue props, ULONG* size);
SCODE ScCopyProps(int count, LPSPropValue props, LPVOID buffer, ULONG* used);
SCODE ScDupPropset(int count, LPSPropValue props, LPALLOCATEBUFFER allocate, LPSPropValue* copy);
// Copies one value, allocating what it points to with allocateMore on parent.
SCODE PropCopyMore(LPSPropValue destination, LPSPropValue source, LPALLOCATEMORE allocateMore, LPVOID parent);
// Size in bytes of the data a value points to (0 for fixed-size values).
ULONG UlPropSize(LPSPropValue prop);

namespace zel::mapi {

struct RowSetDeleter {
  void operator()(SRowSet* rows) const { FreeProws(rows); }
};
using RowSet = std::unique_ptr<SRowSet, RowSetDeleter>;

struct AdrListDeleter {
  void operator()(ADRLIST* list) const { FreePadrlist(list); }
};
using AdrList = std::unique_ptr<ADRLIST, AdrListDeleter>;

using PropArray = MapiBuffer<SPropValue>;
using TagArray = MapiBuffer<SPropTagArray>;

// Builds a tag array in a new MAPI buffer.
HRESULT MakeTagArray(std::initializer_list<ULONG> tags, TagArray& out);

}  // namespace zel::mapi
