// Outbound processing: MTS-OUT messages to text message files.
#include "gateway/flow/outbound.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/flow/gateway_report.h"
#include "gateway/flow/message_addresses.h"
#include "gateway/gateway_mapi.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/file_stream.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/codepage.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "platform/win32/sync.h"

using zel::mapi::ComPtr;
using zel::mapi::MapiBuffer;

namespace {

// The rest of the gateway, or a test's doubles of it.
const ProcessingParts& Parts() { return ProcessingPartsInUse(); }

constexpr HRESULT kBusy = ZEL_E_BUSY;

// Classes compare without regard to case here.
constexpr auto Contains = zel::flow::ContainsNoCase;

enum class Kind { kEnvelope, kNdr, kDr, kNrn, kRn, kOther };

// First matching line wins: ".NDR" before ".DR", ".IPNNRN" before ".IPNRN".
Kind Classify(std::string_view cls) {
  if (Contains(cls, "ENVELOPE.IPM")) return Kind::kEnvelope;
  if (Contains(cls, "REPORT.IPM")) {
    if (Contains(cls, ".NDR")) return Kind::kNdr;
    if (Contains(cls, ".DR")) return Kind::kDr;
    if (Contains(cls, ".IPNNRN")) return Kind::kNrn;
    if (Contains(cls, ".IPNRN")) return Kind::kRn;
  }
  return Kind::kOther;
}

using Addresses = zel::flow::MessageAddresses;

// The SYSTEM address becomes the postmaster's.
HRESULT MapAddresses(LPADRBOOK addrBook, LPMESSAGE message, Addresses& out) {
  auto direction = [&](LPADRLIST combined) {
    return Parts().HrMapSystemToPostmaster(addrBook, Parts().GetGatewayAddressType(), Parts().GetPostmasterName(),
                                           Parts().GetPostmasterAddress(), combined);
  };
  return zel::flow::HrMapMessageAddresses(addrBook, message, direction, out);
}

void Pace(DWORD startTick, ULONG pacing) {
  DWORD passed = GetTickCount() - startTick;
  if (passed < pacing) Sleep(pacing - passed);
}

bool IsTrue(const SPropValue* v) { return v && PROP_TYPE(v->ulPropTag) == PT_BOOLEAN && v->Value.b; }

// The message class in UTF-16. The store does not yet answer an 8-bit
// string in its wide form, so a class stored 8-bit is widened here.
HRESULT ReadWideClass(LPMESSAGE message, LPVOID* wide) {
  ULONG size = 0;
  HRESULT hr = HrGetStringProp(message, CHANGE_PROP_TYPE(PR_MESSAGE_CLASS, PT_UNICODE), &size, wide);
  if (hr != MAPI_E_NOT_FOUND) return hr;
  LPVOID narrow = nullptr;
  if (FAILED(HrGetStringProp(message, PR_MESSAGE_CLASS, &size, &narrow))) return E_FAIL;
  MapiBuffer<char> owner(static_cast<char*>(narrow));
  int n = MultiByteToWideChar(CP_ACP, 0, owner.get(), -1, nullptr, 0);
  if (n <= 0 || FAILED(MAPIAllocateBuffer(static_cast<ULONG>(n) * sizeof(WCHAR), wide))) return E_FAIL;
  if (MultiByteToWideChar(CP_ACP, 0, owner.get(), -1, static_cast<LPWSTR>(*wide), n) != n) {
    MAPIFreeBuffer(*wide);
    *wide = nullptr;
    return E_FAIL;
  }
  return S_OK;
}

// Creates a unique "ZEL" file in the outbound directory, converts the
// message into it, and marks it complete; on failure the file is deleted.
HRESULT WriteFile(ConversionRequest* request, LPADRBOOK addrBook, LPMESSAGE message, ULONG richInfo, bool exclusive) {
  char path[261] = {};
  std::strncpy(path, Parts().GetOutboundDirectory(), sizeof path - 1);
  ComPtr<IStream> stream;
  ULONG flags = SOF_UNIQUEFILENAME | STGM_CREATE | STGM_READWRITE | (exclusive ? STGM_SHARE_EXCLUSIVE : 0);
  if (FAILED(OpenStreamOnFile(MAPIAllocateBuffer, MAPIFreeBuffer, flags, path, "ZEL", stream.put()))) return E_FAIL;

  LPVOID wideClass = nullptr;
  HRESULT hr = ReadWideClass(message, &wideClass);
  if (SUCCEEDED(hr)) {
    // Handed on upper-cased, as the converter takes it: its query compares
    // with case, and the class of the gateway's own report about a refused
    // file keeps the file's spelling (REPORT.Ipm.Note.NDR).
    for (auto* c = static_cast<LPWSTR>(wideClass); *c; ++c)
      if (*c >= u'a' && *c <= u'z') *c = static_cast<char16_t>(*c - u'a' + u'A');
    GatewayData data{richInfo, Parts().GetGatewayAddressType()};
    ConversionEnvironment environment{
        kConversionEnvironmentVersion, Parts().GetOutboundConversionPoint(), GetSession(), 0, addrBook, &data};
    ULONG status = kConversionFailed;
    hr = HrConvert(request, &environment, static_cast<LPWSTR>(wideClass), message, stream.get(), &status);
    if (hr != S_OK || status != kConverted) hr = E_FAIL;
    MAPIFreeBuffer(wideClass);
  } else {
    hr = E_FAIL;
  }
  stream.reset();
  if (FAILED(hr)) {
    DeleteFileA(path);
    return hr;
  }
  return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) ? S_OK : E_FAIL;
}

// The rows of one group of an envelope's recipients (rich or plain; every
// row when group is empty) as a list of copies; null when there is none.
HRESULT GroupList(LPSRowSet rows, std::optional<bool> group, LPADRLIST* list) {
  *list = nullptr;
  auto wanted = [&](const SRow& row) {
    return !group || IsTrue(PpropFindProp(row.lpProps, row.cValues, PR_SEND_RICH_INFO)) == *group;
  };
  ULONG n = 0;
  for (ULONG i = 0; i < rows->cRows; ++i)
    if (wanted(rows->aRow[i])) ++n;
  if (n == 0) return S_OK;
  LPVOID p = nullptr;
  if (FAILED(MAPIAllocateBuffer(CbNewADRLIST(n), &p))) return E_OUTOFMEMORY;
  auto* out = static_cast<LPADRLIST>(p);
  out->cEntries = 0;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    SRow& row = rows->aRow[i];
    if (!wanted(row)) continue;
    LPSPropValue copy = nullptr;
    if (ScDupPropset(static_cast<int>(row.cValues), row.lpProps, MAPIAllocateBuffer, &copy) != S_OK) {
      FreePadrlist(out);
      return E_OUTOFMEMORY;
    }
    out->aEntries[out->cEntries].ulReserved1 = 0;
    out->aEntries[out->cEntries].cValues = row.cValues;
    out->aEntries[out->cEntries].rgPropVals = copy;
    ++out->cEntries;
  }
  *list = out;
  return S_OK;
}

HRESULT SetRecipientGroup(LPMESSAGE message, LPSRowSet rows, std::optional<bool> group) {
  LPADRLIST list = nullptr;
  HRESULT hr = GroupList(rows, group, &list);
  if (FAILED(hr) || list == nullptr) return hr;
  hr = message->ModifyRecipients(0, list);
  FreePadrlist(list);
  return hr;
}

// One file per group, the rich group first. Each group is converted with
// the envelope holding only that group's recipients; once a group's file
// is complete, the envelope is saved with the recipients still to be
// written, so that a restart never writes a finished group again and never
// loses one that is not written yet. A group that fails gives the envelope
// all its recipients back.
HRESULT ConvertEnvelope(ConversionRequest* request, LPADRBOOK addrBook, LPMESSAGE message) {
  ComPtr<IMAPITable> table;
  if (FAILED(message->GetRecipientTable(MAPI_DEFERRED_ERRORS, table.put()))) return E_FAIL;
  LPSRowSet rows = nullptr;
  if (FAILED(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows))) return E_FAIL;
  zel::mapi::RowSet owner(rows);
  bool hasGroup[2] = {false, false};  // plain, rich
  for (ULONG i = 0; i < rows->cRows; ++i)
    hasGroup[IsTrue(PpropFindProp(rows->aRow[i].lpProps, rows->aRow[i].cValues, PR_SEND_RICH_INFO)) ? 1 : 0] = true;
  for (bool rich : {true, false}) {
    if (!hasGroup[rich ? 1 : 0]) continue;
    HRESULT hr = SetRecipientGroup(message, rows, rich);
    if (SUCCEEDED(hr)) hr = WriteFile(request, addrBook, message, rich ? 1 : 0, rich);
    if (FAILED(hr)) {
      SetRecipientGroup(message, rows, std::nullopt);
      return E_FAIL;
    }
    if (rich && hasGroup[0] &&
        (FAILED(SetRecipientGroup(message, rows, false)) || FAILED(message->SaveChanges(KEEP_OPEN_READWRITE))))
      return E_FAIL;
  }
  return S_OK;
}

// The rich flag of a report's one file. A PR_SEND_RICH_INFO that is not a
// boolean (an entry that lacks it) counts as no rich information.
HRESULT ReportRichFlag(LPADRBOOK addrBook, Kind kind, LPMESSAGE message, ULONG* rich) {
  *rich = 0;
  if (kind == Kind::kNdr || kind == Kind::kDr) {
    LPSPropValue destination = nullptr;
    if (FAILED(HrGetOneProp(message, PR_GATEWAY_REPORT_DESTINATION_ENTRYID, &destination))) return E_FAIL;
    MapiBuffer<SPropValue> owner(destination);
    LPSTR address = nullptr;
    BOOL richInfo = FALSE;
    HRESULT hr = Parts().HrGetRecipGatewayAddress(addrBook, destination->Value.bin.cb,
                                                  reinterpret_cast<LPENTRYID>(destination->Value.bin.lpb),
                                                  Parts().GetGatewayAddressType(), &address, &richInfo);
    if (address) MAPIFreeBuffer(address);
    if (hr != S_OK || !address) return E_FAIL;
    *rich = richInfo ? 1 : 0;
    return S_OK;
  }
  if (kind == Kind::kNrn || kind == Kind::kRn) {
    ComPtr<IMAPITable> table;
    if (FAILED(message->GetRecipientTable(MAPI_DEFERRED_ERRORS, table.put()))) return E_FAIL;
    LPSRowSet rows = nullptr;
    if (FAILED(table->QueryRows(1, 0, &rows))) return E_FAIL;
    if (rows->cRows)
      *rich = IsTrue(PpropFindProp(rows->aRow[0].lpProps, rows->aRow[0].cValues, PR_SEND_RICH_INFO)) ? 1 : 0;
    FreeProws(rows);
  }
  return S_OK;
}

// A report into MTS-IN about the message (of rows, or of every recipient
// when rows is null), submitted.
HRESULT ReportIntoMtsIn(LPMESSAGE message, LPADRLIST rows) {
  ComPtr<IMessage> report;
  HRESULT hr = HrReportRefused(FALSE, GetAddressBook(), GetMtsInFolder(), message, rows, report.put());
  if (FAILED(hr)) return hr;
  if (FAILED(HrSetBoolProp(report.get(), PR_DELETE_AFTER_SUBMIT, TRUE))) return E_FAIL;
  return SUCCEEDED(report->SubmitMessage(FORCE_SUBMIT)) ? S_OK : E_FAIL;
}

bool HasAddress(const ADRENTRY& row) {
  LPCSTR address = zel::flow::StringAt(row, kColEmailAddress, PR_EMAIL_ADDRESS);
  return address != nullptr && *address != '\0';
}

// Envelope recipients the mapping left without an address cannot be
// written as a RCPT TO line: they leave the deliverable list and are
// answered with a non-delivery report into MTS-IN. S_FALSE when no
// recipient is left.
HRESULT RefuseAddressless(LPMESSAGE message, LPSRowSet tableRows, LPADRLIST deliverable) {
  zel::gateway::GrowingAdrList report;
  ULONG kept = 0;
  HRESULT hr = S_OK;
  for (ULONG i = 0; i < deliverable->cEntries; ++i) {
    ADRENTRY& row = deliverable->aEntries[i];
    if (HasAddress(row)) {
      deliverable->aEntries[kept++] = row;
      continue;
    }
    if (report.get() == nullptr && FAILED(hr = report.Init())) return hr;
    LPSPropValue rowId = zel::flow::FindInRow(row, PR_ROWID);
    const SRow* table = rowId && rowId->Value.l >= 0 && static_cast<ULONG>(rowId->Value.l) < tableRows->cRows
                            ? &tableRows->aRow[rowId->Value.l]
                            : nullptr;
    ULONG count = 0;
    LPSPropValue normalised = nullptr;
    hr = table ? HrNormaliseRecipRow(table->cValues, table->lpProps, 0, nullptr, &count, &normalised) : E_FAIL;
    if (SUCCEEDED(hr)) hr = report.Append(count, normalised);
    MAPIFreeBuffer(normalised);
    MAPIFreeBuffer(row.rgPropVals);
    row = ADRENTRY{};
    if (FAILED(hr)) return hr;
  }
  for (ULONG i = kept; i < deliverable->cEntries; ++i) deliverable->aEntries[i] = ADRENTRY{};
  deliverable->cEntries = kept;
  if (report.get() == nullptr) return S_OK;
  if (FAILED(hr = ReportIntoMtsIn(message, report.get()))) return hr;
  return kept == 0 ? S_FALSE : S_OK;
}

}  // namespace

HRESULT HrPrepareOutbound(LPADRBOOK addrBook, BOOL keepAll, BOOL ndrFlag, DWORD startTick, LPMESSAGE message) {
  if (!addrBook || !message) return E_INVALIDARG;
  ComPtr<IAttach> attach;
  ComPtr<IMessage> content;
  if (FAILED(HrOpenContentMessage(message, attach.put(), content.put()))) return E_FAIL;

  Addresses envelope, inner;
  HRESULT hr = MapAddresses(addrBook, message, envelope);
  if (SUCCEEDED(hr) && content) hr = MapAddresses(addrBook, content.get(), inner);
  if (FAILED(hr)) return hr;
  hr = HrSplitOutboundRecips(addrBook, TRUE, keepAll, Parts().GetGatewayAddressType(), nullptr, envelope.tableRows,
                             envelope.recipients, nullptr, nullptr, message, &envelope.deliverable,
                             &envelope.nonDeliverable);
  if (SUCCEEDED(hr) && content)
    hr = HrSplitOutboundRecips(addrBook, FALSE, keepAll, Parts().GetGatewayAddressType(), envelope.tableRows,
                               inner.tableRows, inner.recipients, envelope.deliverable, envelope.nonDeliverable,
                               content.get(), &inner.deliverable, &inner.nonDeliverable);
  if (FAILED(hr)) return hr;
  // Refused recipients are dropped: no report is made for them.
  if (!envelope.deliverable || envelope.deliverable->cEntries == 0) return E_FAIL;
  // The recipients of an envelope and of a notice (split without the
  // keep-all flag) become RCPT TO lines; those of a report are what it
  // reports on.
  if (ndrFlag || !keepAll) {
    hr = RefuseAddressless(message, envelope.tableRows, envelope.deliverable);
    if (hr != S_OK) return hr;  // S_FALSE: answered whole, nothing to write
  }
  if (content && (!inner.deliverable || inner.deliverable->cEntries == 0)) return E_FAIL;

  if (FAILED(HrRenumberRecipRows(envelope.deliverable, content ? inner.deliverable : nullptr))) return E_FAIL;
  if (FAILED(message->SetProps(envelope.originatorCount, envelope.originator, nullptr))) return E_FAIL;
  if (content && FAILED(content->SetProps(inner.originatorCount, inner.originator, nullptr))) return E_FAIL;
  if (FAILED(message->ModifyRecipients(0, envelope.deliverable))) return E_FAIL;
  if (content) {
    if (FAILED(content->ModifyRecipients(0, inner.deliverable)) ||
        FAILED(content->SaveChanges(FORCE_SAVE | MAPI_DEFERRED_ERRORS)) ||
        FAILED(attach->SaveChanges(FORCE_SAVE | MAPI_DEFERRED_ERRORS)))
      return E_FAIL;
    content.reset();
    attach.reset();
  }
  if (FAILED(message->SaveChanges(KEEP_OPEN_READWRITE | MAPI_DEFERRED_ERRORS))) return E_FAIL;
  Pace(startTick, Parts().GetOutboundPacing());
  return S_OK;
}

HRESULT HrConvertOutbound(ConversionRequest* request, LPADRBOOK addrBook, LPCSTR messageClass, LPMESSAGE message) {
  if (!request || !addrBook || !messageClass || !message) return E_INVALIDARG;
  Kind kind = Classify(messageClass);
  if (kind == Kind::kEnvelope) return ConvertEnvelope(request, addrBook, message);
  if (!Contains(messageClass, "REPORT.IPM")) return E_FAIL;
  ULONG rich = 0;
  if (FAILED(ReportRichFlag(addrBook, kind, message, &rich))) return E_FAIL;
  return WriteFile(request, addrBook, message, rich, false);
}

HRESULT HrRejectOutbound(LPCSTR, LPMESSAGE message) {
  if (!message) return E_INVALIDARG;
  return ReportIntoMtsIn(message, nullptr);  // every recipient
}

int ProcessOutboundMessages(HandlerRecord* record) {
  ConversionRequest* request = nullptr;
  if (FAILED(HrNewConversion(Parts().GetGatewayEventSource(), &request))) return 0;
  LPADRBOOK addrBook = GetAddressBook();
  LPSRowSet rows = record ? GetHandlerRows(record) : nullptr;
  for (ULONG i = 0; rows && i < rows->cRows; ++i) {
    DWORD startTick = GetTickCount();
    LPSPropValue id = PpropFindProp(rows->aRow[i].lpProps, rows->aRow[i].cValues, PR_ENTRYID);
    if (!id) break;
    ULONG type = 0;
    ComPtr<IUnknown> object;
    if (FAILED(GetMtsOutFolder()->OpenEntry(id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb), nullptr,
                                            MAPI_MODIFY | MAPI_DEFERRED_ERRORS, &type, object.put())) ||
        type != MAPI_MESSAGE)
      break;
    ComPtr<IMessage> message(static_cast<IMessage*>(static_cast<IMAPIProp*>(object.release())));

    LPSPropValue recordKey = nullptr;
    if (FAILED(HrGetOneProp(message.get(), PR_RECORD_KEY, &recordKey))) break;
    MapiBuffer<SPropValue> keyOwner(recordKey);
    if (recordKey->Value.bin.cb == 0) break;
    std::string hex;
    static const char kDigits[] = "0123456789ABCDEF";
    for (ULONG b = 0; b < recordKey->Value.bin.cb; ++b) {
      hex += kDigits[recordKey->Value.bin.lpb[b] >> 4];
      hex += kDigits[recordKey->Value.bin.lpb[b] & 15];
    }
    InProgressItem* item = nullptr;
    HRESULT hr = HrAddListItem(Parts().GetOutboundList(), hex.c_str(), &item);
    if (hr == kBusy) continue;
    if (FAILED(hr)) break;

    ULONG size = 0;
    LPVOID classCopy = nullptr;
    if (FAILED(HrGetStringProp(message.get(), PR_MESSAGE_CLASS, &size, &classCopy))) break;
    MapiBuffer<char> classOwner(static_cast<char*>(classCopy));
    LPCSTR cls = classOwner.get();

    switch (Classify(cls)) {
      case Kind::kEnvelope:
        hr = HrPrepareOutbound(addrBook, TRUE, TRUE, startTick, message.get());
        break;
      case Kind::kNdr:
      case Kind::kDr:
        hr = HrPrepareOutbound(addrBook, TRUE, FALSE, startTick, message.get());
        break;
      case Kind::kNrn:
      case Kind::kRn:
        hr = HrPrepareOutbound(addrBook, FALSE, FALSE, startTick, message.get());
        break;
      case Kind::kOther:
        hr = HrRejectOutbound(cls, message.get());
        break;
    }
    if (FAILED(hr)) continue;  // stays in MTS-OUT and listed
    // S_FALSE: every recipient was answered with a report; nothing to write.
    if (hr == S_OK && FAILED(HrConvertOutbound(request, addrBook, cls, message.get()))) break;
    message.reset();
    if (FAILED(HrDeleteMessage(GetMtsOutFolder(), id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb))))
      break;
    if (FAILED(HrRemoveListItem(Parts().GetOutboundList(), item))) break;
  }
  FreeConversion(request);
  return 0;
}
