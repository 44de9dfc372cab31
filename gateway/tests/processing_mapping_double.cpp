// Test doubles of address mapping and recipient splitting for the
// processing tests: the combined list is the recipient rows alone, mapping
// leaves them as they are, and the outbound split keeps the rule of
// responsibility and address type. They go when the real parts land.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "gateway/flow/tests/processing_test_support.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"

namespace {

HRESULT NewList(ULONG capacity, LPADRLIST* list) {
  LPVOID p = nullptr;
  if (FAILED(MAPIAllocateBuffer(CbNewADRLIST(capacity ? capacity : 1), &p))) return E_OUTOFMEMORY;
  std::memset(p, 0, CbNewADRLIST(capacity ? capacity : 1));
  *list = static_cast<LPADRLIST>(p);
  return S_OK;
}

HRESULT AppendCopy(LPADRLIST list, ULONG count, LPSPropValue values) {
  LPSPropValue copy = nullptr;
  if (ScDupPropset(static_cast<int>(count), values, MAPIAllocateBuffer, &copy) != S_OK) return E_OUTOFMEMORY;
  list->aEntries[list->cEntries].cValues = count;
  list->aEntries[list->cEntries].rgPropVals = copy;
  ++list->cEntries;
  return S_OK;
}

HRESULT CopyList(LPADRLIST from, LPADRLIST* to) {
  HRESULT hr = NewList(from->cEntries, to);
  for (ULONG i = 0; SUCCEEDED(hr) && i < from->cEntries; ++i)
    hr = AppendCopy(*to, from->aEntries[i].cValues, from->aEntries[i].rgPropVals);
  return hr;
}

HRESULT CopyChained(LPVOID parent, const void* bytes, ULONG size, LPVOID* out) {
  if (FAILED(MAPIAllocateMore(size, parent, out))) return E_OUTOFMEMORY;
  std::memcpy(*out, bytes, size);
  return S_OK;
}

}  // namespace

HRESULT HrCreateOneOffRecip(LPADRBOOK addrBook, LPVOID parent, BOOL richInfo, LPCSTR displayName, LPCSTR addrType,
                            LPCSTR address, LPSTR* outDisplayName, LPSTR* outAddrType, LPSTR* outAddress,
                            LPSTR* outSearchKey, ULONG* outEntryIdSize, LPENTRYID* outEntryId) {
  if (!displayName || !addrType || !address) return E_INVALIDARG;
  ULONG size = 0;
  LPENTRYID id = nullptr;
  if (FAILED(addrBook->CreateOneOff(const_cast<LPSTR>(displayName), const_cast<LPSTR>(addrType),
                                    const_cast<LPSTR>(address), richInfo ? 0 : MAPI_SEND_NO_RICH_INFO, &size, &id)))
    return E_FAIL;
  std::string key = std::string(addrType) + ":" + address;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  LPVOID p[5] = {};
  HRESULT hr = CopyChained(parent, displayName, static_cast<ULONG>(std::strlen(displayName) + 1), &p[0]);
  if (SUCCEEDED(hr)) hr = CopyChained(parent, addrType, static_cast<ULONG>(std::strlen(addrType) + 1), &p[1]);
  if (SUCCEEDED(hr)) hr = CopyChained(parent, address, static_cast<ULONG>(std::strlen(address) + 1), &p[2]);
  if (SUCCEEDED(hr)) hr = CopyChained(parent, key.c_str(), static_cast<ULONG>(key.size() + 1), &p[3]);
  if (SUCCEEDED(hr)) hr = CopyChained(parent, id, size, &p[4]);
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

HRESULT HrGetMessageAddressees(LPMESSAGE message, ULONG* originatorCount, ULONG* replyCount, ULONG* recipientCount,
                               LPSRowSet* tableRows, LPADRLIST* addressList) {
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

HRESULT HrMapRecipsToGatewayType(LPADRBOOK, LPCSTR, LPADRLIST) { return S_OK; }
HRESULT HrMapPostmasterToSystem(LPADRBOOK, LPADRLIST) { return S_OK; }
HRESULT HrMapSystemToPostmaster(LPADRBOOK, LPCSTR, LPADRLIST) { return S_OK; }
HRESULT HrResolveRecipsInGal(LPADRBOOK, LPABCONT, LPADRLIST) { return S_OK; }

// The address of a one-off of the gateway's type; none for other types.
HRESULT HrGetRecipGatewayAddress(LPADRBOOK addrBook, ULONG entryIdSize, LPENTRYID entryId, LPCSTR addrType,
                                 LPSTR* address, BOOL* richInfo) {
  ULONG type = 0;
  zel::mapi::ComPtr<IUnknown> object;
  if (FAILED(addrBook->OpenEntry(entryIdSize, entryId, nullptr, 0, &type, object.put()))) return E_FAIL;
  auto* user = static_cast<IMAPIProp*>(static_cast<IMailUser*>(object.get()));
  LPSPropValue kind = nullptr, email = nullptr;
  if (FAILED(HrGetOneProp(user, PR_ADDRTYPE, &kind))) return E_FAIL;
  zel::mapi::MapiBuffer<SPropValue> kindOwner(kind);
  if (strcasecmp(kind->Value.lpszA, addrType) != 0) return 0x800B0001;
  if (FAILED(HrGetOneProp(user, PR_EMAIL_ADDRESS, &email))) return E_FAIL;
  zel::mapi::MapiBuffer<SPropValue> emailOwner(email);
  LPVOID out = nullptr;
  ULONG size = static_cast<ULONG>(std::strlen(email->Value.lpszA) + 1);
  if (FAILED(MAPIAllocateBuffer(size, &out))) return E_OUTOFMEMORY;
  std::memcpy(out, email->Value.lpszA, size);
  *address = static_cast<LPSTR>(out);
  *richInfo = FALSE;
  return S_OK;
}

HRESULT HrSplitMessageAddressees(LPMESSAGE, ULONG, ULONG, ULONG, LPADRLIST mapped, ULONG* valueCount,
                                 LPSPropValue* originatorProps, LPADRLIST* recipients) {
  LPVOID p = nullptr;
  if (FAILED(MAPIAllocateBuffer(sizeof(SPropValue), &p))) return E_OUTOFMEMORY;
  HRESULT hr = CopyList(mapped, recipients);
  if (FAILED(hr)) {
    MAPIFreeBuffer(p);
    return hr;
  }
  *valueCount = 0;
  *originatorProps = static_cast<LPSPropValue>(p);
  return S_OK;
}

HRESULT HrSplitInboundRecips(LPADRBOOK, BOOL, BOOL, LPCSTR, LPSRowSet, LPADRLIST mappedRows, LPADRLIST, LPMESSAGE,
                             LPADRLIST* deliverable, LPADRLIST* nonDeliverable) {
  HRESULT hr = CopyList(mappedRows, deliverable);
  if (SUCCEEDED(hr)) hr = NewList(1, nonDeliverable);
  return hr;
}

HRESULT HrSplitOutboundRecips(LPADRBOOK, BOOL defaultResponsibility, BOOL keepAll, LPCSTR addrType, LPSRowSet,
                              LPSRowSet, LPADRLIST mappedRows, LPADRLIST, LPADRLIST, LPMESSAGE,
                              LPADRLIST* deliverable, LPADRLIST* nonDeliverable) {
  HRESULT hr = NewList(mappedRows->cEntries, deliverable);
  if (SUCCEEDED(hr)) hr = NewList(mappedRows->cEntries, nonDeliverable);
  for (ULONG i = 0; SUCCEEDED(hr) && i < mappedRows->cEntries; ++i) {
    ADRENTRY& row = mappedRows->aEntries[i];
    LPSPropValue type = PpropFindProp(row.rgPropVals, row.cValues, PR_ADDRTYPE);
    LPSPropValue responsible = PpropFindProp(row.rgPropVals, row.cValues, PR_RESPONSIBILITY);
    bool ours = type && strcasecmp(type->Value.lpszA, addrType) == 0;
    bool isResponsible = responsible ? responsible->Value.b != 0 : defaultResponsibility != 0;
    bool keep = keepAll || ours || !isResponsible;
    hr = AppendCopy(keep ? *deliverable : *nonDeliverable, row.cValues, row.rgPropVals);
  }
  return hr;
}

HRESULT HrRenumberRecipRows(LPADRLIST, LPADRLIST) { return S_OK; }
