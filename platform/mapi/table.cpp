// An IMAPITable over rows held in memory: columns, cursor and bookmarks,
// restriction and sort order over a fixed set of rows.
#include "platform/mapi/table.h"

#include <algorithm>
#include <map>

#include "platform/mapi/restriction.h"

namespace zel::mapi {
namespace {

constexpr size_t kEnd = static_cast<size_t>(-1);

// A bookmark remembers the row it stood on (kEnd: past the last row) and
// its position, for when that row has left the view.
struct Mark {
  size_t row;
  size_t position;
};

// Rows keep their place in rows_ for the table's life, and view_ lists the indexes of those that
// pass the restriction, in sort order. The cursor and the positions callers see count within
// view_, while a Mark also remembers the index in rows_, which lets a bookmark find its row after
// Restrict or SortTable has rebuilt the view. Columns are applied only when QueryRows copies rows
// out, so restrictions and sorting see every value a row holds.
class MemoryTable final : public RefCounted<IMAPITable> {
 public:
  explicit MemoryTable(std::vector<TableRow> rows) : rows_(std::move(rows)) {
    // Collects each tag once, in the order first met across the rows. allColumns_ keeps this list
    // for TBL_ALL_COLUMNS when SetColumns replaces columns_.
    for (const TableRow& row : rows_)
      for (ULONG i = 0; i < row.count; ++i)
        if (std::find(columns_.begin(), columns_.end(), row.props.get()[i].ulPropTag) == columns_.end())
          columns_.push_back(row.props.get()[i].ulPropTag);
    allColumns_ = columns_;
    Rebuild();
  }

  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error) *error = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT Advise(ULONG, LPMAPIADVISESINK, ULONG* connection) override {
    if (connection) *connection = 0;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetStatus(ULONG* status, ULONG* type) override {
    if (status == nullptr || type == nullptr) return MAPI_E_INVALID_PARAMETER;
    *status = 0;  // TBLSTAT_COMPLETE
    *type = 0;    // TBLTYPE_SNAPSHOT
    return S_OK;
  }

  HRESULT SetColumns(LPSPropTagArray columns, ULONG flags) override {
    if (columns == nullptr) return MAPI_E_INVALID_PARAMETER;
    if (flags & ~(TBL_ASYNC | TBL_BATCH)) return MAPI_E_UNKNOWN_FLAGS;
    columns_.assign(columns->aulPropTag, columns->aulPropTag + columns->cValues);
    return S_OK;
  }
  HRESULT QueryColumns(ULONG flags, LPSPropTagArray* columns) override {
    if (columns == nullptr) return MAPI_E_INVALID_PARAMETER;
    *columns = nullptr;
    if (flags & ~TBL_ALL_COLUMNS) return MAPI_E_UNKNOWN_FLAGS;
    const std::vector<ULONG>& list = (flags & TBL_ALL_COLUMNS) ? allColumns_ : columns_;
    TagArray out;
    HRESULT hr = AllocateBuffer(CbNewSPropTagArray(static_cast<ULONG>(list.size())), out);
    if (FAILED(hr)) return hr;
    out->cValues = static_cast<ULONG>(list.size());
    std::copy(list.begin(), list.end(), out->aulPropTag);
    *columns = out.release();
    return S_OK;
  }
  HRESULT GetRowCount(ULONG flags, ULONG* count) override {
    if (count == nullptr) return MAPI_E_INVALID_PARAMETER;
    if (flags) return MAPI_E_UNKNOWN_FLAGS;
    *count = static_cast<ULONG>(view_.size());
    return S_OK;
  }

  HRESULT SeekRow(BOOKMARK origin, LONG rowCount, LONG* sought) override {
    if (sought) *sought = 0;
    size_t start = 0;
    HRESULT hr = Resolve(origin, &start);
    if (FAILED(hr)) return hr;
    // Worked out in 64 bits so that a large rowCount cannot overflow, then held between 0 and
    // view_.size(). From position 2 with rowCount -5 the cursor lands on 0 and sought is -2.
    LONGLONG target = static_cast<LONGLONG>(start) + rowCount;
    target = std::clamp<LONGLONG>(target, 0, static_cast<LONGLONG>(view_.size()));
    cursor_ = static_cast<size_t>(target);
    if (sought) *sought = static_cast<LONG>(target - static_cast<LONGLONG>(start));
    return hr;
  }
  HRESULT SeekRowApprox(ULONG numerator, ULONG denominator) override {
    if (denominator == 0) return MAPI_E_INVALID_PARAMETER;
    if (numerator >= denominator) {
      cursor_ = view_.size();
    } else {
      // Multiplies before dividing, in 64 bits: 10 rows at 1 over 4 give 10 / 4, so position 2.
      cursor_ = static_cast<size_t>(static_cast<ULONGLONG>(view_.size()) * numerator / denominator);
    }
    return S_OK;
  }
  // At the end of the view row is 0xFFFFFFFF, since no row is current. The denominator is at least
  // 1, so an empty view gives 0 over 1 rather than 0 over 0.
  HRESULT QueryPosition(ULONG* row, ULONG* numerator, ULONG* denominator) override {
    if (row == nullptr || numerator == nullptr || denominator == nullptr) return MAPI_E_INVALID_PARAMETER;
    *row = cursor_ < view_.size() ? static_cast<ULONG>(cursor_) : 0xFFFFFFFF;
    *numerator = static_cast<ULONG>(cursor_);
    *denominator = std::max<ULONG>(1, static_cast<ULONG>(view_.size()));
    return S_OK;
  }

  // The cursor moves only on a match; a search that finds nothing leaves it where it was.
  HRESULT FindRow(LPSRestriction restriction, BOOKMARK origin, ULONG flags) override {
    HRESULT hr = CheckRestriction(restriction);
    if (FAILED(hr)) return hr;
    if (flags & ~DIR_BACKWARD) return MAPI_E_UNKNOWN_FLAGS;
    size_t start = 0;
    HRESULT moved = Resolve(origin, &start);
    if (FAILED(moved)) return moved;
    auto matches = [&](size_t position) {
      const TableRow& row = rows_[view_[position]];
      return RowMatches(*restriction, row.props.get(), row.count);
    };
    if (flags & DIR_BACKWARD) {
      // The row at start is not tested going backward, while the forward search begins with it, so
      // a caller looking for the next match must first step past the current one. Testing p before
      // the decrement ends the loop at 0 although p is unsigned: start 2 tries 1, then 0.
      for (size_t p = start; p-- > 0;) {
        if (matches(p)) {
          cursor_ = p;
          return moved;
        }
      }
    } else {
      for (size_t p = start; p < view_.size(); ++p) {
        if (matches(p)) {
          cursor_ = p;
          return moved;
        }
      }
    }
    return MAPI_E_NOT_FOUND;
  }

  HRESULT Restrict(LPSRestriction restriction, ULONG flags) override {
    if (flags & ~(TBL_ASYNC | TBL_BATCH)) return MAPI_E_UNKNOWN_FLAGS;
    // Results go into a local list and replace passes_ only after the restriction has been
    // accepted, so a refused one leaves the view and cursor alone. A null restriction lets every
    // row through.
    std::vector<bool> passes(rows_.size(), true);
    if (restriction) {
      HRESULT hr = CheckRestriction(restriction);
      if (FAILED(hr)) return hr;
      for (size_t i = 0; i < rows_.size(); ++i)
        passes[i] = RowMatches(*restriction, rows_[i].props.get(), rows_[i].count);
    }
    passes_ = std::move(passes);
    Rebuild();
    return S_OK;
  }

  HRESULT CreateBookmark(BOOKMARK* position) override {
    if (position == nullptr) return MAPI_E_INVALID_PARAMETER;
    // Numbers count up from just above the predefined bookmarks and are not handed out again, so a
    // freed one is reported as invalid instead of standing for a newer mark.
    BOOKMARK id = nextMark_++;
    marks_[id] = Mark{cursor_ < view_.size() ? view_[cursor_] : kEnd, cursor_};
    *position = id;
    return S_OK;
  }
  HRESULT FreeBookmark(BOOKMARK position) override {
    if (position <= BOOKMARK_END) return S_OK;
    return marks_.erase(position) ? S_OK : MAPI_E_INVALID_BOOKMARK;
  }

  HRESULT SortTable(LPSSortOrderSet sort, ULONG flags) override {
    if (sort == nullptr) return MAPI_E_INVALID_PARAMETER;
    if (flags & ~(TBL_ASYNC | TBL_BATCH)) return MAPI_E_UNKNOWN_FLAGS;
    if (sort->cCategories > 0) return MAPI_E_NO_SUPPORT;
    // Keys are checked in a copy and stored only if all are accepted, so a refused sort keeps the
    // old order.
    std::vector<SSortOrder> keys(sort->aSort, sort->aSort + sort->cSorts);
    for (const SSortOrder& key : keys) {
      if (!IsOrderedType(PROP_TYPE(key.ulPropTag))) return MAPI_E_TOO_COMPLEX;
      if (key.ulOrder != TABLE_SORT_ASCEND && key.ulOrder != TABLE_SORT_DESCEND) return MAPI_E_INVALID_PARAMETER;
    }
    sort_ = std::move(keys);
    Rebuild();
    return S_OK;
  }
  HRESULT QuerySortOrder(LPSSortOrderSet* sort) override {
    if (sort == nullptr) return MAPI_E_INVALID_PARAMETER;
    *sort = nullptr;
    LPVOID block = nullptr;
    ULONG size =
        static_cast<ULONG>(offsetof(SSortOrderSet, aSort) + std::max<size_t>(1, sort_.size()) * sizeof(SSortOrder));
    HRESULT hr = MAPIAllocateBuffer(size, &block);
    if (FAILED(hr)) return hr;
    auto* set = static_cast<LPSSortOrderSet>(block);
    set->cSorts = static_cast<ULONG>(sort_.size());
    std::copy(sort_.begin(), sort_.end(), set->aSort);
    *sort = set;
    return S_OK;
  }

  HRESULT QueryRows(LONG rowCount, ULONG flags, LPSRowSet* rows) override {
    if (rows == nullptr) return MAPI_E_INVALID_PARAMETER;
    *rows = nullptr;
    if (flags & ~TBL_NOADVANCE) return MAPI_E_UNKNOWN_FLAGS;
    // A negative count reads the rows before the cursor, still in view order. With the cursor at
    // 5, rowCount -3 gives first 2 and last 5: positions 2, 3 and 4 are returned and the cursor
    // moves to 2.
    size_t first = cursor_, last = cursor_;
    if (rowCount >= 0) {
      last = std::min(view_.size(), cursor_ + static_cast<size_t>(rowCount));
    } else {
      // Widened before negating, because the lowest LONG has no positive counterpart in 32 bits.
      size_t back = static_cast<size_t>(-static_cast<LONGLONG>(rowCount));
      first = cursor_ > back ? cursor_ - back : 0;
    }
    ULONG n = static_cast<ULONG>(last - first);
    LPVOID block = nullptr;
    HRESULT hr = MAPIAllocateBuffer(CbNewSRowSet(std::max<ULONG>(1, n)), &block);
    if (FAILED(hr)) return hr;
    RowSet set(static_cast<LPSRowSet>(block));
    for (size_t p = first; p < last; ++p) {
      hr = ColumnsOf(rows_[view_[p]], set->aRow[set->cRows]);
      if (FAILED(hr)) return hr;
      // Counted only once its values are in place, so if a later row fails, the set holds just the
      // finished rows when it is released.
      ++set->cRows;
    }
    if (!(flags & TBL_NOADVANCE)) cursor_ = rowCount >= 0 ? last : first;
    *rows = set.release();
    return S_OK;
  }

  HRESULT Abort() override { return S_OK; }  // nothing runs in the background
  HRESULT ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet* rows, ULONG* more) override {
    if (rows) *rows = nullptr;
    if (more) *more = 0;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT CollapseRow(ULONG, LPBYTE, ULONG, ULONG* count) override {
    if (count) *count = 0;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT WaitForCompletion(ULONG, ULONG, ULONG* status) override {
    if (status) *status = 0;
    return S_OK;
  }
  HRESULT GetCollapseState(ULONG, ULONG, LPBYTE, ULONG* size, LPBYTE* state) override {
    if (size) *size = 0;
    if (state) *state = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK* location) override {
    if (location) *location = 0;
    return MAPI_E_NO_SUPPORT;
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMAPITable; }

 private:
  // The view is the rows that pass the restriction, in sort order (stable,
  // so rows that compare equal keep their original order). The cursor goes
  // back to the beginning.
  void Rebuild() {
    // Applies on the first run, from the constructor, when no restriction has filled passes_ yet.
    // Later the last restriction stays in force, so SortTable reorders only rows that passed it.
    if (passes_.size() != rows_.size()) passes_.assign(rows_.size(), true);
    view_.clear();
    for (size_t i = 0; i < rows_.size(); ++i)
      if (passes_[i]) view_.push_back(i);
    if (!sort_.empty()) {
      std::stable_sort(view_.begin(), view_.end(), [this](size_t a, size_t b) { return Less(rows_[a], rows_[b]); });
    }
    cursor_ = 0;
  }

  // Rows lacking a key's value sort before those that have it.
  bool Less(const TableRow& a, const TableRow& b) const {
    // Keys are tried in turn, and a later one counts only when the earlier ones tie.
    for (const SSortOrder& key : sort_) {
      const SPropValue* x = PpropFindProp(a.props.get(), a.count, key.ulPropTag);
      const SPropValue* y = PpropFindProp(b.props.get(), b.count, key.ulPropTag);
      int order = (x && y) ? CompareValues(*x, *y) : (x ? 1 : (y ? -1 : 0));
      // Turns the missing-value result round as well: under TABLE_SORT_DESCEND rows without the
      // key come last.
      if (key.ulOrder == TABLE_SORT_DESCEND) order = -order;
      if (order != 0) return order < 0;
    }
    return false;
  }

  // The position a bookmark stands for; MAPI_W_POSITION_CHANGED when its
  // row is no longer in the view.
  HRESULT Resolve(BOOKMARK origin, size_t* position) {
    switch (origin) {
      case BOOKMARK_BEGINNING:
        *position = 0;
        return S_OK;
      case BOOKMARK_CURRENT:
        *position = cursor_;
        return S_OK;
      case BOOKMARK_END:
        *position = view_.size();
        return S_OK;
      default:
        break;
    }
    auto it = marks_.find(origin);
    if (it == marks_.end()) return MAPI_E_INVALID_BOOKMARK;
    Mark& mark = it->second;
    if (mark.row == kEnd) {
      *position = view_.size();
      return S_OK;
    }
    // Looks the row up by its index in rows_, and refreshes the stored position so that the
    // fallback below starts from the latest known place.
    auto found = std::find(view_.begin(), view_.end(), mark.row);
    if (found != view_.end()) {
      *position = mark.position = static_cast<size_t>(found - view_.begin());
      return S_OK;
    }
    *position = std::min(mark.position, view_.size());
    // The mark is tied to the row now at that position, so the warning is not repeated while that
    // row stays in view. A mark at position 4 in a view cut to 3 rows goes to 3, the end, and its
    // row becomes kEnd.
    mark.row = *position < view_.size() ? view_[*position] : kEnd;
    return MAPI_W_POSITION_CHANGED;
  }

  // One row's values for the current columns, in a buffer of its own.
  HRESULT ColumnsOf(const TableRow& row, SRow& out) const {
    LPVOID block = nullptr;
    HRESULT hr =
        MAPIAllocateBuffer(static_cast<ULONG>(std::max<size_t>(1, columns_.size()) * sizeof(SPropValue)), &block);
    if (FAILED(hr)) return hr;
    PropArray values(static_cast<LPSPropValue>(block));
    for (size_t i = 0; i < columns_.size(); ++i) {
      ULONG tag = columns_[i];
      // Looks up by identifier with the type left open and compares types afterwards, so a
      // PT_UNSPECIFIED column receives the value in whatever type the row has.
      LPSPropValue found = PpropFindProp(row.props.get(), row.count, PROP_TAG(PT_UNSPECIFIED, PROP_ID(tag)));
      if (found && (PROP_TYPE(tag) == PT_UNSPECIFIED || PROP_TYPE(tag) == PROP_TYPE(found->ulPropTag))) {
        // Memory for strings and binaries is chained to block, so freeing the row's one buffer
        // frees them too, also when a later column fails.
        hr = PropCopyMore(&values.get()[i], found, MAPIAllocateMore, block);
        if (FAILED(hr)) return hr;
      } else {
        // The slot is filled even without a value, so that value i of each returned row belongs to
        // column i.
        values.get()[i].ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
        values.get()[i].Value.err = MAPI_E_NOT_FOUND;
      }
    }
    out.ulAdrEntryPad = 0;
    out.cValues = static_cast<ULONG>(columns_.size());
    out.lpProps = values.release();
    return S_OK;
  }

  std::vector<TableRow> rows_;
  std::vector<bool> passes_;
  std::vector<size_t> view_;
  std::vector<ULONG> columns_, allColumns_;
  std::vector<SSortOrder> sort_;
  size_t cursor_ = 0;
  std::map<BOOKMARK, Mark> marks_;
  BOOKMARK nextMark_ = BOOKMARK_END + 1;
};

}  // namespace

// The row gets its own copy, so it does not depend on the caller's props. It changes only after
// the copy has succeeded, and reset releases what it held before.
HRESULT MakeTableRow(const SPropValue* props, ULONG count, TableRow& row) {
  LPSPropValue copy = nullptr;
  HRESULT hr = ScDupPropset(static_cast<int>(count), const_cast<LPSPropValue>(props), MAPIAllocateBuffer, &copy);
  if (FAILED(hr)) return hr;
  row.props.reset(copy);
  row.count = count;
  return S_OK;
}

// The table takes over the rows with their buffers and holds them as long as it lives.
HRESULT CreateMemoryTable(std::vector<TableRow> rows, IMAPITable** table) {
  if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
  *table = new MemoryTable(std::move(rows));
  return S_OK;
}

}  // namespace zel::mapi
