// Test doubles of address mapping for the processing tests: the combined
// list is the recipient rows alone, mapping leaves them as they are, and
// the first split step takes the rows over without originator values. The
// deliverable/refused split and the renumbering are the real ones.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "gateway/flow/address_list.h"
#include "gateway/flow/tests/processing_test_support.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"

namespace {

// Gives a zeroed list with cEntries 0. A capacity of 0 is raised to 1, so an empty recipient table
// still gets a real list. Since cEntries starts at 0, FreePadrlist can be called however few rows
// have been added.
HRESULT NewList(ULONG capacity, LPADRLIST* list) {
  LPVOID p = nullptr;
  if (FAILED(MAPIAllocateBuffer(CbNewADRLIST(capacity ? capacity : 1), &p))) return E_OUTOFMEMORY;
  std::memset(p, 0, CbNewADRLIST(capacity ? capacity : 1));
  *list = static_cast<LPADRLIST>(p);
  return S_OK;
}

// Duplicates the values into one buffer that belongs to the list from then on, as FreePadrlist
// frees each row's array by itself. The caller must have made the list with room for one more row.
HRESULT AppendCopy(LPADRLIST list, ULONG count, LPSPropValue values) {
  LPSPropValue copy = nullptr;
  if (ScDupPropset(static_cast<int>(count), values, MAPIAllocateBuffer, &copy) != S_OK) return E_OUTOFMEMORY;
  list->aEntries[list->cEntries].cValues = count;
  list->aEntries[list->cEntries].rgPropVals = copy;
  // Raised last, so the list counts a row only once its copy exists.
  ++list->cEntries;
  return S_OK;
}

// The copy is chained to parent and freed with it; it must not be passed to MAPIFreeBuffer by
// itself.
HRESULT CopyChained(LPVOID parent, const void* bytes, ULONG size, LPVOID* out) {
  if (FAILED(MAPIAllocateMore(size, parent, out))) return E_OUTOFMEMORY;
  std::memcpy(*out, bytes, size);
  return S_OK;
}

// Makes a one-off identifier and hands back five results, all chained to parent. The outputs are
// set only after every copy has succeeded, so a failure leaves them as they were.
HRESULT DoubleCreateOneOffRecip(LPADRBOOK addrBook, LPVOID parent, BOOL richInfo, LPCSTR displayName, LPCSTR addrType,
                                LPCSTR address, LPSTR* outDisplayName, LPSTR* outAddrType, LPSTR* outAddress,
                                LPSTR* outSearchKey, ULONG* outEntryIdSize, LPENTRYID* outEntryId) {
  if (!displayName || !addrType || !address) return E_INVALIDARG;
  ULONG size = 0;
  LPENTRYID id = nullptr;
  // The flag has the opposite sense of richInfo: rich text is what MAPI assumes, so it is passed
  // only when richInfo is false.
  if (FAILED(addrBook->CreateOneOff(const_cast<LPSTR>(displayName), const_cast<LPSTR>(addrType),
                                    const_cast<LPSTR>(address), richInfo ? 0 : MAPI_SEND_NO_RICH_INFO, &size, &id)))
    return E_FAIL;
  // The search key is type, colon and address in capitals, so that spellings differing only in
  // case compare equal: "smtp" and "bob" give "SMTP:BOB".
  std::string key = std::string(addrType) + ":" + address;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char above 127 can be.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  LPVOID p[5] = {};
  // After the first failure the remaining copies are skipped and hr keeps that failure. Pieces
  // already chained stay with parent until it is freed.
  HRESULT hr = CopyChained(parent, displayName, static_cast<ULONG>(std::strlen(displayName) + 1), &p[0]);
  if (SUCCEEDED(hr)) hr = CopyChained(parent, addrType, static_cast<ULONG>(std::strlen(addrType) + 1), &p[1]);
  if (SUCCEEDED(hr)) hr = CopyChained(parent, address, static_cast<ULONG>(std::strlen(address) + 1), &p[2]);
  if (SUCCEEDED(hr)) hr = CopyChained(parent, key.c_str(), static_cast<ULONG>(key.size() + 1), &p[3]);
  if (SUCCEEDED(hr)) hr = CopyChained(parent, id, size, &p[4]);
  // CreateOneOff returned a buffer of its own. It is freed on both outcomes, as p[4] holds the
  // copy the caller gets.
  MAPIFreeBuffer(id);
  if (FAILED(hr)) return hr;
  *outDisplayName = static_cast<LPSTR>(p[0]);
  *outAddrType = static_cast<LPSTR>(p[1]);
  *outAddress = static_cast<LPSTR>(p[2]);
  *outSearchKey = static_cast<LPSTR>(p[3]);
  *outEntryIdSize = size;
  *outEntryId = static_cast<LPENTRYID>(p[4]);
  return S_OK;
}

// The address list and the table rows do not share memory, because AppendCopy duplicates each row,
// so the caller frees each of them separately. On failure both are freed here and no output is
// set.
HRESULT DoubleGetMessageAddressees(LPMESSAGE message, LPADRLIST* addressList, ULONG* originatorCount, ULONG* replyCount,
                                   ULONG* recipientCount, LPSRowSet* tableRows) {
  zel::mapi::ComPtr<IMAPITable> table;
  if (FAILED(message->GetRecipientTable(MAPI_DEFERRED_ERRORS, table.put()))) return E_FAIL;
  LPSRowSet rows = nullptr;
  if (FAILED(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows))) return E_FAIL;
  LPADRLIST list = nullptr;
  HRESULT hr = NewList(rows->cRows, &list);
  for (ULONG i = 0; SUCCEEDED(hr) && i < rows->cRows; ++i)
    hr = AppendCopy(list, rows->aRow[i].cValues, rows->aRow[i].lpProps);
  if (FAILED(hr)) {
    FreeProws(rows);
    // The list is still null when NewList itself failed.
    if (list) FreePadrlist(list);
    return hr;
  }
  *originatorCount = 0;
  *replyCount = 0;
  *recipientCount = rows->cRows;
  *tableRows = rows;
  *addressList = list;
  return S_OK;
}

HRESULT DoubleMapRecipsToGatewayType(LPADRBOOK, LPCSTR, LPADRLIST) { return S_OK; }
HRESULT DoubleMapPostmasterToSystem(LPADRBOOK, LPCSTR, LPCSTR, LPADRLIST) { return S_OK; }
HRESULT DoubleMapSystemToPostmaster(LPADRBOOK, LPCSTR, LPCSTR, LPCSTR, LPADRLIST) { return S_OK; }
HRESULT DoubleResolveRecipsInGal(LPADRBOOK, LPABCONT, LPADRLIST) { return S_OK; }

// The address of a one-off of the gateway's type; none for other types.
HRESULT DoubleGetRecipGatewayAddress(LPADRBOOK addrBook, ULONG entryIdSize, LPENTRYID entryId, LPCSTR addrType,
                                     LPSTR* address, BOOL* richInfo) {
  ULONG type = 0;
  zel::mapi::ComPtr<IUnknown> object;
  if (FAILED(addrBook->OpenEntry(entryIdSize, entryId, nullptr, 0, &type, object.put()))) return E_FAIL;
  // The casts convert the pointer without asking the object for an interface, so the entry opened
  // must be a mail user.
  auto* user = static_cast<IMAPIProp*>(static_cast<IMailUser*>(object.get()));
  LPSPropValue kind = nullptr, email = nullptr;
  if (FAILED(HrGetOneProp(user, PR_ADDRTYPE, &kind))) return E_FAIL;
  // Owned at once, so that each return below frees the value; emailOwner does the same for the
  // address.
  zel::mapi::MapiBuffer<SPropValue> kindOwner(kind);
  // Types compare without regard to case. Another type gets a code apart from the E_FAIL of a
  // failed read, so the caller can tell the two.
  if (strcasecmp(kind->Value.lpszA, addrType) != 0) return 0x800B0001;
  if (FAILED(HrGetOneProp(user, PR_EMAIL_ADDRESS, &email))) return E_FAIL;
  zel::mapi::MapiBuffer<SPropValue> emailOwner(email);
  // The address is copied out because emailOwner frees the property on return.
  LPVOID out = nullptr;
  ULONG size = static_cast<ULONG>(std::strlen(email->Value.lpszA) + 1);
  if (FAILED(MAPIAllocateBuffer(size, &out))) return E_OUTOFMEMORY;
  std::memcpy(out, email->Value.lpszA, size);
  *address = static_cast<LPSTR>(out);
  *richInfo = FALSE;
  return S_OK;
}

// The recipient rows laid out as the real mapping and first split step
// leave them: the mapping columns first (not-found error values where a
// row lacks one, the gaps at positions 5 to 7 filled, position 10
// PR_NULL), the row's other values after them.
HRESULT DoubleSplitMessageAddressees(LPMESSAGE, ULONG, ULONG, ULONG, LPADRLIST mapped, ULONG* valueCount,
                                     LPSPropValue* originatorProps, LPADRLIST* recipients) {
  // Room for one value although the count returned is 0, so the caller gets a real buffer to free
  // rather than null.
  LPVOID p = nullptr;
  if (FAILED(MAPIAllocateBuffer(sizeof(SPropValue), &p))) return E_OUTOFMEMORY;
  zel::mapi::MapiBuffer<SPropValue> originators(static_cast<LPSPropValue>(p));
  LPADRLIST raw = nullptr;
  if (FAILED(NewList(mapped->cEntries, &raw))) return E_OUTOFMEMORY;
  // Owns the list until the end, so that a failure halfway through frees the rows built so far.
  zel::mapi::AdrList out(raw);
  for (ULONG i = 0; i < mapped->cEntries; ++i) {
    const ADRENTRY& row = mapped->aEntries[i];
    std::vector<SPropValue> v;
    // Column k lands at v[k] in every row, whatever order the source row has, because each pass
    // adds exactly one value.
    for (ULONG k = 0; k < cMappingColumns; ++k) {
      // PT_UNSPECIFIED matches on the property id with any type, so a value of type PT_ERROR is
      // found too and is then treated below like a missing one.
      LPSPropValue found =
          PpropFindProp(row.rgPropVals, row.cValues, CHANGE_PROP_TYPE(kMappingColumnTags[k], PT_UNSPECIFIED));
      SPropValue value{};
      value.ulPropTag = CHANGE_PROP_TYPE(kMappingColumnTags[k], PT_ERROR);
      value.Value.err = MAPI_E_NOT_FOUND;
      if (found) value = *found;
      // These tests look for PT_ERROR, so a real value from the row is kept and only a gap gets
      // the default: FALSE for the two flags, 1 for the recipient number.
      if (PROP_TYPE(value.ulPropTag) == PT_ERROR && (k == kColSendRichInfo || k == kColResponsibility)) {
        value.ulPropTag = kMappingColumnTags[k];
        value.Value.b = FALSE;
      } else if (PROP_TYPE(value.ulPropTag) == PT_ERROR && k == kColRecipientNumber) {
        value.ulPropTag = PR_GATEWAY_RECIPIENT_NUMBER;
        value.Value.l = 1;
      } else if (k == kColProxyAddresses) {
        // Done whether or not the row had the column. A proxy list present in the row is dropped
        // for good, since the loop below passes over mapping columns.
        value.ulPropTag = PR_NULL;
        value.Value.l = 0;
      }
      v.push_back(value);
    }
    // Compared by id alone, so a column stored with another type is not added a second time. A row
    // of 12 values, 4 of them mapping columns, ends with cMappingColumns + 8.
    for (ULONG j = 0; j < row.cValues; ++j) {
      bool column = false;
      for (ULONG k = 0; k < cMappingColumns; ++k)
        column = column || PROP_ID(row.rgPropVals[j].ulPropTag) == PROP_ID(kMappingColumnTags[k]);
      if (!column) v.push_back(row.rgPropVals[j]);
    }
    // The values in v still point into the mapped list. The duplicate made here has its own
    // strings, so the result outlives that list.
    if (FAILED(AppendCopy(out.get(), static_cast<ULONG>(v.size()), v.data()))) return E_OUTOFMEMORY;
  }
  *valueCount = 0;
  *originatorProps = originators.release();
  *recipients = out.release();
  return S_OK;
}

}  // namespace

namespace processing_test {
// Overwrites eight entries and leaves the rest of the table alone, so the caller must have filled
// it beforehand.
void FillMappingDoubles(ProcessingParts* parts) {
  parts->HrCreateOneOffRecip = DoubleCreateOneOffRecip;
  parts->HrGetMessageAddressees = DoubleGetMessageAddressees;
  parts->HrMapRecipsToGatewayType = DoubleMapRecipsToGatewayType;
  parts->HrMapPostmasterToSystem = DoubleMapPostmasterToSystem;
  parts->HrMapSystemToPostmaster = DoubleMapSystemToPostmaster;
  parts->HrResolveRecipsInGal = DoubleResolveRecipsInGal;
  parts->HrGetRecipGatewayAddress = DoubleGetRecipGatewayAddress;
  parts->HrSplitMessageAddressees = DoubleSplitMessageAddressees;
}
}  // namespace processing_test
