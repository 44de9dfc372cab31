// The live contents table of a folder.
//
// The rows are a memory table (table.h) built from the folder's messages;
// before each operation the folder's change counter is read and, when it
// moved (here or in another process), the rows are built again with the
// columns and sort order set so far. The cursor stays before the same row:
// rows gone from before it move it back, so that a reader going through
// the folder while others delete what they took skips no row (with a sort
// order set it is put back at its row number). Bookmarks do not survive a
// rebuild; restrictions are not kept.
#include <algorithm>
#include <set>
#include <string_view>

#include "platform/mapi/store_format.h"
#include "platform/mapi/store_ids.h"
#include "platform/mapi/store_objects.h"
#include "platform/mapi/table.h"
#include "platform/mapi/tags.h"

namespace zel::mapi::storeobj {
namespace {

// Wraps a memory table in inner_, which is null until the first Sync; each use of it therefore
// comes after one, through Then, Moving or SetColumns' own call. The columns and sort order are
// kept beside it so that Sync can apply them to a replacement.
class ContentsTable final : public RefCounted<IMAPITable> {
 public:
  explicit ContentsTable(storedb::ObjectId folder) : folder_(folder) {}

  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error) *error = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT Advise(ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetStatus(ULONG* status, ULONG* type) override {
    if (status == nullptr || type == nullptr) return MAPI_E_INVALID_PARAMETER;
    *status = 0;  // TBLSTAT_COMPLETE
    *type = 2;    // TBLTYPE_DYNAMIC
    return S_OK;
  }

  HRESULT SetColumns(LPSPropTagArray columns, ULONG flags) override {
    if (columns == nullptr) return MAPI_E_INVALID_PARAMETER;
    // Copied before anything changes, so that a failed allocation leaves the table as it was. The
    // copy becomes columns_ only once inner_ accepts the set; a refused one would otherwise be
    // applied again, and fail, at each rebuild.
    TagArray copy;
    HRESULT hr = AllocateBuffer(CbNewSPropTagArray(columns->cValues), copy);
    if (FAILED(hr)) return hr;
    copy->cValues = columns->cValues;
    std::copy(columns->aulPropTag, columns->aulPropTag + columns->cValues, copy->aulPropTag);
    if (FAILED(hr = Sync())) return hr;
    if (FAILED(hr = inner_->SetColumns(columns, flags))) return hr;
    columns_ = std::move(copy);
    return S_OK;
  }
  HRESULT QueryColumns(ULONG flags, LPSPropTagArray* columns) override {
    return Then([&] { return inner_->QueryColumns(flags, columns); });
  }
  HRESULT GetRowCount(ULONG flags, ULONG* count) override {
    return Then([&] { return inner_->GetRowCount(flags, count); });
  }
  HRESULT SeekRow(BOOKMARK origin, LONG rowCount, LONG* sought) override {
    return Moving([&] { return inner_->SeekRow(origin, rowCount, sought); });
  }
  HRESULT SeekRowApprox(ULONG numerator, ULONG denominator) override {
    return Moving([&] { return inner_->SeekRowApprox(numerator, denominator); });
  }
  HRESULT QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) override {
    return Then([&] { return inner_->QueryPosition(row, numerator, denominator); });
  }
  HRESULT FindRow(LPSRestriction restriction, BOOKMARK origin, ULONG flags) override {
    return Moving([&] { return inner_->FindRow(restriction, origin, flags); });
  }
  // Only clearing is kept across rebuilds, so only clearing is offered.
  HRESULT Restrict(LPSRestriction restriction, ULONG flags) override {
    if (restriction != nullptr) return MAPI_E_TOO_COMPLEX;
    return Moving([&] { return inner_->Restrict(nullptr, flags); });
  }
  HRESULT CreateBookmark(BOOKMARK* position) override {
    return Then([&] { return inner_->CreateBookmark(position); });
  }
  HRESULT FreeBookmark(BOOKMARK position) override {
    return Then([&] { return inner_->FreeBookmark(position); });
  }
  HRESULT SortTable(LPSSortOrderSet sort, ULONG flags) override {
    if (sort == nullptr) return MAPI_E_INVALID_PARAMETER;
    // The Sync inside Moving still rebuilds with the old order; the new one is applied after it
    // and remembered only if that succeeds. An empty set clears sort_, which returns later
    // rebuilds to the listing's order.
    std::vector<SSortOrder> copy(sort->aSort, sort->aSort + sort->cSorts);
    HRESULT hr = Moving([&] { return inner_->SortTable(sort, flags); });
    if (SUCCEEDED(hr)) {
      sort_ = std::move(copy);
      categories_ = sort->cCategories;
      expanded_ = sort->cExpanded;
    }
    return hr;
  }
  HRESULT QuerySortOrder(LPSSortOrderSet* sort) override {
    return Then([&] { return inner_->QuerySortOrder(sort); });
  }
  HRESULT QueryRows(LONG rowCount, ULONG flags, LPSRowSet* rows) override {
    return Moving([&] { return inner_->QueryRows(rowCount, flags, rows); });
  }
  // Each operation has finished when it returns, so there is nothing to stop here or to wait for
  // in WaitForCompletion.
  HRESULT Abort() override { return S_OK; }
  HRESULT ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT WaitForCompletion(ULONG, ULONG, ULONG* status) override {
    if (status) *status = 0;
    return S_OK;
  }
  HRESULT GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override { return MAPI_E_NO_SUPPORT; }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMAPITable; }

 private:
  template <typename Op>
  HRESULT Then(Op&& op) {
    HRESULT hr = Sync();
    return FAILED(hr) ? hr : op();
  }
  // An operation that moves the cursor; its new row number is remembered.
  template <typename Op>
  HRESULT Moving(Op&& op) {
    HRESULT hr = Sync();
    if (FAILED(hr)) return hr;
    hr = op();
    ULONG row = 0, num = 0, den = 0;
    // The position is asked even when op failed, so that position_ agrees with inner_ wherever the
    // failure left the cursor; the next rebuild starts from it.
    if (SUCCEEDED(inner_->QueryPosition(&row, &num, &den))) position_ = row;
    return hr;
  }

  // Builds the replacement in local variables and swaps it in at the end: after a failure the old
  // inner_, order_ and seen_ remain, and the next call tries again.
  HRESULT Sync() {
    storedb::Counters counters;
    // Read before the messages: a change that falls between the two reads leaves seen_ behind the
    // rows and costs one more rebuild, whereas the other order could miss it.
    HRESULT hr = storedb::GetCounters(folder_, &counters);
    if (FAILED(hr)) return hr;
    if (inner_ && counters.changes == seen_) return S_OK;
    std::vector<storedb::Message> messages;
    if (FAILED(hr = storedb::ListMessages(folder_, &messages))) return hr;
    std::string parent = storeids::Make(MAPI_FOLDER, folder_);
    std::string store = StoreEntryId();
    std::vector<TableRow> rows;
    for (const storedb::Message& m : messages) {
      std::string_view blob = m.props;
      PropArray values;
      ULONG count = 0;
      // One message whose values cannot be decoded fails the whole rebuild.
      if (FAILED(hr = storeformat::DecodeValues(blob, values, count))) return hr;
      std::string id = storeids::Make(MAPI_MESSAGE, m.id);
      SPropValue type{};
      type.ulPropTag = PR_OBJECT_TYPE;
      type.Value.l = MAPI_MESSAGE;
      // The identifiers are made from database numbers and precede the stored values. The message
      // identifier is the instance key too, since each message has one row. The sources of these
      // pointers end with the iteration or the call, so the row is made at once.
      std::vector<SPropValue> row = {BinaryValue(PR_ENTRYID, id),          BinaryValue(PR_RECORD_KEY, id),
                                     BinaryValue(PR_INSTANCE_KEY, id),     BinaryValue(PR_PARENT_ENTRYID, parent),
                                     BinaryValue(PR_STORE_ENTRYID, store), type};
      row.insert(row.end(), values.get(), values.get() + count);
      TableRow made;
      if (FAILED(hr = MakeTableRow(row.data(), static_cast<ULONG>(row.size()), made))) return hr;
      rows.push_back(std::move(made));
    }
    ComPtr<IMAPITable> fresh;
    if (FAILED(hr = CreateMemoryTable(std::move(rows), fresh.put()))) return hr;
    if (columns_ && FAILED(hr = fresh->SetColumns(columns_.get(), 0))) return hr;
    if (!sort_.empty()) {
      // SSortOrderSet ends in an array of variable length, so the set is put together in a block
      // with room for all the entries.
      std::vector<char> block(sizeof(SSortOrderSet) + sort_.size() * sizeof(SSortOrder));
      auto* set = reinterpret_cast<SSortOrderSet*>(block.data());
      set->cSorts = static_cast<ULONG>(sort_.size());
      set->cCategories = categories_;
      set->cExpanded = expanded_;
      std::copy(sort_.begin(), sort_.end(), set->aSort);
      if (FAILED(hr = fresh->SortTable(set, 0))) return hr;
    }
    std::vector<storedb::ObjectId> order;
    for (const storedb::Message& m : messages) order.push_back(m.id);
    // order_ follows the listing, which is the row order only without a sort; with one, the cursor
    // keeps its row number instead.
    if (inner_ && sort_.empty()) {
      // The rows still there of those the cursor had passed.
      std::set<storedb::ObjectId> passed(order_.begin(), order_.begin() + std::min<size_t>(position_, order_.size()));
      ULONG kept = 0;
      // Say order_ was 11, 12, 13, 14 and the cursor stood at 2. With 11 and 12 deleted no passed
      // row is left, kept is 0 and reading goes on at 13; with only 12 deleted kept is 1, which is
      // again just before 13.
      for (storedb::ObjectId id : order) kept += passed.count(id) ? 1 : 0;
      position_ = kept;
    }
    LONG sought = 0;
    // SeekRow reports how far it really went: position 10 in a table that now has 6 rows gives
    // sought 6, and position_ is corrected to that.
    if (FAILED(hr = fresh->SeekRow(BOOKMARK_BEGINNING, static_cast<LONG>(position_), &sought))) return hr;
    position_ = static_cast<ULONG>(sought);
    inner_ = std::move(fresh);
    order_ = std::move(order);
    seen_ = counters.changes;
    return S_OK;
  }

  storedb::ObjectId folder_;
  ComPtr<IMAPITable> inner_;
  std::int64_t seen_ = -1;
  // Number of rows before the cursor in inner_, as of the last Moving or rebuild.
  ULONG position_ = 0;
  std::vector<storedb::ObjectId> order_;  // the rows' messages, in table order
  TagArray columns_;
  std::vector<SSortOrder> sort_;
  ULONG categories_ = 0, expanded_ = 0;
};

}  // namespace

HRESULT CreateContentsTable(storedb::ObjectId folder, IMAPITable** table) {
  storedb::Counters counters;
  // Read only for its result: a folder that cannot be read fails here, when the table is opened.
  // The rows themselves are loaded by the first operation that needs them.
  HRESULT hr = storedb::GetCounters(folder, &counters);
  if (FAILED(hr)) return hr;
  *table = new ContentsTable(folder);
  return S_OK;
}

}  // namespace zel::mapi::storeobj
