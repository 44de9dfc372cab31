/*
 * Gathers everyone a message names into one address list and builds or rewrites single rows of
 * such lists. HrGetMessageAddressees reads the message and lays out the rows; the other functions
 * fill in a recipient's identity, hide or add values, or turn a row into a non-delivery entry.
 * Values are often collected in local arrays that only borrow their pointers, and become
 * independent when ScDupPropset or HrSetAdrListRow copies them. Identity strings written in place
 * are instead chained to the row's own array, so that array must be a MAPI buffer. Output
 * parameters are cleared before the work starts.
 */
#include "gateway/flow/address_list.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/prop_values.h"
#include "platform/mapi/util.h"

using namespace zel::flow;

// The order is part of the result: HrGetMessageAddressees requests the tags in this order and puts
// tag i into row i, so the sender is row 0 and the last modifier row 12.
const ULONG kOriginatorEntryIdTags[cOriginatorRows] = {PR_SENDER_ENTRYID,
                                                       PR_SENT_REPRESENTING_ENTRYID,
                                                       PR_ORIGINAL_SENDER_ENTRYID,
                                                       PR_ORIGINAL_SENT_REPRESENTING_ENTRYID,
                                                       PR_RECEIVED_BY_ENTRYID,
                                                       PR_RCVD_REPRESENTING_ENTRYID,
                                                       PR_ORIGINAL_AUTHOR_ENTRYID,
                                                       PR_REPORT_ENTRYID,
                                                       PR_READ_RECEIPT_ENTRYID,
                                                       PR_GATEWAY_ORIGINATOR_ENTRYID,
                                                       PR_GATEWAY_REPORT_DESTINATION_ENTRYID,
                                                       PR_CREATOR_ENTRYID,
                                                       PR_LAST_MODIFIER_ENTRYID};

// Must stay in step with MappingColumn, whose values index this array: kColEntryId is 4 and
// PR_ENTRYID stands at position 4. PutIdentity writes the first five columns by these positions.
const ULONG kMappingColumnTags[cMappingColumns] = {PR_DISPLAY_NAME,
                                                   PR_ADDRTYPE,
                                                   PR_EMAIL_ADDRESS,
                                                   PR_SEARCH_KEY,
                                                   PR_ENTRYID,
                                                   PR_SEND_RICH_INFO,
                                                   PR_RESPONSIBILITY,
                                                   PR_GATEWAY_RECIPIENT_NUMBER,
                                                   PR_ORIGINAL_DISPLAY_NAME,
                                                   PR_ORIGINAL_ENTRYID,
                                                   PR_EMS_AB_PROXY_ADDRESSES};

namespace {

using zel::mapi::BinaryValue;
using zel::mapi::LongValue;

void Clear(LPSTR* a, LPSTR* b, LPSTR* c, LPSTR* d, ULONG* cb, LPENTRYID* id) {
  *a = *b = *c = *d = nullptr;
  *cb = 0;
  *id = nullptr;
}

// Entries of a FLATENTRYLIST: count, byte count, then each entry's size
// and bytes padded to 4. Entries that do not fit the value are refused.
HRESULT ParseFlatEntryList(const SBinary& bin, std::vector<SBinary>& entries) {
  // The entries point into bin and are not copies, so the property that owns bin has to outlive
  // them.
  entries.clear();
  // An empty value counts as a list without entries, not as a malformed one.
  if (bin.cb == 0) return S_OK;
  auto u32 = [&bin](size_t at) {
    const BYTE* p = bin.lpb + at;
    // The bytes are read one by one, lowest first, so the value needs no alignment. The top byte
    // is widened before the shift to keep it out of the sign bit of an int.
    return static_cast<ULONG>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<ULONG>(p[3]) << 24));
  };
  if (bin.lpb == nullptr || bin.cb < 8) return E_FAIL;
  ULONG count = u32(0);
  size_t at = 8;
  for (ULONG i = 0; i < count; ++i) {
    // Padding after the last entry may carry the position past the end of the value. This test
    // catches that before the next size is read, and it also keeps the subtraction below from
    // wrapping.
    if (at + 4 > bin.cb) return E_FAIL;
    ULONG cb = u32(at);
    at += 4;
    if (cb > bin.cb - at) return E_FAIL;
    entries.push_back({cb, bin.lpb + at});
    // Rounds up to a multiple of 4: an entry of 5 bytes advances by 8, one of 8 bytes by 8.
    at += (static_cast<size_t>(cb) + 3) & ~static_cast<size_t>(3);
  }
  return S_OK;
}

}  // namespace

HRESULT HrBuildSearchKey(LPVOID parent, LPCSTR addressType, LPCSTR address, LPSTR* searchKey) {
  if (searchKey == nullptr) return E_INVALIDARG;
  *searchKey = nullptr;
  if (addressType == nullptr || address == nullptr) return E_INVALIDARG;
  std::string key = std::string(addressType) + ":" + address;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // char above 127 can be.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return HrDupStringMore(key, parent, searchKey);
}

// Every copy is allocated on parent, which must come from MAPIAllocateBuffer. The two id outputs
// are set last, so a size is never returned without its identifier.
HRESULT HrCopyResolvedRecip(LPVOID parent, LPCSTR displayName, LPCSTR addressType, LPCSTR address, ULONG cbEntryIdIn,
                            const BYTE* entryIdIn, LPSTR* outName, LPSTR* outType, LPSTR* outAddress, LPSTR* searchKey,
                            ULONG* cbEntryId, LPENTRYID* entryId) {
  if (!outName || !outType || !outAddress || !searchKey || !cbEntryId || !entryId) return E_INVALIDARG;
  Clear(outName, outType, outAddress, searchKey, cbEntryId, entryId);
  // Tested after the outputs are cleared, so a caller that ignores the error finds null pointers
  // rather than stale ones.
  if (!displayName || !addressType || !address || !entryIdIn || cbEntryIdIn == 0) return E_INVALIDARG;
  LPBYTE id = nullptr;
  HRESULT hr = HrDupStringMore(displayName, parent, outName);
  if (SUCCEEDED(hr)) hr = HrDupStringMore(addressType, parent, outType);
  if (SUCCEEDED(hr)) hr = HrDupStringMore(address, parent, outAddress);
  if (SUCCEEDED(hr)) hr = HrBuildSearchKey(parent, addressType, address, searchKey);
  if (SUCCEEDED(hr)) hr = HrDupBinaryMore(entryIdIn, cbEntryIdIn, parent, &id);
  if (FAILED(hr)) {
    // Chained blocks go with the parent; only the outputs are cleared.
    Clear(outName, outType, outAddress, searchKey, cbEntryId, entryId);
    return hr;
  }
  *cbEntryId = cbEntryIdIn;
  *entryId = reinterpret_cast<LPENTRYID>(id);
  return S_OK;
}

// Lets the address book make a one-off identifier, then has HrCopyResolvedRecip copy it together
// with the strings, so both ways of naming a recipient give the same set of outputs.
HRESULT HrCreateOneOffRecip(LPADRBOOK addrBook, LPVOID parent, BOOL richInfo, LPCSTR displayName, LPCSTR addressType,
                            LPCSTR address, LPSTR* outName, LPSTR* outType, LPSTR* outAddress, LPSTR* searchKey,
                            ULONG* cbEntryId, LPENTRYID* entryId) {
  if (!outName || !outType || !outAddress || !searchKey || !cbEntryId || !entryId) return E_INVALIDARG;
  Clear(outName, outType, outAddress, searchKey, cbEntryId, entryId);
  if (addrBook == nullptr || !displayName || !addressType || !address) return E_INVALIDARG;
  ULONG cb = 0;
  LPENTRYID id = nullptr;
  if (FAILED(addrBook->CreateOneOff(const_cast<LPSTR>(displayName), const_cast<LPSTR>(addressType),
                                    const_cast<LPSTR>(address), richInfo ? 0 : MAPI_SEND_NO_RICH_INFO, &cb, &id)) ||
      id == nullptr)
    return E_FAIL;
  // CreateOneOff returns a separate buffer that is not chained to parent. It is released on
  // return, after the copy has been made.
  zel::mapi::MapiBuffer<ENTRYID> owned(id);
  return HrCopyResolvedRecip(parent, displayName, addressType, address, cb, reinterpret_cast<const BYTE*>(id), outName,
                             outType, outAddress, searchKey, cbEntryId, entryId);
}

namespace {

void PutIdentity(ADRENTRY& row, LPSTR name, LPSTR type, LPSTR address, LPSTR key, ULONG cbId, LPENTRYID id) {
  LPSPropValue v = row.rgPropVals;
  v[kColDisplayName].ulPropTag = PR_DISPLAY_NAME;
  v[kColDisplayName].Value.lpszA = name;
  v[kColAddrType].ulPropTag = PR_ADDRTYPE;
  v[kColAddrType].Value.lpszA = type;
  v[kColEmailAddress].ulPropTag = PR_EMAIL_ADDRESS;
  v[kColEmailAddress].Value.lpszA = address;
  // The search key is a binary property, so its size is given explicitly and includes the NUL.
  v[kColSearchKey] =
      BinaryValue(PR_SEARCH_KEY, static_cast<ULONG>(std::strlen(key) + 1), reinterpret_cast<LPBYTE>(key));
  v[kColEntryId] = BinaryValue(PR_ENTRYID, cbId, reinterpret_cast<LPBYTE>(id));
}

}  // namespace

// The row's array serves as parent, so the new strings live as long as the row. The row is changed
// only after all copies succeeded: on failure it keeps its old values, and the inputs may point at
// the row's own strings.
HRESULT HrSetOneOffInRow(LPADRBOOK addrBook, BOOL richInfo, LPCSTR displayName, LPCSTR addressType, LPCSTR address,
                         ADRENTRY& row) {
  // PutIdentity writes positions 0 to 4 without looking at the count, so a row with 4 values or
  // fewer must be refused here.
  if (row.rgPropVals == nullptr || row.cValues <= kColEntryId) return E_INVALIDARG;
  LPSTR n, t, a, k;
  ULONG cb;
  LPENTRYID id;
  HRESULT hr = HrCreateOneOffRecip(addrBook, row.rgPropVals, richInfo, displayName, addressType, address, &n, &t, &a,
                                   &k, &cb, &id);
  if (FAILED(hr)) return hr;
  PutIdentity(row, n, t, a, k, cb, id);
  return S_OK;
}

HRESULT HrSetResolvedInRow(LPCSTR displayName, LPCSTR addressType, LPCSTR address, ULONG cbEntryId, const BYTE* entryId,
                           ADRENTRY& row) {
  if (row.rgPropVals == nullptr || row.cValues <= kColEntryId) return E_INVALIDARG;
  LPSTR n, t, a, k;
  ULONG cb;
  LPENTRYID id;
  HRESULT hr = HrCopyResolvedRecip(row.rgPropVals, displayName, addressType, address, cbEntryId, entryId, &n, &t, &a,
                                   &k, &cb, &id);
  if (FAILED(hr)) return hr;
  PutIdentity(row, n, t, a, k, cb, id);
  return S_OK;
}

// Retagging instead of removing keeps all other values at their positions, which the column
// indexes rely on. The match is on the full tag, so a value with the same id but another type,
// such as PT_ERROR, is left alone.
HRESULT HrNullPropInRows(ULONG tag, LPADRLIST list) {
  if (list == nullptr) return E_INVALIDARG;
  for (ULONG i = 0; i < list->cEntries; ++i) {
    ADRENTRY& row = list->aEntries[i];
    for (ULONG j = 0; row.rgPropVals && j < row.cValues; ++j)
      if (row.rgPropVals[j].ulPropTag == tag) {
        row.rgPropVals[j].ulPropTag = PR_NULL;
        break;
      }
  }
  return S_OK;
}

HRESULT HrSetRowLong(BOOL overwrite, ULONG tag, LONG value, ULONG cValues, LPSPropValue props, ULONG* cOut,
                     LPSPropValue* out) {
  if (cOut == nullptr || out == nullptr) return E_INVALIDARG;
  *cOut = 0;
  *out = nullptr;
  if (PROP_TYPE(tag) != PT_LONG) return E_INVALIDARG;
  // A shallow copy to work on: the caller's row stays as it is, and null props count as an empty
  // row whatever cValues says.
  std::vector<SPropValue> values(props, props + (props ? cValues : 0));
  // PT_UNSPECIFIED makes the search compare ids only, so a PT_ERROR entry is found and can be
  // replaced instead of gaining a second value beside it.
  LPSPropValue found = values.empty() ? nullptr
                                      : PpropFindProp(values.data(), static_cast<ULONG>(values.size()),
                                                      CHANGE_PROP_TYPE(tag, PT_UNSPECIFIED));
  if (found == nullptr) {
    values.push_back(LongValue(tag, value));
  } else if (overwrite) {
    *found = LongValue(tag, value);
  }
  LPSPropValue copy = nullptr;
  // The copy is deep and shares no memory with the input row. It is made even when nothing
  // changed, so on success the caller always has a new buffer to free.
  if (FAILED(ScDupPropset(static_cast<int>(values.size()), values.data(), MAPIAllocateBuffer, &copy)))
    return E_OUTOFMEMORY;
  *cOut = static_cast<ULONG>(values.size());
  *out = copy;
  return S_OK;
}

// Reads the properties and the table first, counts the rows, and only then allocates the list and
// fills it from front to back. The outputs are set at the very end; until then local owners free
// everything on an early return. Original-recipient rows have no count of their own: they are what
// cEntries holds beyond the three counts.
HRESULT HrGetMessageAddressees(LPMESSAGE message, LPADRLIST* list, ULONG* cOriginators, ULONG* cReplies,
                               ULONG* cRecipients, LPSRowSet* tableRows) {
  if (!list || !cOriginators || !cReplies || !cRecipients || !tableRows) return E_INVALIDARG;
  *list = nullptr;
  *cOriginators = *cReplies = *cRecipients = 0;
  *tableRows = nullptr;
  if (message == nullptr) return E_INVALIDARG;

  zel::mapi::TagArray tags;
  if (FAILED(zel::mapi::AllocateBuffer(CbNewSPropTagArray(cOriginatorRows + 1), tags))) return E_OUTOFMEMORY;
  tags->cValues = cOriginatorRows + 1;
  for (ULONG i = 0; i < cOriginatorRows; ++i) tags->aulPropTag[i] = kOriginatorEntryIdTags[i];
  tags->aulPropTag[cOriginatorRows] = PR_REPLY_RECIPIENT_ENTRIES;
  ULONG count = 0;
  LPSPropValue raw = nullptr;
  HRESULT hr = message->GetProps(tags.get(), 0, &count, &raw);
  zel::mapi::PropArray props(raw);
  // A missing property does not make GetProps fail: it returns a warning and a PT_ERROR value in
  // that place. All 14 values must therefore be present, or the indexes below would not fit the
  // tags.
  if (FAILED(hr) || raw == nullptr || count != cOriginatorRows + 1) return E_FAIL;

  zel::mapi::ComPtr<IMAPITable> table;
  // Deferred errors may only show up in the query that follows, which is checked as well.
  if (FAILED(message->GetRecipientTable(MAPI_DEFERRED_ERRORS, table.put()))) return E_FAIL;
  LPSRowSet rawRows = nullptr;
  if (FAILED(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rawRows))) return E_FAIL;
  zel::mapi::RowSet rows(rawRows);

  std::vector<SBinary> replies;
  const SPropValue& reply = props.get()[cOriginatorRows];
  if (reply.ulPropTag == PR_REPLY_RECIPIENT_ENTRIES && FAILED(ParseFlatEntryList(reply.Value.bin, replies)))
    return E_FAIL;
  std::vector<ULONG> originals;
  for (ULONG r = 0; r < rows->cRows; ++r)
    if (PpropFindProp(rows->aRow[r].lpProps, rows->aRow[r].cValues, PR_ORIGINAL_ENTRYID)) originals.push_back(r);

  // With 2 reply entries and 3 recipients, one of them with an original, this is 13 + 2 + 3 + 1 =
  // 19: rows 0 to 12, 13 to 14, 15 to 17 and 18.
  ULONG total =
      cOriginatorRows + static_cast<ULONG>(replies.size()) + rows->cRows + static_cast<ULONG>(originals.size());
  LPADRLIST rawList = nullptr;
  if (FAILED(HrAllocAdrList(total, &rawList))) return E_OUTOFMEMORY;
  zel::mapi::AdrList out(rawList);
  ULONG at = 0;
  for (ULONG i = 0; i < cOriginatorRows; ++i) {
    SPropValue v[2] = {props.get()[i], LongValue(PR_RECIPIENT_TYPE, MAPI_TO)};
    // The row is kept even without an identifier, so that the row number still tells which
    // originator property it stands for.
    if (PROP_TYPE(v[0].ulPropTag) == PT_ERROR)
      v[0] = LongValue(PR_NULL, MAPI_E_NOT_FOUND);
    else
      v[0].ulPropTag = PR_ENTRYID;
    if (FAILED(HrSetAdrListRow(at++, 2, v, out.get()))) return E_FAIL;
  }
  // These values still point into props; HrSetAdrListRow copies them, so the finished list does
  // not depend on it.
  for (const SBinary& entry : replies) {
    SPropValue v[2] = {BinaryValue(PR_ENTRYID, entry.cb, entry.lpb), LongValue(PR_RECIPIENT_TYPE, MAPI_TO)};
    if (FAILED(HrSetAdrListRow(at++, 2, v, out.get()))) return E_FAIL;
  }
  for (ULONG r = 0; r < rows->cRows; ++r)
    if (FAILED(HrSetAdrListRow(at++, rows->aRow[r].cValues, rows->aRow[r].lpProps, out.get()))) return E_FAIL;
  for (ULONG r : originals) {
    // Cannot be null, since originals holds just the rows where this same search succeeded.
    LPSPropValue original = PpropFindProp(rows->aRow[r].lpProps, rows->aRow[r].cValues, PR_ORIGINAL_ENTRYID);
    SPropValue v[3] = {BinaryValue(PR_ENTRYID, original->Value.bin.cb, original->Value.bin.lpb),
                       LongValue(PR_GATEWAY_RECIPIENT_NUMBER, static_cast<LONG>(r)),
                       LongValue(PR_RECIPIENT_TYPE, MAPI_TO)};
    if (FAILED(HrSetAdrListRow(at++, 3, v, out.get()))) return E_FAIL;
  }
  *list = out.release();
  *cOriginators = cOriginatorRows;
  *cReplies = static_cast<ULONG>(replies.size());
  *cRecipients = rows->cRows;
  *tableRows = rows.release();
  return S_OK;
}

// Builds the complete row in a local vector and lets HrSetAdrListRow copy it. That function copies
// before it frees the old row, so row may be the very entry of list that is being replaced.
HRESULT HrAddNdrRow(LONG reason, LONG diagnostic, FILETIME reportTime, LONG rowNumber, ULONG index, const ADRENTRY& row,
                    LPADRLIST list) {
  if (list == nullptr || index >= list->cEntries) return E_INVALIDARG;
  std::vector<SPropValue> values;
  for (ULONG i = 0; row.rgPropVals && i < row.cValues; ++i) {
    SPropValue v = row.rgPropVals[i];
    // Earlier report values are hidden so that the new ones stand alone.
    ULONG id = PROP_ID(v.ulPropTag);
    // Ids are compared without the type, so an error entry for one of these properties is hidden
    // too.
    if (id == PROP_ID(PR_NDR_REASON_CODE) || id == PROP_ID(PR_NDR_DIAG_CODE) || id == PROP_ID(PR_REPORT_TIME) ||
        id == PROP_ID(PR_REPORT_TEXT))
      v = LongValue(PR_NULL, 0);
    values.push_back(v);
  }
  // Looked up before the report values are added. A row of 11 values that has a number ends with
  // 15, one without it with 16.
  bool hasNumber =
      !values.empty() && PpropFindProp(values.data(), static_cast<ULONG>(values.size()),
                                       CHANGE_PROP_TYPE(PR_GATEWAY_RECIPIENT_NUMBER, PT_UNSPECIFIED)) != nullptr;
  values.push_back(LongValue(PR_NDR_REASON_CODE, reason));
  values.push_back(LongValue(PR_NDR_DIAG_CODE, diagnostic));
  SPropValue time{};
  time.ulPropTag = PR_REPORT_TIME;
  time.Value.ft = reportTime;
  values.push_back(time);
  SPropValue text{};
  text.ulPropTag = PR_REPORT_TEXT;
  // The literal is never written or freed; the row receives its own copy of the empty string.
  text.Value.lpszA = const_cast<LPSTR>("");
  values.push_back(text);
  if (!hasNumber) values.push_back(LongValue(PR_GATEWAY_RECIPIENT_NUMBER, rowNumber));
  return HrSetAdrListRow(index, static_cast<ULONG>(values.size()), values.data(), list);
}
