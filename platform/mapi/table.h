// Tables held in memory: an IMAPITable over a snapshot of rows.
//
// The recipient and attachment tables of in-memory messages are made here,
// and so can any other table whose rows are known when it is opened. The
// table supports columns, row counts, seeking and bookmarks, QueryRows in
// both directions, FindRow, Restrict (AND, OR, NOT, CONTENT, PROPERTY,
// COMPAREPROPS, BITMASK, SIZE, EXIST, COMMENT) and SortTable without
// categories; notifications, categories and the rest answer
// MAPI_E_NO_SUPPORT. Later changes to the rows' source do not show.
//
// Platform rules kept: a column missing from a row comes back as
// PT_ERROR with MAPI_E_NOT_FOUND; a bookmark whose row has left the view
// (Restrict) is moved to the nearest row and the call answers
// MAPI_W_POSITION_CHANGED. Choices where the platform leaves room: a
// negative QueryRows count returns the rows before the cursor in table
// order and leaves the cursor on the first of them; FindRow with
// DIR_BACKWARD starts at the row before the origin; string comparisons in
// restrictions and sorts ignore ASCII case; a restriction on a property a
// row does not have (or has with another type) does not match.
#pragma once

#include <vector>

#include "platform/mapi/util.h"

namespace zel::mapi {

// One row: a property array in its own MAPI buffer.
struct TableRow {
  PropArray props;
  ULONG count = 0;
};

// Copies a property array into a row.
HRESULT MakeTableRow(const SPropValue* props, ULONG count, TableRow& row);

// A new table over the rows. Its first columns are every tag of the rows,
// in the order they first appear.
HRESULT CreateMemoryTable(std::vector<TableRow> rows, IMAPITable** table);

}  // namespace zel::mapi
