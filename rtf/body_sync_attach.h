// Attachment positions of the RTF/body synchronisation, and the table
// routines they are read with.
//
//   HrQueryAllRowsEx      every row of a table (columns, restriction and sort
//                         order set first when given); more than the maximum
//                         is MAPI_E_TABLE_TOO_BIG
//   HrAppendRowSet        joins a row set onto another
//   FreeRowSet            frees a row set and its rows (null allowed)
//   HrGetAttachPositions  PR_ATTACH_NUM and PR_RENDERING_POSITION of every
//                         attachment, sorted by position (-1 first)
//   HrSetAttachPositions  stores the positions that changed, saving each
//                         attachment it changes
#pragma once

#include "platform/mapi/prop.h"
#include "platform/mapi/util.h"

HRESULT HrQueryAllRowsEx(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                         LPSSortOrderSet sortOrder, LONG maxRows, LPSRowSet* rows);
// *target becomes one set of its rows followed by those of rows; both old
// set blocks are freed (the rows' property arrays move over).
HRESULT HrAppendRowSet(LPSRowSet* target, LPSRowSet rows);
void FreeRowSet(LPSRowSet rows);

// *rows (FreeRowSet) and *positions (MAPIFreeBuffer), *count entries. A row
// that does not hold the two columns as PT_LONG values gives S_OK with no
// rows and no positions.
HRESULT HrGetAttachPositions(LPMESSAGE message, LPSRowSet* rows, ULONG* count, LONG** positions);
// For each row whose position in positions differs: OpenAttach, SetProps of
// PR_RENDERING_POSITION, SaveChanges; *updated set for each one changed.
HRESULT HrSetAttachPositions(LPMESSAGE message, LPSRowSet rows, ULONG count, const LONG* positions, BOOL* updated);
