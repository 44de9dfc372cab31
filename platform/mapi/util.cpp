// Property utilities: sizing, copying, finding and freeing property values,
// and reading whole tables.
//
// A value's pointed-to data is laid out after the value array, each piece
// rounded up to 8 bytes, so that a copy made by ScCopyProps is one block.
#include "platform/mapi/util.h"

#include <cstring>
#include <vector>

namespace {

// Gives the next multiple of 8: 0 stays 0, 1 becomes 8, 8 stays 8 and 13 becomes 16.
constexpr ULONG Align8(ULONG n) { return (n + 7u) & ~7u; }

// Counts the closing NUL, so null gives 0 but an empty string 1; that keeps the two apart when
// copied.
ULONG StringBytes(const char* s) { return s ? static_cast<ULONG>(std::strlen(s) + 1) : 0; }
// Result is in bytes, not characters: u"ab" gives (2 + 1) * 2 = 6.
ULONG WideBytes(const char16_t* s) {
  if (s == nullptr) return 0;
  ULONG n = 0;
  while (s[n] != 0) ++n;
  return (n + 1) * sizeof(char16_t);
}

// Element size of a multi-valued type's array, 0 for single-valued or unknown types.
ULONG MvElementSize(ULONG type) {
  // For strings and binaries this is the size of the pointer or SBinary in the array; the data
  // behind each element is counted separately.
  switch (type) {
    case PT_MV_I2:
      return sizeof(SHORT);
    case PT_MV_LONG:
      return sizeof(LONG);
    case PT_MV_R4:
      return sizeof(float);
    case PT_MV_DOUBLE:
    case PT_MV_APPTIME:
      return sizeof(double);
    case PT_MV_CURRENCY:
      return sizeof(CURRENCY);
    case PT_MV_SYSTIME:
      return sizeof(FILETIME);
    case PT_MV_I8:
      return sizeof(LARGE_INTEGER);
    case PT_MV_STRING8:
      return sizeof(LPSTR);
    case PT_MV_UNICODE:
      return sizeof(LPWSTR);
    case PT_MV_BINARY:
      return sizeof(SBinary);
    case PT_MV_CLSID:
      return sizeof(GUID);
    default:
      return 0;
  }
}

// Values of these types sit wholly inside the union and need no extra storage. PT_OBJECT counts
// among them, so it is copied as it stands, with nothing followed.
bool IsFixedType(ULONG type) {
  switch (type) {
    case PT_NULL:
    case PT_I2:
    case PT_LONG:
    case PT_R4:
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_ERROR:
    case PT_BOOLEAN:
    case PT_OBJECT:
    case PT_I8:
    case PT_SYSTIME:
      return true;
    default:
      return false;
  }
}

// The array pointer and count of a multi-valued value, viewed as bytes.
struct MvView {
  ULONG count;
  void* array;
};
MvView MvOf(const SPropValue& v) {
  // Every multi-valued member starts with the count followed by the array pointer.
  return {v.Value.MVi.cValues, reinterpret_cast<void*>(v.Value.MVi.lpi)};
}
// Writes through MVi whatever the real type, relying on the shared layout; the cast to SHORT* only
// satisfies that member. The count stays as it is.
void SetMvArray(SPropValue& v, void* array) { v.Value.MVi.lpi = static_cast<SHORT*>(array); }

// Bytes of pointed-to data of one value, each piece rounded to 8; fails on unknown types.
SCODE CountValue(const SPropValue& v, ULONG* size) {
  ULONG type = PROP_TYPE(v.ulPropTag);
  ULONG n = 0;
  if (IsFixedType(type)) {
    *size = 0;
    return S_OK;
  }
  switch (type) {
    case PT_STRING8:
      n = Align8(StringBytes(v.Value.lpszA));
      break;
    case PT_UNICODE:
      n = Align8(WideBytes(v.Value.lpszW));
      break;
    case PT_BINARY:
      // An empty binary may have a null pointer; a length without data is refused here, before
      // CopyValue would read it.
      if (v.Value.bin.cb && v.Value.bin.lpb == nullptr) return MAPI_E_INVALID_PARAMETER;
      n = Align8(v.Value.bin.cb);
      break;
    case PT_CLSID:
      if (v.Value.lpguid == nullptr) return MAPI_E_INVALID_PARAMETER;
      n = Align8(sizeof(GUID));
      break;
    default: {
      ULONG element = MvElementSize(type);
      if (element == 0) return MAPI_E_INVALID_PARAMETER;
      MvView mv = MvOf(v);
      if (mv.count && mv.array == nullptr) return MAPI_E_INVALID_PARAMETER;
      // For PT_MV_STRING8 with "abc" and "" the array takes 2 * 8 = 16 bytes and the strings 8
      // each, 32 in all. Numeric arrays add nothing in the loop.
      n = Align8(mv.count * element);
      for (ULONG i = 0; i < mv.count; ++i) {
        if (type == PT_MV_STRING8) n += Align8(StringBytes(v.Value.MVszA.lppszA[i]));
        if (type == PT_MV_UNICODE) n += Align8(WideBytes(v.Value.MVszW.lppszW[i]));
        if (type == PT_MV_BINARY) {
          const SBinary& b = v.Value.MVbin.lpbin[i];
          if (b.cb && b.lpb == nullptr) return MAPI_E_INVALID_PARAMETER;
          n += Align8(b.cb);
        }
      }
    }
  }
  *size = n;
  return S_OK;
}

// Hands out pieces of storage for a copied value: either from one block laid
// out in advance, or from MAPIAllocateMore on a parent.
class Storage {
 public:
  // Leaves more_ null, which is how Take knows to carve pieces from the block.
  explicit Storage(BYTE* block) : next_(block) {}
  Storage(LPALLOCATEMORE more, LPVOID parent) : more_(more), parent_(parent) {}

  // Size 0 succeeds with a null pointer and uses no storage. In block mode Take does not know
  // where the block ends, so the caller must have sized it with ScCountProps beforehand.
  SCODE Take(ULONG size, void** out) {
    *out = nullptr;
    if (size == 0) return S_OK;
    if (more_) return more_(size, parent_, out);
    *out = next_;
    // Advances by the rounded size, in step with CountValue; if the two differed, the counted size
    // would no longer fit the copy.
    next_ += Align8(size);
    return S_OK;
  }
  BYTE* next() const { return next_; }

 private:
  BYTE* next_ = nullptr;
  LPALLOCATEMORE more_ = nullptr;
  LPVOID parent_ = nullptr;
};

SCODE CopyBytes(Storage& storage, const void* from, ULONG size, void** out) {
  SCODE sc = storage.Take(size, out);
  if (FAILED(sc)) return sc;
  // Skipped for size 0, where both pointers may be null.
  if (size) std::memcpy(*out, from, size);
  return S_OK;
}

SCODE CopyValue(SPropValue& to, const SPropValue& from, Storage& storage) {
  ULONG check = 0;
  // Called for its checks only, the size is unused: unknown types and missing data are refused
  // before the destination is touched.
  SCODE sc = CountValue(from, &check);
  if (FAILED(sc)) return sc;
  // Brings over tag, counts and inline values. Pointers still refer to the source's data until
  // they are replaced below, and a null string is already right.
  to = from;
  ULONG type = PROP_TYPE(from.ulPropTag);
  if (IsFixedType(type)) return S_OK;
  void* p = nullptr;
  switch (type) {
    case PT_STRING8:
      if (from.Value.lpszA == nullptr) return S_OK;
      sc = CopyBytes(storage, from.Value.lpszA, StringBytes(from.Value.lpszA), &p);
      to.Value.lpszA = static_cast<LPSTR>(p);
      return sc;
    case PT_UNICODE:
      if (from.Value.lpszW == nullptr) return S_OK;
      sc = CopyBytes(storage, from.Value.lpszW, WideBytes(from.Value.lpszW), &p);
      to.Value.lpszW = static_cast<LPWSTR>(p);
      return sc;
    case PT_BINARY:
      sc = CopyBytes(storage, from.Value.bin.lpb, from.Value.bin.cb, &p);
      to.Value.bin.lpb = static_cast<LPBYTE>(p);
      return sc;
    case PT_CLSID:
      sc = CopyBytes(storage, from.Value.lpguid, sizeof(GUID), &p);
      to.Value.lpguid = static_cast<LPGUID>(p);
      return sc;
    default:
      break;
  }
  MvView mv = MvOf(from);
  sc = CopyBytes(storage, mv.array, mv.count * MvElementSize(type), &p);
  if (FAILED(sc)) return sc;
  // Must come before the loop: the element writes below go through to's array, which until now is
  // the source's own.
  SetMvArray(to, p);
  for (ULONG i = 0; i < mv.count; ++i) {
    // A null element needs no work, as the copied array already holds the null.
    if (type == PT_MV_STRING8 && from.Value.MVszA.lppszA[i]) {
      sc = CopyBytes(storage, from.Value.MVszA.lppszA[i], StringBytes(from.Value.MVszA.lppszA[i]), &p);
      to.Value.MVszA.lppszA[i] = static_cast<LPSTR>(p);
    } else if (type == PT_MV_UNICODE && from.Value.MVszW.lppszW[i]) {
      sc = CopyBytes(storage, from.Value.MVszW.lppszW[i], WideBytes(from.Value.MVszW.lppszW[i]), &p);
      to.Value.MVszW.lppszW[i] = static_cast<LPWSTR>(p);
    } else if (type == PT_MV_BINARY) {
      sc = CopyBytes(storage, from.Value.MVbin.lpbin[i].lpb, from.Value.MVbin.lpbin[i].cb, &p);
      // An empty binary ends up with a null lpb, since Take hands out nothing for size 0.
      to.Value.MVbin.lpbin[i].lpb = static_cast<LPBYTE>(p);
    }
    if (FAILED(sc)) return sc;
  }
  return S_OK;
}

}  // namespace

// Each row's properties are a separate block reachable only through the set, so the set goes last.
void FreeProws(LPSRowSet rows) {
  if (rows == nullptr) return;
  for (ULONG i = 0; i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
  MAPIFreeBuffer(rows);
}

void FreePadrlist(LPADRLIST list) {
  if (list == nullptr) return;
  for (ULONG i = 0; i < list->cEntries; ++i) MAPIFreeBuffer(list->aEntries[i].rgPropVals);
  MAPIFreeBuffer(list);
}

// Returns the first match, as a pointer into the caller's array and not a copy. A tag of type
// PT_UNSPECIFIED matches by id alone: 0x30010000 finds 0x3001001E. With any other type the whole
// tag must agree, so an error entry of the same id is not found.
LPSPropValue PpropFindProp(LPSPropValue props, ULONG count, ULONG tag) {
  if (props == nullptr) return nullptr;
  for (ULONG i = 0; i < count; ++i) {
    ULONG have = props[i].ulPropTag;
    if (have == tag || (PROP_TYPE(tag) == PT_UNSPECIFIED && PROP_ID(have) == PROP_ID(tag))) return &props[i];
  }
  return nullptr;
}

// On success the caller owns the returned property and frees it with MAPIFreeBuffer; on failure
// *prop is null once the arguments have passed the check.
HRESULT HrGetOneProp(LPMAPIPROP object, ULONG tag, LPSPropValue* prop) {
  if (object == nullptr || prop == nullptr) return MAPI_E_INVALID_PARAMETER;
  *prop = nullptr;
  SizedSPropTagArray(1, tags) = {1, {tag}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  HRESULT hr = object->GetProps(LPSPropTagArrayOf(tags), 0, &count, &values);
  // GetProps may return a warning when a property could not be read, which FAILED lets through.
  // The real error then sits in the value and is picked up by the PT_ERROR test below.
  if (FAILED(hr)) return hr;
  // Owns the array from here, so the error returns free it; release() hands it to the caller at
  // the end.
  zel::mapi::PropArray owner(values);
  if (count != 1 || values == nullptr) return MAPI_E_CALL_FAILED;
  if (PROP_TYPE(values->ulPropTag) == PT_ERROR) return values->Value.err;
  *prop = owner.release();
  return S_OK;
}

HRESULT HrSetOneProp(LPMAPIPROP object, LPSPropValue prop) {
  if (object == nullptr || prop == nullptr) return MAPI_E_INVALID_PARAMETER;
  LPSPropProblemArray problems = nullptr;
  HRESULT hr = object->SetProps(1, prop, &problems);
  if (FAILED(hr)) return hr;
  zel::mapi::MapiBuffer<SPropProblemArray> owner(problems);
  // SetProps can succeed as a call and still refuse the property. Only one was passed, so the
  // first problem is the one that matters.
  if (problems && problems->cProblem > 0) return problems->aProblem[0].scode;
  return S_OK;
}

// Null columns, restriction or sortOrder leave the table's current setting in force; those given
// stay set on the table afterwards. The caller frees the result with FreeProws.
HRESULT HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray columns, LPSRestriction restriction,
                       LPSSortOrderSet sortOrder, LONG maxRows, LPSRowSet* rows) {
  if (table == nullptr || rows == nullptr) return MAPI_E_INVALID_PARAMETER;
  *rows = nullptr;
  HRESULT hr = S_OK;
  if (columns && FAILED(hr = table->SetColumns(columns, 0))) return hr;
  if (restriction && FAILED(hr = table->Restrict(restriction, 0))) return hr;
  if (sortOrder && FAILED(hr = table->SortTable(sortOrder, 0))) return hr;
  // Starts from the first row wherever the table's position was, so that no rows are left out.
  if (FAILED(hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr))) return hr;

  // Rows are gathered in chunks and moved into one row set at the end; the
  // chunks' own blocks are freed, their rows' property arrays are kept.
  std::vector<SRow> gathered;
  auto freeGathered = [&] {
    for (SRow& row : gathered) MAPIFreeBuffer(row.lpProps);
  };
  for (;;) {
    LPSRowSet chunk = nullptr;
    // A chunk with fewer than 256 rows does not end the loop, only an empty one does. If chunks
    // come back full, 600 rows arrive as 256, 256 and 88, followed by an empty fourth.
    hr = table->QueryRows(256, 0, &chunk);
    if (FAILED(hr)) {
      freeGathered();
      return hr;
    }
    ULONG got = chunk ? chunk->cRows : 0;
    for (ULONG i = 0; i < got; ++i) gathered.push_back(chunk->aRow[i]);
    // Frees the set's block alone. FreeProws would also free the property arrays that gathered has
    // just taken over.
    MAPIFreeBuffer(chunk);
    if (got == 0) break;
    // Zero or a negative maxRows means no limit, and exactly maxRows rows still pass. Above it
    // nothing is returned: with a limit of 300 and full chunks, the second one brings 512 and the
    // call fails.
    if (maxRows > 0 && gathered.size() > static_cast<size_t>(maxRows)) {
      freeGathered();
      return MAPI_E_TABLE_TOO_BIG;
    }
  }
  LPVOID block = nullptr;
  // An empty table still yields a set, with cRows 0, so success never leaves *rows null.
  hr = MAPIAllocateBuffer(CbNewSRowSet(static_cast<ULONG>(gathered.size())), &block);
  if (FAILED(hr)) {
    freeGathered();
    return hr;
  }
  auto* set = static_cast<LPSRowSet>(block);
  set->cRows = static_cast<ULONG>(gathered.size());
  // Moves the ownership of each property array into the set; freeGathered must not run after this.
  for (size_t i = 0; i < gathered.size(); ++i) set->aRow[i] = gathered[i];
  *rows = set;
  return S_OK;
}

// A PT_LONG and the string "hello" need 2 * 24 bytes for the array, 0 for the number and 8 for the
// text, 56 in all. This is the room ScCopyProps requires.
SCODE ScCountProps(int count, LPSPropValue props, ULONG* size) {
  if (count < 0 || (count > 0 && props == nullptr)) return MAPI_E_INVALID_PARAMETER;
  ULONG total = Align8(static_cast<ULONG>(count) * sizeof(SPropValue));
  for (int i = 0; i < count; ++i) {
    ULONG n = 0;
    SCODE sc = CountValue(props[i], &n);
    if (FAILED(sc)) return sc;
    total += n;
  }
  // size may be null, which leaves a plain check of the values.
  if (size) *size = total;
  return S_OK;
}

// The buffer must hold at least what ScCountProps reports. Copied pointers are absolute addresses
// inside it, so moving the block afterwards would leave them pointing at the old place.
SCODE ScCopyProps(int count, LPSPropValue props, LPVOID buffer, ULONG* used) {
  if (count < 0 || (count > 0 && props == nullptr) || buffer == nullptr) return MAPI_E_INVALID_PARAMETER;
  auto* to = static_cast<LPSPropValue>(buffer);
  Storage storage(static_cast<BYTE*>(buffer) + Align8(static_cast<ULONG>(count) * sizeof(SPropValue)));
  for (int i = 0; i < count; ++i) {
    SCODE sc = CopyValue(to[i], props[i], storage);
    if (FAILED(sc)) return sc;
  }
  // Array plus rounded pieces, the same figure ScCountProps gives for these values.
  if (used) *used = static_cast<ULONG>(storage.next() - static_cast<BYTE*>(buffer));
  return S_OK;
}

// Counts, allocates once and copies, so a single free releases everything. The allocator must pair
// with MAPIFreeBuffer, which is used on the failure path.
SCODE ScDupPropset(int count, LPSPropValue props, LPALLOCATEBUFFER allocate, LPSPropValue* copy) {
  if (allocate == nullptr || copy == nullptr) return MAPI_E_INVALID_PARAMETER;
  *copy = nullptr;
  ULONG size = 0;
  SCODE sc = ScCountProps(count, props, &size);
  if (FAILED(sc)) return sc;
  LPVOID block = nullptr;
  // With no properties the size is 0; asking for 1 byte still gets a real block to return.
  sc = allocate(size ? size : 1, &block);
  if (FAILED(sc)) return sc;
  sc = ScCopyProps(count, props, block, nullptr);
  if (FAILED(sc)) {
    MAPIFreeBuffer(block);
    return sc;
  }
  *copy = static_cast<LPSPropValue>(block);
  return S_OK;
}

SCODE PropCopyMore(LPSPropValue destination, LPSPropValue source, LPALLOCATEMORE allocateMore, LPVOID parent) {
  if (destination == nullptr || source == nullptr || allocateMore == nullptr || parent == nullptr)
    return MAPI_E_INVALID_PARAMETER;
  // Each piece is allocated against parent and goes when parent is freed. The destination struct
  // itself is the caller's; nothing is allocated for it here.
  Storage storage(allocateMore, parent);
  return CopyValue(*destination, *source, storage);
}

// Gives exact bytes, without the rounding or the SPropValue that ScCountProps includes: "abc" is 4
// here but 8 there.
ULONG UlPropSize(LPSPropValue prop) {
  if (prop == nullptr) return 0;
  ULONG type = PROP_TYPE(prop->ulPropTag);
  switch (type) {
    case PT_STRING8:
      return StringBytes(prop->Value.lpszA);
    case PT_UNICODE:
      return WideBytes(prop->Value.lpszW);
    case PT_BINARY:
      return prop->Value.bin.cb;
    case PT_CLSID:
      return sizeof(GUID);
    default:
      break;
  }
  ULONG element = MvElementSize(type);
  // Fixed types such as PT_LONG end here with 0, just like unknown ones; 0 means no data outside
  // the value, not an error.
  if (element == 0) return 0;
  ULONG count = prop->Value.MVi.cValues;
  ULONG n = count * element;
  for (ULONG i = 0; i < count; ++i) {
    if (type == PT_MV_STRING8) n += StringBytes(prop->Value.MVszA.lppszA[i]);
    if (type == PT_MV_UNICODE) n += WideBytes(prop->Value.MVszW.lppszW[i]);
    if (type == PT_MV_BINARY) n += prop->Value.MVbin.lpbin[i].cb;
  }
  return n;
}

namespace zel::mapi {

// Keeps the list's order and any repeated tags. An empty list gives an array with cValues 0.
HRESULT MakeTagArray(std::initializer_list<ULONG> tags, TagArray& out) {
  HRESULT hr = AllocateBuffer(CbNewSPropTagArray(static_cast<ULONG>(tags.size())), out);
  if (FAILED(hr)) return hr;
  out->cValues = static_cast<ULONG>(tags.size());
  ULONG i = 0;
  for (ULONG tag : tags) out->aulPropTag[i++] = tag;
  return S_OK;
}

}  // namespace zel::mapi
