/*
 * Rewrites rows of MAPI address lists between the address types in play: to the gateway's type, to
 * entries found in the global address list, and between postmaster and system administrator. The
 * list functions work in place on rows laid out by the kCol column order, which MappingTags
 * requests from the address book, and most later reads go by column index. A property that could
 * not be read keeps its slot under an error-typed tag, so tags are compared before values are
 * used. A failure part way leaves the earlier rows already changed.
 */
#include "gateway/flow/recipient_mapping.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/gal.h"
#include "platform/mapi/prop_values.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"

using namespace zel::flow;

namespace {

using zel::mapi::LongValue;

// The type and address parts of a proxy; false without a type part.
bool SplitProxy(std::string_view proxy, std::string_view& type, std::string_view& address) {
  // Only the first colon separates, so "X:a:b" gives type "X" and address "a:b", while ":a" is
  // refused. An empty address, as in "X:", is accepted. Both results are views into proxy and live
  // no longer than it does.
  size_t colon = proxy.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  type = proxy.substr(0, colon);
  address = proxy.substr(colon + 1);
  return true;
}

// An allocation failure comes back as an empty array, which callers must test before use.
zel::mapi::TagArray MappingTags() {
  zel::mapi::TagArray tags;
  if (FAILED(zel::mapi::AllocateBuffer(CbNewSPropTagArray(cMappingColumns), tags))) return tags;
  tags->cValues = cMappingColumns;
  for (ULONG i = 0; i < cMappingColumns; ++i) tags->aulPropTag[i] = kMappingColumnTags[i];
  return tags;
}

// The whole tag is compared, type included, so a column that came back as PT_ERROR counts as
// absent.
bool Present(const SPropValue& v, ULONG tag) { return v.ulPropTag == tag; }

}  // namespace

// E_FAIL means the proxy has no type part, ZEL_E_NOT_FOUND that it is of another type; callers go
// on to the next proxy only for the latter. The copy is made with parent as its owning block,
// unlike the free-standing one of HrMatchProxyPrefix.
HRESULT HrMatchProxyAddress(LPVOID parent, LPCSTR gatewayAddrType, LPCSTR proxy, LPSTR* address) {
  if (address == nullptr) return E_INVALIDARG;
  *address = nullptr;
  if (gatewayAddrType == nullptr || proxy == nullptr) return E_INVALIDARG;
  std::string_view type, rest;
  if (!SplitProxy(proxy, type, rest)) return E_FAIL;
  // The system locale comparison ignores case; address types are ASCII.
  if (!EqualNoCase(type, gatewayAddrType)) return ZEL_E_NOT_FOUND;
  return HrDupStringMore(rest, parent, address);
}

// Same matching as HrMatchProxyAddress, but the result is a buffer of its own, which the caller
// releases with MAPIFreeBuffer.
HRESULT HrMatchProxyPrefix(LPCSTR gatewayAddrType, LPCSTR proxy, LPSTR* address) {
  if (address == nullptr) return E_INVALIDARG;
  *address = nullptr;
  if (gatewayAddrType == nullptr || proxy == nullptr) return E_INVALIDARG;
  std::string_view type, rest;
  if (!SplitProxy(proxy, type, rest)) return E_FAIL;
  if (!EqualNoCase(type, gatewayAddrType)) return ZEL_E_NOT_FOUND;
  LPVOID p = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(rest.size() + 1), &p))) return E_OUTOFMEMORY;
  // The view carries no terminator in its length, so the NUL is added separately; an empty address
  // yields an empty string.
  std::memcpy(p, rest.data(), rest.size());
  static_cast<char*>(p)[rest.size()] = '\0';
  *address = static_cast<LPSTR>(p);
  return S_OK;
}

HRESULT HrMapRecipsToGatewayType(LPADRBOOK addrBook, LPCSTR gatewayAddrType, LPADRLIST list) {
  if (addrBook == nullptr || gatewayAddrType == nullptr || list == nullptr) return E_INVALIDARG;
  zel::mapi::TagArray tags = MappingTags();
  if (!tags) return E_OUTOFMEMORY;
  // PrepareRecips puts the requested properties first and in tag order, which is what lets the
  // code below index the row by kCol constants.
  if (FAILED(addrBook->PrepareRecips(0, tags.get(), list))) return E_FAIL;
  for (ULONG i = 0; i < list->cEntries; ++i) {
    ADRENTRY& row = list->aEntries[i];
    LPSPropValue id = FindInRow(row, PR_ENTRYID);
    // A row the address book left short or without an entry identifier is replaced by error-typed
    // columns, so that the indexing below stays within the row.
    if (row.cValues < cMappingColumns || id == nullptr) {
      std::vector<SPropValue> blank;
      for (ULONG t : kMappingColumnTags) blank.push_back(LongValue(CHANGE_PROP_TYPE(t, PT_ERROR), MAPI_E_NOT_FOUND));
      if (FAILED(HrSetAdrListRow(i, cMappingColumns, blank.data(), list))) return E_FAIL;
    }
    LPSPropValue v = row.rgPropVals;
    // Columns without a value get defaults, also in blanked rows: recipient number 1, no rich
    // information, responsibility not taken.
    if (PROP_TYPE(v[kColRecipientNumber].ulPropTag) == PT_ERROR)
      v[kColRecipientNumber] = LongValue(PR_GATEWAY_RECIPIENT_NUMBER, 1);
    if (PROP_TYPE(v[kColSendRichInfo].ulPropTag) == PT_ERROR) v[kColSendRichInfo] = LongValue(PR_SEND_RICH_INFO, 0);
    if (PROP_TYPE(v[kColResponsibility].ulPropTag) == PT_ERROR) v[kColResponsibility] = LongValue(PR_RESPONSIBILITY, 0);
    if (!Present(v[kColEntryId], PR_ENTRYID)) continue;  // a blank row has nothing to map

    LPCSTR type = Present(v[kColAddrType], PR_ADDRTYPE) ? v[kColAddrType].Value.lpszA : nullptr;
    LPCSTR address = Present(v[kColEmailAddress], PR_EMAIL_ADDRESS) ? v[kColEmailAddress].Value.lpszA : nullptr;
    // Proxies are consulted only when the row does not already hold a complete address of the
    // gateway's type. The first matching proxy wins; if none matches, the row's own type and
    // address stay in use. One proxy without a type part ends the whole call with E_FAIL.
    if (!(type && address && EqualNoCase(type, gatewayAddrType)) &&
        Present(v[kColProxyAddresses], PR_EMS_AB_PROXY_ADDRESSES)) {
      const SLPSTRArray& proxies = v[kColProxyAddresses].Value.MVszA;
      for (ULONG p = 0; p < proxies.cValues; ++p) {
        LPSTR matched = nullptr;
        HRESULT hr = HrMatchProxyAddress(row.rgPropVals, gatewayAddrType, proxies.lppszA[p], &matched);
        if (hr == ZEL_E_NOT_FOUND) continue;
        if (FAILED(hr)) return E_FAIL;
        type = gatewayAddrType;
        address = matched;
        break;
      }
    }
    LPCSTR name = StringAt(row, kColDisplayName, PR_DISPLAY_NAME);
    if (name == nullptr) name = address;
    // A row still lacking a type or an address is left as it is, and that is not an error.
    if (name && type && address) {
      HRESULT hr = HrSetOneOffInRow(addrBook, v[kColSendRichInfo].Value.b != 0, name, type, address, row);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

// Looks up each row by its search key in a parallel list: row i of list, lookup and flags are the
// same recipient throughout. Rows that are not resolved keep their addresses and only receive a
// status.
HRESULT HrResolveRecipsInGal(LPADRBOOK addrBook, LPABCONT gal, LPADRLIST list) {
  if (gal == nullptr || list == nullptr) return E_INVALIDARG;
  ULONG n = list->cEntries;
  LPADRLIST rawLookup = nullptr;
  if (FAILED(HrAllocAdrList(n, &rawLookup))) return E_OUTOFMEMORY;
  zel::mapi::AdrList lookup(rawLookup);
  for (ULONG i = 0; i < n; ++i) {
    const ADRENTRY& row = list->aEntries[i];
    // A row without a usable search key still gets a lookup entry, since skipping it would shift
    // the indexes of those after it.
    std::string key = "UNKNOWN:UNKNOWN";
    if (row.rgPropVals && row.cValues > kColSearchKey && row.rgPropVals[kColSearchKey].ulPropTag == PR_SEARCH_KEY) {
      const SBinary& b = row.rgPropVals[kColSearchKey].Value.bin;
      // The key is binary and need not be terminated, so the length is bounded by cb and cut at
      // the first NUL.
      std::string text(reinterpret_cast<const char*>(b.lpb ? b.lpb : reinterpret_cast<const BYTE*>("")),
                       b.lpb ? strnlen(reinterpret_cast<const char*>(b.lpb), b.cb) : 0);
      if (!text.empty()) key = text;
    }
    SPropValue v[2]{};
    v[0].ulPropTag = PR_DISPLAY_NAME;
    v[0].Value.lpszA = key.data();
    v[1] = LongValue(PR_RECIPIENT_TYPE, MAPI_TO);
    if (FAILED(HrSetAdrListRow(i, 2, v, lookup.get()))) return E_FAIL;
  }
  // Laid out as a FlagList, a count followed by one flag per row: for two rows the block is 2,
  // MAPI_UNRESOLVED, MAPI_UNRESOLVED.
  std::vector<ULONG> flagBlock(n + 1, MAPI_UNRESOLVED);
  flagBlock[0] = n;
  LPFlagList flags = reinterpret_cast<LPFlagList>(flagBlock.data());
  zel::mapi::TagArray tags = MappingTags();
  if (!tags) return E_OUTOFMEMORY;
  // The proxy column is not needed here, so its slot carries the resolve status instead.
  tags->aulPropTag[kColProxyAddresses] = PR_GATEWAY_RESOLVE_STATUS;
  HRESULT hr = gal->ResolveNames(tags.get(), EMS_AB_ADDRESS_LOOKUP, lookup.get(), flags);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < n; ++i) {
    ADRENTRY& row = list->aEntries[i];
    if (flags->ulFlag[i] == MAPI_RESOLVED) {
      const ADRENTRY& found = lookup->aEntries[i];
      LPCSTR name = StringAt(found, kColDisplayName, PR_DISPLAY_NAME);
      LPCSTR type = StringAt(found, kColAddrType, PR_ADDRTYPE);
      LPCSTR address = StringAt(found, kColEmailAddress, PR_EMAIL_ADDRESS);
      LPSPropValue id = FindInRow(found, PR_ENTRYID);
      hr = id ? HrSetResolvedInRow(name, type, address, id->Value.bin.cb, id->Value.bin.lpb, row) : E_FAIL;
      if (FAILED(hr)) return hr;
    }
    // Status 0 covers both resolved and not found; only an ambiguous name is marked. The slot no
    // longer holds proxy addresses afterwards.
    if (row.rgPropVals && row.cValues > kColProxyAddresses)
      row.rgPropVals[kColProxyAddresses] =
          LongValue(PR_GATEWAY_RESOLVE_STATUS, flags->ulFlag[i] == MAPI_AMBIGUOUS ? MAPI_E_AMBIGUOUS_RECIP : 0);
  }
  return S_OK;
}

// Only the display name decides, compared without case against the postmaster's name, his address
// and a lone "."; a null name or address of the postmaster is skipped.
HRESULT HrMapPostmasterToSystem(LPADRBOOK addrBook, LPCSTR postmasterName, LPCSTR postmasterAddress, LPADRLIST list) {
  if (addrBook == nullptr || list == nullptr) return E_INVALIDARG;
  for (ULONG i = 0; i < list->cEntries; ++i) {
    ADRENTRY& row = list->aEntries[i];
    if (row.rgPropVals == nullptr || row.cValues <= kColEntryId || row.rgPropVals[0].ulPropTag != PR_DISPLAY_NAME)
      continue;
    LPCSTR name = row.rgPropVals[0].Value.lpszA ? row.rgPropVals[0].Value.lpszA : "";
    if ((postmasterName && EqualNoCase(name, postmasterName)) || EqualNoCase(name, ".") ||
        (postmasterAddress && EqualNoCase(name, postmasterAddress))) {
      HRESULT hr = HrSetOneOffInRow(addrBook, TRUE, kSystemAdministrator, kSystemAddrType, kSystemAdministrator, row);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

// The reverse of HrMapPostmasterToSystem: rows displayed as the system administrator become
// one-off entries of the gateway's type. Other rows, and those too short to hold an entry
// identifier, stay untouched.
HRESULT HrMapSystemToPostmaster(LPADRBOOK addrBook, LPCSTR gatewayAddrType, LPCSTR postmasterName,
                                LPCSTR postmasterAddress, LPADRLIST list) {
  if (addrBook == nullptr || gatewayAddrType == nullptr || list == nullptr) return E_INVALIDARG;
  for (ULONG i = 0; i < list->cEntries; ++i) {
    ADRENTRY& row = list->aEntries[i];
    if (row.rgPropVals == nullptr || row.cValues <= kColEntryId || row.rgPropVals[0].ulPropTag != PR_DISPLAY_NAME)
      continue;
    LPCSTR name = row.rgPropVals[0].Value.lpszA ? row.rgPropVals[0].Value.lpszA : "";
    if (!EqualNoCase(name, kSystemAdministrator)) continue;
    HRESULT hr = HrSetOneOffInRow(addrBook, TRUE, postmasterName, gatewayAddrType, postmasterAddress, row);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Builds a one-row list from the entry identifier and lets the address book fill it in. On success
// the caller owns the address and frees it with MAPIFreeBuffer; on failure the address is null and
// richInfo FALSE.
HRESULT HrGetRecipGatewayAddress(LPADRBOOK addrBook, ULONG cbEntryId, LPENTRYID entryId, LPCSTR gatewayAddrType,
                                 LPSTR* address, BOOL* richInfo) {
  if (address == nullptr || richInfo == nullptr) return E_INVALIDARG;
  *address = nullptr;
  *richInfo = FALSE;
  if (addrBook == nullptr || entryId == nullptr || gatewayAddrType == nullptr) return E_INVALIDARG;
  LPADRLIST raw = nullptr;
  if (FAILED(HrAllocAdrList(1, &raw))) return E_OUTOFMEMORY;
  zel::mapi::AdrList list(raw);
  SPropValue v[2]{};
  v[0].ulPropTag = PR_ENTRYID;
  v[0].Value.bin = {cbEntryId, reinterpret_cast<LPBYTE>(entryId)};
  v[1] = LongValue(PR_RECIPIENT_TYPE, MAPI_TO);
  if (FAILED(HrSetAdrListRow(0, 2, v, list.get()))) return E_FAIL;
  zel::mapi::TagArray tags;
  if (FAILED(
          zel::mapi::MakeTagArray({PR_ADDRTYPE, PR_EMAIL_ADDRESS, PR_SEND_RICH_INFO, PR_EMS_AB_PROXY_ADDRESSES}, tags)))
    return E_OUTOFMEMORY;
  if (FAILED(addrBook->PrepareRecips(0, tags.get(), list.get()))) return E_FAIL;
  const ADRENTRY& row = list->aEntries[0];
  // A row the address book did not extend names no known entry.
  if (row.cValues == 3 || row.cValues < 4 || row.rgPropVals == nullptr) return E_FAIL;
  // From here the indexes follow the tag list above: 0 type, 1 address, 2 rich information, 3
  // proxies.
  const SPropValue* p = row.rgPropVals;
  HRESULT hr = ZEL_E_NOT_FOUND;
  if (p[0].ulPropTag == PR_ADDRTYPE && p[1].ulPropTag == PR_EMAIL_ADDRESS && p[0].Value.lpszA && p[1].Value.lpszA &&
      EqualNoCase(p[0].Value.lpszA, gatewayAddrType)) {
    std::string_view a = p[1].Value.lpszA;
    LPVOID out = nullptr;
    if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(a.size() + 1), &out))) return E_OUTOFMEMORY;
    std::memcpy(out, a.data(), a.size() + 1);
    *address = static_cast<LPSTR>(out);
    hr = S_OK;
  } else if (p[3].ulPropTag == PR_EMS_AB_PROXY_ADDRESSES) {
    // The loop runs only while the result is ZEL_E_NOT_FOUND, so it stops at the first match and
    // equally at a proxy without a type part, whose E_FAIL is returned.
    for (ULONG i = 0; i < p[3].Value.MVszA.cValues && hr == ZEL_E_NOT_FOUND; ++i)
      hr = HrMatchProxyPrefix(gatewayAddrType, p[3].Value.MVszA.lppszA[i], address);
  }
  if (FAILED(hr)) return hr;
  *richInfo = p[2].ulPropTag == PR_SEND_RICH_INFO && p[2].Value.b != 0;
  return S_OK;
}
