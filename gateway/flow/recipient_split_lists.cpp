// Numbering the recipient rows of a message and sorting them into the
// deliverable and refused lists, and lining up envelope and content row
// numbers before both are written back.
#include "gateway/flow/recipient_split.h"

#include <vector>

#include "gateway/flow/address_list.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"
#include "platform/mapi/util.h"
#include "platform/win32/time.h"

using namespace zel::flow;

namespace {

// Refused rows of this gateway: "unable to transfer", no diagnostic.
constexpr LONG kRefusedReason = 1;
constexpr LONG kRefusedDiagnostic = -1;

// The row's values := a copy with the long property set (HrSetRowLong);
// the old array is freed only once the copy exists.
HRESULT SetLongInPlace(BOOL overwrite, ULONG tag, LONG value, ULONG& cValues, LPSPropValue& props) {
  ULONG cOut = 0;
  LPSPropValue out = nullptr;
  HRESULT hr = HrSetRowLong(overwrite, tag, value, cValues, props, &cOut, &out);
  if (FAILED(hr)) return hr;
  MAPIFreeBuffer(props);
  props = out;
  cValues = cOut;
  return S_OK;
}

// Drops a number of any type, so that the fresh one stands alone.
void NullRecipientNumber(ULONG cValues, LPSPropValue props) {
  for (ULONG i = 0; props && i < cValues; ++i)
    if (PROP_ID(props[i].ulPropTag) == PROP_ID(PR_GATEWAY_RECIPIENT_NUMBER)) {
      props[i].ulPropTag = PR_NULL;
      return;
    }
}

HRESULT NumberRows(LPSRowSet tableRows, LPADRLIST mappedRows, bool content) {
  if (tableRows == nullptr || mappedRows == nullptr || tableRows->cRows != mappedRows->cEntries) return E_INVALIDARG;
  for (ULONG d = 0; d < mappedRows->cEntries; ++d)
    if (StringAt(mappedRows->aEntries[d], kColAddrType, PR_ADDRTYPE) == nullptr) return E_FAIL;
  for (ULONG d = 0; d < mappedRows->cEntries; ++d) {
    SRow& table = tableRows->aRow[d];
    ADRENTRY& mapped = mappedRows->aEntries[d];
    if (content) NullRecipientNumber(table.cValues, table.lpProps);
    // A mapped row is numbered as its message numbered it, else by its
    // position: the number the mapping filled in for every row without one
    // (1) says nothing, and three rows of number 1 would match the wrong
    // envelope recipient when a content row is refused.
    LPSPropValue own = PpropFindProp(table.lpProps, table.cValues, PR_GATEWAY_RECIPIENT_NUMBER);
    const LONG number = own ? own->Value.l : static_cast<LONG>(d + 1), rowId = static_cast<LONG>(d);
    HRESULT hr = SetLongInPlace(FALSE, PR_GATEWAY_RECIPIENT_NUMBER, number, table.cValues, table.lpProps);
    if (SUCCEEDED(hr)) hr = SetLongInPlace(TRUE, PR_ROWID, rowId, table.cValues, table.lpProps);
    if (SUCCEEDED(hr))
      hr = SetLongInPlace(TRUE, PR_GATEWAY_RECIPIENT_NUMBER, number, mapped.cValues, mapped.rgPropVals);
    if (SUCCEEDED(hr)) hr = SetLongInPlace(TRUE, PR_ROWID, rowId, mapped.cValues, mapped.rgPropVals);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The two lists of one split, each with room for every row; rows are
// placed with HrSetAdrListRow / HrAddNdrRow, which want the slot inside
// cEntries, so the real counts are set only when the split is done.
struct SplitLists {
  zel::mapi::AdrList deliverable, refused;
  ULONG cDeliverable = 0, cRefused = 0;

  HRESULT Allocate(ULONG rows) {
    LPADRLIST a = nullptr, b = nullptr;
    if (FAILED(HrAllocAdrList(rows, &a))) return E_OUTOFMEMORY;
    deliverable.reset(a);
    if (FAILED(HrAllocAdrList(rows, &b))) return E_OUTOFMEMORY;
    refused.reset(b);
    return S_OK;
  }
  HRESULT AddDeliverable(const ADRENTRY& row) {
    return HrSetAdrListRow(cDeliverable++, row.cValues, row.rgPropVals, deliverable.get());
  }
  HRESULT AddRefused(FILETIME reportTime, LONG rowNumber, const ADRENTRY& row) {
    return HrAddNdrRow(kRefusedReason, kRefusedDiagnostic, reportTime, rowNumber, cRefused++, row, refused.get());
  }
  void Finish(LPADRLIST* outDeliverable, LPADRLIST* outRefused) {
    deliverable->cEntries = cDeliverable;
    refused->cEntries = cRefused;
    *outDeliverable = deliverable.release();
    *outRefused = refused.release();
  }
};

bool IsResponsible(const ADRENTRY& row, BOOL defaultResponsibility) {
  LPSPropValue p = FindInRow(row, PR_RESPONSIBILITY);
  return p ? p->Value.b != 0 : defaultResponsibility != FALSE;
}

bool IsGatewayType(const ADRENTRY& row, LPCSTR addrType) {
  LPCSTR type = StringAt(row, kColAddrType, PR_ADDRTYPE);
  return type != nullptr && addrType != nullptr && EqualNoCase(type, addrType);
}

// A refused content recipient that the envelope still delivers to: the
// envelope recipient leaves the deliverable list (the last row takes its
// place) and its table row becomes a non-delivery row of the envelope's
// refused list. S_FALSE when no envelope row carries the number.
HRESULT RefuseEnvelopeRecipient(LONG number, FILETIME reportTime, LPSRowSet envelopeTableRows,
                                LPADRLIST envelopeDeliverable, LPADRLIST envelopeRefused) {
  for (ULONG i = 0; i < envelopeDeliverable->cEntries; ++i) {
    ADRENTRY& row = envelopeDeliverable->aEntries[i];
    LPSPropValue rowNumber = FindInRow(row, PR_GATEWAY_RECIPIENT_NUMBER);
    LPSPropValue rowId = FindInRow(row, PR_ROWID);
    if (rowNumber == nullptr || rowId == nullptr) return E_FAIL;
    if (rowNumber->Value.l != number) continue;
    // The envelope's lists came from its own split, which made room for
    // one row per table row in each; a position or count beyond that is
    // not ours to write.
    if (rowId->Value.l < 0 || static_cast<ULONG>(rowId->Value.l) >= envelopeTableRows->cRows ||
        envelopeRefused->cEntries >= envelopeTableRows->cRows)
      return E_FAIL;
    const SRow& table = envelopeTableRows->aRow[rowId->Value.l];
    ADRENTRY tableEntry{0, table.cValues, table.lpProps};
    ULONG at = envelopeRefused->cEntries++;
    HRESULT hr = HrAddNdrRow(kRefusedReason, kRefusedDiagnostic, reportTime, number, at, tableEntry, envelopeRefused);
    if (FAILED(hr)) {
      envelopeRefused->cEntries = at;
      return hr;
    }
    ULONG last = envelopeDeliverable->cEntries - 1;
    MAPIFreeBuffer(row.rgPropVals);
    row = envelopeDeliverable->aEntries[last];
    envelopeDeliverable->aEntries[last] = ADRENTRY{};
    envelopeDeliverable->cEntries = last;
    return S_OK;
  }
  return S_FALSE;
}

}  // namespace

HRESULT HrSplitInboundRecips(LPADRBOOK /*addrBook*/, BOOL /*defaultResponsibility*/, BOOL /*reportFlag*/,
                             LPCSTR /*addrType*/, LPSRowSet tableRows, LPADRLIST mappedRows,
                             LPADRLIST envelopeDeliverable, LPMESSAGE /*message*/, LPADRLIST* deliverable,
                             LPADRLIST* nonDeliverable) {
  if (deliverable == nullptr || nonDeliverable == nullptr) return E_INVALIDARG;
  *deliverable = *nonDeliverable = nullptr;
  HRESULT hr = NumberRows(tableRows, mappedRows, envelopeDeliverable != nullptr);
  if (FAILED(hr)) return hr;
  SplitLists lists;
  if (FAILED(hr = lists.Allocate(mappedRows->cEntries))) return hr;
  // The gateway refuses no single recipient of an inbound message.
  for (ULONG d = 0; d < mappedRows->cEntries; ++d)
    if (FAILED(hr = lists.AddDeliverable(mappedRows->aEntries[d]))) return hr;
  lists.Finish(deliverable, nonDeliverable);
  return S_OK;
}

HRESULT HrSplitOutboundRecips(LPADRBOOK /*addrBook*/, BOOL defaultResponsibility, BOOL keepAll, LPCSTR addrType,
                              LPSRowSet envelopeTableRows, LPSRowSet tableRows, LPADRLIST mappedRows,
                              LPADRLIST envelopeDeliverable, LPADRLIST envelopeNonDeliverable, LPMESSAGE /*message*/,
                              LPADRLIST* deliverable, LPADRLIST* nonDeliverable) {
  if (deliverable == nullptr || nonDeliverable == nullptr) return E_INVALIDARG;
  *deliverable = *nonDeliverable = nullptr;
  const bool content = envelopeTableRows || envelopeDeliverable || envelopeNonDeliverable;
  if (content && !(envelopeTableRows && envelopeDeliverable && envelopeNonDeliverable)) return E_INVALIDARG;
  if (!keepAll && addrType == nullptr) return E_INVALIDARG;
  FILETIME reportTime{};
  GetSystemTimeAsFileTime(&reportTime);

  HRESULT hr = NumberRows(tableRows, mappedRows, content);
  if (FAILED(hr)) return hr;
  SplitLists lists;
  if (FAILED(hr = lists.Allocate(mappedRows->cEntries))) return hr;
  for (ULONG d = 0; d < mappedRows->cEntries; ++d) {
    const ADRENTRY& row = mappedRows->aEntries[d];
    const LONG number = static_cast<LONG>(d + 1);
    bool deliver = keepAll || IsGatewayType(row, addrType) || !IsResponsible(row, defaultResponsibility);
    if (deliver) {
      hr = lists.AddDeliverable(row);
    } else if (!content) {
      hr = lists.AddRefused(reportTime, number, row);
    } else {
      hr = RefuseEnvelopeRecipient(number, reportTime, envelopeTableRows, envelopeDeliverable, envelopeNonDeliverable);
      if (hr == S_FALSE) hr = lists.AddRefused(reportTime, number, row);
    }
    if (FAILED(hr)) return hr;
  }
  lists.Finish(deliverable, nonDeliverable);
  return S_OK;
}

HRESULT HrRenumberRecipRows(LPADRLIST envelopeDeliverable, LPADRLIST contentDeliverable) {
  if (envelopeDeliverable == nullptr) return E_FAIL;
  const bool contentRows = contentDeliverable != nullptr && contentDeliverable->cEntries != 0;
  if (contentRows && envelopeDeliverable->cEntries != 0) {
    std::vector<LONG> contentNumbers;
    for (ULONG j = 0; j < contentDeliverable->cEntries; ++j) {
      LPSPropValue p = FindInRow(contentDeliverable->aEntries[j], PR_GATEWAY_RECIPIENT_NUMBER);
      if (p == nullptr) return E_FAIL;
      contentNumbers.push_back(p->Value.l);
    }
    std::vector<LPSPropValue> envelopeNumbers;
    for (ULONG i = 0; i < envelopeDeliverable->cEntries; ++i) {
      LPSPropValue p = FindInRow(envelopeDeliverable->aEntries[i], PR_GATEWAY_RECIPIENT_NUMBER);
      if (p == nullptr) return E_FAIL;
      envelopeNumbers.push_back(p);
    }
    // A number that a content row carries becomes that row's position
    // from 1. The first match decides: a position already given must not
    // be taken for a content number again, or two envelope rows could end
    // up with one number.
    for (LPSPropValue p : envelopeNumbers) {
      for (size_t j = 0; j < contentNumbers.size(); ++j)
        if (p->Value.l == contentNumbers[j]) {
          p->Value.l = static_cast<LONG>(j + 1);
          break;
        }
    }
    HrNullPropInRows(PR_GATEWAY_RECIPIENT_NUMBER, contentDeliverable);
  }
  HrNullPropInRows(PR_ROWID, envelopeDeliverable);
  if (contentRows) HrNullPropInRows(PR_ROWID, contentDeliverable);
  return S_OK;
}
