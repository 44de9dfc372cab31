// Non-delivery and delivery reports: the report groups, one recipient row
// each, and the report properties, which go on the envelope itself.
#include <cstring>

#include "convin/inbound_converter.h"
#include "convin/library_calls.h"
#include "convin/line_reader.h"
#include "convin/prop_values.h"
#include "convout/format/name_tables.h"
#include "platform/win32/time.h"

using namespace zel::msgfile;
using zel::in::FileLine;

// Cuts after the first colon and one space behind it. "Re: hello: world" has its colon at 2, so
// split goes to 3, then 4, giving "Re: " and "hello: world". Without a colon the prefix is empty
// and the rest is the whole subject. On S_OK the caller owns both buffers; on failure both
// pointers are null.
HRESULT HrSplitSubject(const char* subject, LPSTR* prefix, LPSTR* rest) {
  *prefix = nullptr;
  *rest = nullptr;
  if (subject == nullptr) subject = "";
  size_t length = std::strlen(subject);
  zel::mapi::MapiBuffer<char> head, tail;
  // Either part can be as long as the whole subject, so each buffer has room for all of it and the
  // NUL.
  if (FAILED(zel::mapi::AllocateBuffer(static_cast<ULONG>(length + 1), head)) ||
      FAILED(zel::mapi::AllocateBuffer(static_cast<ULONG>(length + 1), tail)))
    return E_OUTOFMEMORY;
  size_t split = 0;
  if (const char* colon = std::strchr(subject, ':')) {
    split = static_cast<size_t>(colon - subject) + 1;
    if (subject[split] == ' ') ++split;
  }
  std::memcpy(head.get(), subject, split);
  head.get()[split] = '\0';
  // The extra byte carries the subject's own NUL along, so the tail needs no terminator of its
  // own.
  std::memcpy(tail.get(), subject + split, length - split + 1);
  *prefix = head.release();
  *rest = tail.release();
  return S_OK;
}

// Each pass reads one group: the address line, then three more lines for a non-delivery report or
// one for a delivery report. The group's lines must come in that fixed order.
HRESULT CInboundConverter::HrReadReportRecipients(ULONG* count) {
  *count = 0;
  const bool ndr = kind_ == kKindNdr;
  const char* groupName = ndr ? kNotDeliveredTo : kDeliveredTo;
  for (;;) {
    FileLine first;
    HRESULT hr = zel::in::HrReadLine(input_, first);
    // Data may end only here, between groups. This also accepts a report with no group, leaving
    // the count at 0.
    if (hr == ZEL_E_END) return S_OK;
    if (FAILED(hr)) return hr;
    if (!first.Is(groupName)) {
      // Another line name may follow the groups only when the file announced TNEF; it is then put
      // back for the next reader.
      if (!tnefFlag_) return E_FAIL;
      return zel::in::HrSeekBack(input_, first.consumed);
    }

    const char* address = first.value.get();
    ULONG idSize = 0;
    zel::mapi::MapiBuffer<ENTRYID> entryId;
    if (FAILED(HrMakeOneOff(address, &idSize, entryId))) return E_FAIL;

    // Seven values are common to both kinds; a non-delivery report adds three and fills the list
    // exactly, a delivery report adds one. Another property needs a larger capacity, or Next
    // aborts.
    zel::in::PropList<10> row;
    row.String(PR_EMAIL_ADDRESS, address);
    row.Long(PR_RECIPIENT_TYPE, MAPI_TO);
    row.String(PR_DISPLAY_NAME, address);
    row.Binary(PR_ENTRYID, idSize, entryId.get());
    row.String(PR_ADDRTYPE, addressType_);
    row.Long(PR_GATEWAY_RECIPIENT_NUMBER, -1);
    row.Time(PR_REPORT_TIME, zel::in::DateOrNow(headerValues_[kDate].get()));

    // Declared outside the branches because the row points at the reason text until it has been
    // added to the list below.
    FileLine reason, diagnostic, code, at;
    if (ndr) {
      // A wrong name or the end of the data inside a group: refused.
      if (FAILED(zel::in::HrReadNamedLine(input_, kReason, reason)) ||
          FAILED(zel::in::HrReadNamedLine(input_, kDiagnosticCode, diagnostic)) ||
          FAILED(zel::in::HrReadNamedLine(input_, kNdrCode, code)))
        return E_FAIL;
      row.String(PR_REPORT_TEXT, reason.value.get());
      row.Long(PR_NDR_DIAG_CODE, zel::in::DecimalValue(diagnostic.value.get()));
      row.Long(PR_NDR_REASON_CODE, zel::in::DecimalValue(code.value.get()));
    } else {
      if (FAILED(zel::in::HrReadNamedLine(input_, kAt, at))) return E_FAIL;
      row.Time(PR_DELIVER_TIME, zel::in::DateOrNow(at.value.get()));
    }
    if (FAILED(hr = zel::in::HrAddAdrListRow(row.count(), row.data(), reportRecipients_))) return hr;
    ++*count;
  }
}

// Works from what the header and group readers left in the members, so it must run after them. The
// first envelope recipient becomes the report's destination; with no such recipient, the
// destination is the empty address.
HRESULT CInboundConverter::HrSetReportProps() {
  LONG importance = 0, priority = 0;
  HRESULT hr = HrLookupImportance(headerValues_[kImportance].get(), &importance);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = HrLookupPriority(headerValues_[kPriority].get(), &priority))) return hr;

  const char* destination = zel::in::FirstEmailAddress(envelopeRecipients_.get());
  ULONG idSize = 0;
  zel::mapi::MapiBuffer<ENTRYID> destinationId;
  if (FAILED(HrMakeOneOff(destination, &idSize, destinationId))) return E_FAIL;

  LPSTR rawPrefix = nullptr, rawRest = nullptr;
  if (FAILED(hr = HrSplitSubject(headerValues_[kSubject].get(), &rawPrefix, &rawRest))) return hr;
  // Ownership is taken at once, so both parts are freed on every return below; they must also live
  // until the properties that point at them are set.
  zel::mapi::MapiBuffer<char> prefix(rawPrefix), rest(rawRest);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FILETIME submitted = zel::in::DateOrNow(headerValues_[kDate].get());

  // Fourteen values are set in every report and three depend on the file, so 17 is the most that
  // can be added.
  zel::in::PropList<17> props;
  props.String(PR_MESSAGE_CLASS, headerValues_[kMessageClass].get());
  props.Long(PR_IMPORTANCE, importance);
  props.Long(PR_PRIORITY, priority);
  props.String(PR_SUBJECT, headerValues_[kSubject].get());
  props.String(PR_GATEWAY_REPORT_DESTINATION, destination);
  props.Binary(PR_GATEWAY_REPORT_DESTINATION_ENTRYID, idSize, destinationId.get());
  // A report without a subject identifier still gets this property, as a single NUL byte.
  props.TextWithNul(PR_GATEWAY_SUBJECT_ID, headerValues_[kSubjectId].get());
  props.String(PR_SUBJECT_PREFIX, prefix.get());
  props.String(PR_NORMALIZED_SUBJECT, rest.get());
  props.Bool(PR_DELETE_AFTER_SUBMIT, true);
  props.Time(PR_GATEWAY_ARRIVAL_TIME, now);
  props.Time(PR_CLIENT_SUBMIT_TIME, submitted);
  props.Bool(kind_ == kKindNdr ? PR_ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED : PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED,
             true);
  props.Bool(PR_CONTENT_RETURN_REQUESTED, tnefFlag_ != 0);
  const char* messageId = headerValues_[kMessageId].get();
  // An empty identifier leaves the property out instead of storing a lone NUL.
  if (messageId[0] != '\0') props.TextWithNul(PR_MESSAGE_SUBMISSION_ID, messageId);
  // The 4 extra bytes are the entry count in front of the entries: one external entry of 108 bytes
  // gives a value of 112.
  if (traceCount_ != 0)
    props.Binary(PR_GATEWAY_TRACE_INFO, traceCount_ * zel::in::kTraceEntrySize + 4, traceInfo_.get());
  if (internalTraceCount_ != 0)
    props.Binary(PR_GATEWAY_INTERNAL_TRACE_INFO, internalTraceCount_ * zel::in::kInternalTraceEntrySize + 4,
                 internalTraceInfo_.get());

  if (FAILED(HrCopyHeaderText())) return E_FAIL;
  if (FAILED(HrSetEnvelopeValues(props.count(), props.data()))) return E_FAIL;
  return HrSetEnvelopeRecipients(0, reportRecipients_.get());
}
