// Table reading and attachment rendering positions.
#include "rtf/body_sync_attach.h"

#include <cstring>

#include "platform/mapi/tags.h"

namespace {

// The first error of a SetProps that reported problems.
HRESULT FirstProblem(LPSPropProblemArray problems) {
  // SetProps can succeed as a whole while single properties fail, so the caller must look at this
  // array too. A null or empty array gives S_OK. The array is freed here and must not be used
  // afterwards.
  HRESULT hr = S_OK;
  if (problems && problems->cProblem > 0) hr = problems->aProblem[0].scode;
  MAPIFreeBuffer(problems);
  return hr;
}

}  // namespace

// Each row's property array is its own allocation, and the set block holds the only pointers to
// them, so the rows go first and the block last.
void FreeRowSet(LPSRowSet rows) {
  if (rows == nullptr) return;
  for (ULONG i = 0; i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
  MAPIFreeBuffer(rows);
}

// Takes ownership of rows on every path, the failing ones included, so a caller never frees them
// after the call. On failure *target keeps its old set.
HRESULT HrAppendRowSet(LPSRowSet* target, LPSRowSet rows) {
  if (target == nullptr) {
    FreeRowSet(rows);
    return E_INVALIDARG;
  }
  if (*target == nullptr || (*target)->cRows == 0) {
    FreeRowSet(*target);
    *target = rows;
    return S_OK;
  }
  if (rows == nullptr || rows->cRows == 0) {
    FreeRowSet(rows);
    return S_OK;
  }
  // The sum is unsigned and may wrap: 0xFFFFFFFF + 2 gives 1, which is less than 2 and is caught
  // by the test below.
  const ULONG total = (*target)->cRows + rows->cRows;
  if (total < rows->cRows) {
    FreeRowSet(rows);
    return MAPI_E_TABLE_TOO_BIG;
  }
  LPVOID block = nullptr;
  HRESULT hr = MAPIAllocateBuffer(CbNewSRowSet(total), &block);
  if (FAILED(hr)) {
    FreeRowSet(rows);
    return hr;
  }
  auto* joined = static_cast<LPSRowSet>(block);
  joined->cRows = total;
  // Only the SRow entries are copied, so the joined set now points to the same property arrays.
  // The old blocks must therefore be freed with MAPIFreeBuffer alone; FreeRowSet would free arrays
  // still in use.
  std::memcpy(joined->aRow, (*target)->aRow, (*target)->cRows * sizeof(SRow));
  std::memcpy(joined->aRow + (*target)->cRows, rows->aRow, rows->cRows * sizeof(SRow));
  MAPIFreeBuffer(*target);
  MAPIFreeBuffer(rows);
  *target = joined;
  return S_OK;
}

HRESULT HrQueryAllRowsEx(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                         LPSSortOrderSet sortOrder, LONG maxRows, LPSRowSet* rows) {
  if (table == nullptr || rows == nullptr) return E_INVALIDARG;
  *rows = nullptr;
  HRESULT hr = S_OK;
  if (columns && FAILED(hr = table->SetColumns(columns, TBL_BATCH))) return hr;
  if (restriction && FAILED(hr = table->Restrict(restriction, TBL_BATCH))) return hr;
  if (sortOrder && FAILED(hr = table->SortTable(sortOrder, TBL_BATCH))) return hr;
  if (FAILED(hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr))) return hr;
  // Zero or a negative maximum means practically no limit.
  const ULONG limit = maxRows <= 0 ? 0x7FFFFFFF : static_cast<ULONG>(maxRows);
  LPSRowSet all = nullptr;
  for (;;) {
    LPSRowSet batch = nullptr;
    // QueryRows may return fewer rows than asked for, so only an empty batch ends the loop. Each
    // call asks for the full limit, not the remainder, so that an excess shows: with a limit of 10
    // and 10 rows held, one more row makes 11 and fails, while exactly 10 pass.
    hr = table->QueryRows(static_cast<LONG>(limit), 0, &batch);
    if (FAILED(hr)) break;
    if (batch == nullptr || batch->cRows == 0) {
      FreeRowSet(batch);
      break;
    }
    // The batch is gone after this call even when it fails, so only the rows gathered so far are
    // left to free.
    hr = HrAppendRowSet(&all, batch);
    if (FAILED(hr)) break;
    if (all->cRows > limit) {
      hr = MAPI_E_TABLE_TOO_BIG;
      break;
    }
  }
  if (FAILED(hr)) {
    FreeRowSet(all);
    return hr;
  }
  if (all == nullptr) {
    // An empty table is an empty set, not none.
    LPVOID block = nullptr;
    hr = MAPIAllocateBuffer(CbNewSRowSet(0), &block);
    if (FAILED(hr)) return hr;
    all = static_cast<LPSRowSet>(block);
    all->cRows = 0;
  }
  *rows = all;
  return S_OK;
}

HRESULT HrGetAttachPositions(LPMESSAGE message, LPSRowSet* rows, ULONG* count, LONG** positions) {
  if (message == nullptr || rows == nullptr || count == nullptr || positions == nullptr) return E_INVALIDARG;
  *rows = nullptr;
  *count = 0;
  *positions = nullptr;
  zel::mapi::ComPtr<IMAPITable> table;
  HRESULT hr = message->GetAttachmentTable(0, table.put());
  if (FAILED(hr)) return hr;
  zel::mapi::TagArray columns;
  hr = zel::mapi::MakeTagArray({PR_ATTACH_NUM, PR_RENDERING_POSITION}, columns);
  if (FAILED(hr)) return hr;
  SSortOrderSet sort{1, 0, 0, {{PR_RENDERING_POSITION, TABLE_SORT_ASCEND}}};
  LPSRowSet all = nullptr;
  hr = HrQueryAllRowsEx(table.get(), columns.get(), nullptr, &sort, 0, &all);
  if (FAILED(hr)) return hr;
  zel::mapi::RowSet owner(all);
  if (all->cRows == 0) return S_OK;
  for (ULONG i = 0; i < all->cRows; ++i) {
    // A column without a value comes back with type PT_ERROR in its tag, so comparing whole tags
    // also checks that the values are there.
    const SRow& row = all->aRow[i];
    // Rows that cannot be matched to attachments leave every position alone.
    if (row.cValues != 2 || row.lpProps == nullptr || row.lpProps[0].ulPropTag != PR_ATTACH_NUM ||
        row.lpProps[1].ulPropTag != PR_RENDERING_POSITION)
      return S_OK;
  }
  // The positions get an array of their own, so the caller can change them while the rows keep the
  // old values that HrSetAttachPositions compares against.
  zel::mapi::MapiBuffer<LONG> array;
  hr = zel::mapi::AllocateBuffer(all->cRows * static_cast<ULONG>(sizeof(LONG)), array);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < all->cRows; ++i) array.get()[i] = all->aRow[i].lpProps[1].Value.l;
  *count = all->cRows;
  *positions = array.release();
  *rows = owner.release();
  return S_OK;
}

HRESULT HrSetAttachPositions(LPMESSAGE message, LPSRowSet rows, ULONG count, const LONG* positions, BOOL* updated) {
  if (message == nullptr || (count > 0 && (rows == nullptr || positions == nullptr))) return E_INVALIDARG;
  if (rows && count > rows->cRows) count = rows->cRows;
  for (ULONG i = 0; i < count; ++i) {
    // Relies on the column order set in HrGetAttachPositions: entry 0 is the attachment number,
    // entry 1 the position. The tags are not checked again here.
    const SPropValue* props = rows->aRow[i].lpProps;
    if (positions[i] == props[1].Value.l) continue;
    zel::mapi::ComPtr<IAttach> attach;
    HRESULT hr = message->OpenAttach(static_cast<ULONG>(props[0].Value.l), nullptr, MAPI_MODIFY, attach.put());
    if (FAILED(hr)) return hr;
    SPropValue value{};
    value.ulPropTag = PR_RENDERING_POSITION;
    value.Value.l = positions[i];
    LPSPropProblemArray problems = nullptr;
    hr = attach->SetProps(1, &value, &problems);
    if (SUCCEEDED(hr)) hr = FirstProblem(problems);
    if (SUCCEEDED(hr)) hr = attach->SaveChanges(0);
    // Attachments handled before a failure stay saved, and *updated already tells the caller about
    // them.
    if (FAILED(hr)) return hr;
    if (updated) *updated = TRUE;
  }
  return S_OK;
}
