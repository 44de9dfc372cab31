// Inbound processing: text message files to submitted MTS-IN messages.
#include "gateway/flow/inbound.h"

#include <cstring>
#include <string>
#include <string_view>

#include "gateway/conversion_engine.h"
#include "gateway/flow/directory_triggers.h"
#include "gateway/flow/gateway_report.h"
#include "gateway/flow/message_addresses.h"
#include "gateway/gateway_mapi.h"
#include "gateway/service_events.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/file_stream.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "platform/win32/sync.h"

using zel::mapi::ComPtr;
using zel::mapi::MapiBuffer;

namespace {

// The rest of the gateway, or a test's doubles of it.
const ProcessingParts& Parts() { return ProcessingPartsInUse(); }

constexpr HRESULT kBusy = ZEL_E_BUSY;
// 260 characters and the terminating zero: a path of 260 characters still fits, one of 261 is
// skipped.
constexpr size_t kPathBuffer = 261;

using zel::flow::Contains;

using Addresses = zel::flow::MessageAddresses;

// The postmaster becomes the SYSTEM address, then names resolve in the GAL.
HRESULT MapAddresses(LPADRBOOK addrBook, LPABCONT gal, LPMESSAGE message, Addresses& out) {
  // Runs on the combined list after it has been mapped to the gateway's address type. If the
  // postmaster step fails, names are not resolved and that failure is returned.
  auto direction = [&](LPADRLIST combined) {
    HRESULT hr = Parts().HrMapPostmasterToSystem(addrBook, Parts().GetPostmasterName(), Parts().GetPostmasterAddress(),
                                                 combined);
    return SUCCEEDED(hr) ? Parts().HrResolveRecipsInGal(addrBook, gal, combined) : hr;
  };
  return zel::flow::HrMapMessageAddresses(addrBook, message, direction, out);
}

// PR_RESPONSIBILITY TRUE wherever a row has it.
void SetResponsible(ULONG count, LPSPropValue values) {
  // Changes values in place; a row without the property does not gain it.
  for (ULONG i = 0; i < count; ++i)
    if (values[i].ulPropTag == PR_RESPONSIBILITY) values[i].Value.b = 1;
}

// Addresses are mapped, split and renumbered in memory first, and only then written to the
// messages, so a mapping failure leaves both as they were. Every failed step before the submission
// gives E_FAIL, and the destructors free whatever was read up to then.
HRESULT Submit(LPADRBOOK addrBook, LPABCONT gal, BOOL reportFlag, DWORD startTick, LPMESSAGE envelope) {
  ComPtr<IAttach> attach;
  ComPtr<IMessage> content;
  // A message without attachment 0 succeeds here with content null, and every step for the inner
  // message is then skipped.
  if (FAILED(HrOpenContentMessage(envelope, attach.put(), content.put()))) return E_FAIL;

  Addresses outer, inner;
  if (FAILED(MapAddresses(addrBook, gal, envelope, outer))) return E_FAIL;
  // Both the table rows and the mapped recipients are marked, before the split, because the split
  // takes both as input. Only the envelope's rows are marked, not those of the content.
  for (ULONG i = 0; outer.tableRows && i < outer.tableRows->cRows; ++i)
    SetResponsible(outer.tableRows->aRow[i].cValues, outer.tableRows->aRow[i].lpProps);
  for (ULONG i = 0; outer.recipients && i < outer.recipients->cEntries; ++i)
    SetResponsible(outer.recipients->aEntries[i].cValues, outer.recipients->aEntries[i].rgPropVals);
  if (content && FAILED(MapAddresses(addrBook, gal, content.get(), inner))) return E_FAIL;

  // The envelope is split first, since its deliverable list is an input to the split of the
  // content below.
  if (FAILED(HrSplitInboundRecips(addrBook, TRUE, reportFlag, Parts().GetGatewayAddressType(), outer.tableRows,
                                  outer.recipients, nullptr, envelope, &outer.deliverable, &outer.nonDeliverable)))
    return E_FAIL;
  if (content && FAILED(HrSplitInboundRecips(addrBook, FALSE, reportFlag, Parts().GetGatewayAddressType(),
                                             inner.tableRows, inner.recipients, outer.deliverable, content.get(),
                                             &inner.deliverable, &inner.nonDeliverable)))
    return E_FAIL;
  // Nobody to deliver to counts as a failure, for the envelope and for an existing content alike.
  if (!outer.deliverable || outer.deliverable->cEntries == 0) return E_FAIL;
  if (content && (!inner.deliverable || inner.deliverable->cEntries == 0)) return E_FAIL;
  // Numbers both lists in one call, before either is written to its message.
  if (FAILED(HrRenumberRecipRows(outer.deliverable, content ? inner.deliverable : nullptr))) return E_FAIL;

  if (FAILED(envelope->SetProps(outer.originatorCount, outer.originator, nullptr))) return E_FAIL;
  if (FAILED(HrSetBoolProp(envelope, PR_DELETE_AFTER_SUBMIT, TRUE))) return E_FAIL;
  if (content && FAILED(content->SetProps(inner.originatorCount, inner.originator, nullptr))) return E_FAIL;
  // Flag 0 replaces the whole recipient table instead of adding to it, so recipients that were
  // split off do not remain.
  if (FAILED(envelope->ModifyRecipients(0, outer.deliverable))) return E_FAIL;
  if (content) {
    // Saved from the inside out: an embedded message reaches its parent only when the attachment
    // is saved after it, and the submission then saves the envelope.
    if (FAILED(content->ModifyRecipients(0, inner.deliverable)) ||
        FAILED(content->SaveChanges(KEEP_OPEN_READWRITE | MAPI_DEFERRED_ERRORS)) ||
        FAILED(attach->SaveChanges(KEEP_OPEN_READWRITE | MAPI_DEFERRED_ERRORS)))
      return E_FAIL;
    content.reset();
    attach.reset();
  }
  // Spaces submissions: with a pacing of 500 ms and 120 ms already spent on this file, it sleeps
  // 380. The unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and
  // a current tick of 0x10 give 32.
  DWORD passed = GetTickCount() - startTick;
  if (passed < Parts().GetInboundPacing()) Sleep(Parts().GetInboundPacing() - passed);
  return envelope->SubmitMessage(FORCE_SUBMIT);
}

// The environment of one batch; the gateway data lives as long as it.
struct InboundEnvironment {
  // The environment holds a pointer to this member, so the object must stay where it was built and
  // outlive every conversion that uses it.
  GatewayData data{0, nullptr};
  ConversionEnvironment environment{};
  InboundEnvironment() {
    data.lpszAddrType = Parts().GetGatewayAddressType();
    environment = {
        kConversionEnvironmentVersion, Parts().GetInboundConversionPoint(), GetSession(), 0, GetAddressBook(), &data};
  }
};

HRESULT SetFlag(LPMESSAGE message, ULONG tag) { return HrSetBoolProp(message, tag, TRUE); }

// Sets the request flags and hands the message on by its class; the first
// matching line wins. A flag or sender removal that fails ends the batch.
HRESULT Dispatch(LPCSTR cls, LPADRBOOK addrBook, LPABCONT gal, DWORD startTick, LPMESSAGE message, bool* endBatch) {
  *endBatch = true;
  // The flag endBatch starts true and is cleared just before the message is handed on. A return
  // before that point therefore stops the batch, while a failed submission or rejection costs only
  // this file.
  if (Contains(cls, "ENVELOPE.IPM")) {
    if (FAILED(SetFlag(message, PR_ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED)) ||
        FAILED(SetFlag(message, PR_NON_RECEIPT_NOTIFICATION_REQUESTED)))
      return E_FAIL;
    *endBatch = false;
    return HrSubmitInbound(addrBook, gal, FALSE, TRUE, startTick, message);
  }
  if (Contains(cls, "REPORT.IPM")) {
    if (Contains(cls, ".NDR") || Contains(cls, ".DR")) {
      // The two tests do not overlap by accident: ".NDR" does not contain ".DR", so
      // REPORT.IPM.Note.NDR gets the non-delivery flag and REPORT.IPM.Note.DR the delivery flag.
      ULONG flag =
          Contains(cls, ".NDR") ? PR_ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED : PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED;
      // Only delivery and non-delivery reports lose their sender values; the receipt classes below
      // keep them.
      if (FAILED(SetFlag(message, flag)) || FAILED(HrDeleteSenderProps(message))) return E_FAIL;
      *endBatch = false;
      return HrSubmitInbound(addrBook, gal, TRUE, FALSE, startTick, message);
    }
    if (Contains(cls, ".IPNNRN") || Contains(cls, ".IPNRN")) {
      ULONG flag = Contains(cls, ".IPNNRN") ? PR_NON_RECEIPT_NOTIFICATION_REQUESTED : PR_READ_RECEIPT_REQUESTED;
      if (FAILED(SetFlag(message, flag))) return E_FAIL;
      *endBatch = false;
      return HrSubmitInbound(addrBook, gal, FALSE, FALSE, startTick, message);
    }
  }
  *endBatch = false;
  // Also reached by a REPORT.IPM class that has none of the four endings tested above.
  return HrRejectInbound(cls, message);
}

}  // namespace

HRESULT HrSubmitInbound(LPADRBOOK addrBook, LPABCONT gal, BOOL reportFlag, BOOL ndrFlag, DWORD startTick,
                        LPMESSAGE envelope) {
  if (!addrBook || !envelope) return E_INVALIDARG;
  // No recipient is refused inbound, so the NDR flag makes no report.
  (void)ndrFlag;
  return SUCCEEDED(Submit(addrBook, gal, reportFlag, startTick, envelope)) ? S_OK : E_FAIL;
}

HRESULT HrRejectInbound(LPCSTR, LPMESSAGE message) {
  if (!message) return E_INVALIDARG;
  ComPtr<IMessage> report;
  // The null rows make the report name every recipient of the message. It has to be built before
  // the deletion below, because it embeds the refused message.
  HRESULT hr = HrReportRefused(TRUE, GetAddressBook(), GetMtsOutFolder(), message, nullptr, report.put());
  if (FAILED(hr)) return hr;
  // The refused message is answered, not carried: the envelope that the
  // converter made in MTS-IN goes (it would never be submitted).
  LPSPropValue id = nullptr;
  // A message that yields no entry identifier skips the deletion and still counts as answered.
  if (SUCCEEDED(HrGetOneProp(message, PR_ENTRYID, &id))) {
    MapiBuffer<SPropValue> owner(id);
    if (FAILED(HrDeleteMessage(GetMtsInFolder(), id->Value.bin.cb, reinterpret_cast<LPENTRYID>(id->Value.bin.lpb))))
      return E_FAIL;
  }
  // The mail handler takes the report from MTS-OUT at once.
  return SetEvent(GetNewMailEvent()) ? S_OK : E_FAIL;
}

HRESULT HrDeleteSenderProps(LPMESSAGE message) {
  if (!message) return E_INVALIDARG;
  SizedSPropTagArray(10, tags) = {
      10,
      {PR_SENDER_NAME, PR_SENDER_ADDRTYPE, PR_SENDER_EMAIL_ADDRESS, PR_SENDER_SEARCH_KEY, PR_SENDER_ENTRYID,
       PR_SENT_REPRESENTING_NAME, PR_SENT_REPRESENTING_ADDRTYPE, PR_SENT_REPRESENTING_EMAIL_ADDRESS,
       PR_SENT_REPRESENTING_SEARCH_KEY, PR_SENT_REPRESENTING_ENTRYID}};
  LPSPropProblemArray problems = nullptr;
  // The problem array lists single properties that could not be removed. It is freed unread, so
  // only a failure of the whole call counts.
  HRESULT hr = message->DeleteProps(LPSPropTagArrayOf(tags), &problems);
  if (problems) MAPIFreeBuffer(problems);
  return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

// Each file is claimed first and given up last. In the loop, continue passes over one file and
// break ends the batch, leaving the remaining files unclaimed for a later pass. An item not
// removed on the way out stays listed, which keeps its file from being taken again in this run.
int ProcessInboundFiles(HandlerRecord* record) {
  ConversionRequest* request = nullptr;
  // One request serves all files of the batch; every exit from the loop leads to its release at
  // the end.
  if (FAILED(HrNewConversion(Parts().GetGatewayEventSource(), &request))) return 0;
  LPADRBOOK addrBook = GetAddressBook();
  LPABCONT gal = GetGalContainer();
  InboundEnvironment environment;
  std::u16string envelopeClass = u"ENVELOPE.IPM";
  ULONG count = record ? GetHandlerFileCount(record) : 0;
  WIN32_FIND_DATAA* files = record ? GetHandlerFiles(record) : nullptr;

  for (ULONG i = 0; files && i < count; ++i) {
    // Taken before the conversion, so the pacing in Submit counts all the work on this file.
    DWORD startTick = GetTickCount();
    LPCSTR name = files[i].cFileName;
    // Joined without a separator, so the directory value must end in one.
    std::string path = std::string(Parts().GetInboundDirectory()) + name;
    // The platform's path buffers hold 260 characters; a longer path
    // cannot name the file.
    if (path.size() >= kPathBuffer) continue;
    InProgressItem* item = nullptr;
    // Busy means that another thread has the file or that an earlier try left it listed, so only
    // this file is passed over. Another failure concerns the list or memory and ends the batch.
    HRESULT hr = HrAddListItem(Parts().GetInboundList(), path.c_str(), &item);
    if (hr == kBusy) continue;
    if (FAILED(hr)) break;

    DirectoryTrigger trigger = GetDirectoryTrigger(name);
    if (trigger != DirectoryTrigger::kNone) {
      // A trigger that could not be deleted stays listed: served once.
      if (RunDirectoryTrigger(trigger, Parts().GetInboundDirectory(), name, Parts().GetGatewaySiteDn()))
        HrRemoveListItem(Parts().GetInboundList(), item);
      continue;
    }

    char pathBuffer[kPathBuffer] = {};
    std::memcpy(pathBuffer, path.c_str(), path.size());
    ComPtr<IStream> stream;
    // The exclusive open fails while another process still holds the file. Dropping the claim lets
    // a later pass try again.
    if (FAILED(OpenStreamOnFile(MAPIAllocateBuffer, MAPIFreeBuffer, STGM_READ | STGM_SHARE_EXCLUSIVE, pathBuffer,
                                nullptr, stream.put()))) {
      HrRemoveListItem(Parts().GetInboundList(), item);
      continue;
    }
    ComPtr<IMessage> message;
    if (FAILED(GetMtsInFolder()->CreateMessage(nullptr, MAPI_DEFERRED_ERRORS, message.put()))) break;
    ULONG status = kConversionFailed;
    hr = HrConvert(request, &environment.environment, envelopeClass.data(), stream.get(), message.get(), &status);
    // Both results must be good. The status was preset to failed, so a conversion that does not
    // set it counts as failed.
    if (hr != S_OK || status != kConverted) break;
    ULONG size = 0;
    LPVOID classCopy = nullptr;
    if (FAILED(HrGetStringProp(message.get(), PR_MESSAGE_CLASS, &size, &classCopy))) break;
    MapiBuffer<char> cls(static_cast<char*>(classCopy));
    Parts().HrCheckDomainProps(message.get());
    bool endBatch = false;
    hr = Dispatch(cls.get(), addrBook, gal, startTick, message.get(), &endBatch);
    // The stream holds the file open exclusively, so it must be released before DeleteFileA can
    // succeed.
    stream.reset();
    message.reset();
    if (endBatch) break;
    if (FAILED(hr)) continue;  // the file stays, and stays listed
    // A file that cannot be deleted stays listed: its message is
    // submitted, and it must not be submitted again on the next pass.
    if (!DeleteFileA(path.c_str())) {
      ReportGatewayEvent(kEventMessageFailed,
                         {path, "the message is submitted, but the file cannot be deleted; it is not taken again"});
      continue;
    }
    // The claim goes only after the file is gone. In the other order, another thread could claim
    // the file in between and submit it twice.
    if (FAILED(HrRemoveListItem(Parts().GetInboundList(), item))) break;
  }
  FreeConversion(request);
  return 0;
}
