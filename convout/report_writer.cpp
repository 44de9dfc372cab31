// The report and notice writers: non-delivery and delivery reports with
// their per-recipient groups, and read and non-read notices.
#include <cstdio>
#include <string>

#include "convout/format/date_value.h"
#include "convout/format/header_line.h"
#include "convout/format/name_tables.h"
#include "convout/line_writer.h"
#include "convout/outbound_converter.h"
#include "convout/prop_access.h"
#include "convout/trace_lines.h"
#include "platform/mapi/tags.h"
#include "platform/win32/time.h"

using namespace zel::msgfile;
using zel::mapi::ComPtr;
using zel::mapi::MapiBuffer;
using zel::out::BinaryText;
using zel::out::Has;
using zel::out::Long;
using zel::out::Text;
using zel::out::WriteDate;
using zel::out::WriteFormatted;
using zel::out::WriteNumber;

namespace {

// Report properties (read into the envelope array), in this order.
enum {
  // Each value is the index of a tag in the MakeTags list of HrWriteReportHeader, so adding or
  // moving a property means changing both together.
  kRptClass,
  kRptSender,
  kRptSubmissionId,
  kRptTrace,
  kRptModified,
  kRptImportance,
  kRptPriority,
  kRptSubject,
  kRptDestination,
  kRptSubjectId,
  kRptInternalTrace,
  kRptSubmitTime
};
// Envelope properties as the envelope writer reads them.
enum { kEnvClass, kEnvOriginator, kEnvSubmissionId, kEnvTrace, kEnvInternalTrace };
// Notice properties (the content array).
enum {
  // Indexes into the tag list of HrWriteReadNotice. The two reason codes must stay last, because a
  // read notice asks for the list without them by shortening its count.
  kNtcClass,
  kNtcSender,
  kNtcSearchKey,
  kNtcSubmitTime,
  kNtcImportance,
  kNtcPriority,
  kNtcSubject,
  kNtcParentKey,
  kNtcReportTime,
  kNtcDiscard,
  kNtcNonReceipt
};

constexpr ULONG kMaxParentKey = 40;  // 80 hexadecimal digits in an 81-character buffer

// Shared by reports and notices. Each name buffer goes to WriteFormatted together with the
// formatter's result, and is freed there on success and failure alike, so nothing is freed here.
HRESULT WriteSubjectLines(const SPropValue& subject, LONG priority, LONG importance, IStream* stream) {
  if (FAILED(HrWriteHeaderLine(kSubject, Text(subject, PR_SUBJECT), stream))) return E_FAIL;
  LPSTR text = nullptr;
  HRESULT hr = HrPriorityName(priority, &text);
  if (FAILED(hr = WriteFormatted(kPriority, text, hr, stream))) return hr;
  hr = HrImportanceName(importance, &text);
  return WriteFormatted(kImportance, text, hr, stream);
}

// GetProps marks a property it could not deliver by setting the type half of its tag to PT_ERROR.
// Its Value then holds an error code and must not be used as data.
bool Missing(const SPropValue& value) { return PROP_TYPE(value.ulPropTag) == PT_ERROR; }

// Two hexadecimal digits per byte, first byte first.
std::string Hex(const SBinary& bin) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (ULONG i = 0; i < bin.cb; ++i) {
    // The high four bits come first: byte 0x3F adds '3', then 'F'. An empty value gives an empty
    // string.
    out.push_back(kDigits[bin.lpb[i] >> 4]);
    out.push_back(kDigits[bin.lpb[i] & 15]);
  }
  return out;
}

}  // namespace

// Reports take their header from the envelope's own properties. Notices go through HrWriteEnvelope
// first, since HrWriteReadNotice takes the submission id and trace values from envelopeProps_ and
// does not load them itself.
HRESULT COutboundConverter::HrWriteReport() {
  HRESULT hr;
  switch (kind_) {
    case kKindNdr:
      hr = HrWriteReportHeader();
      return SUCCEEDED(hr) ? HrWriteNdrLines() : hr;
    case kKindDr:
      hr = HrWriteReportHeader();
      return SUCCEEDED(hr) ? HrWriteDrLines() : hr;
    case kKindNonReadNotice:
    case kKindReadNotice:
      hr = HrWriteEnvelope();
      return SUCCEEDED(hr) ? HrWriteReadNotice() : hr;
    default:
      return E_FAIL;
  }
}

HRESULT COutboundConverter::HrWriteReportHeader() {
  auto tags = zel::out::MakeTags(PR_MESSAGE_CLASS, PR_SENDER_EMAIL_ADDRESS, PR_MESSAGE_SUBMISSION_ID,
                                 PR_GATEWAY_TRACE_INFO, PR_LAST_MODIFICATION_TIME, PR_IMPORTANCE, PR_PRIORITY,
                                 PR_SUBJECT, PR_GATEWAY_REPORT_DESTINATION_ENTRYID, PR_GATEWAY_SUBJECT_ID,
                                 PR_GATEWAY_INTERNAL_TRACE_INFO, PR_CLIENT_SUBMIT_TIME);
  HRESULT hr = zel::out::HrGetPropsChecked(envelope_, tags.get(), envelopeProps_);
  // ZEL_E_NOT_FOUND still delivers the full array, with PT_ERROR entries, so the loop below can
  // decide which gaps are acceptable.
  if (FAILED(hr) && hr != ZEL_E_NOT_FOUND) return hr;
  const SPropValue* rpt = envelopeProps_.get();
  // A report that was never saved in a store has no modification time (the
  // gateway's own report about a refused file, made in MTS-OUT): its date
  // is then the submission time, else now.
  for (ULONG i = 0; i < tags.cValues; ++i) {
    bool optional =
        i == kRptSubmissionId || i == kRptTrace || i == kRptInternalTrace || i == kRptModified || i == kRptSubmitTime;
    // A gap in class, sender, importance, priority, subject, destination or subject id ends the
    // run before this method writes a line. Later code relies on this when it reads the
    // destination, priority and importance values without testing their tags.
    if (Missing(rpt[i]) && !optional) return E_FAIL;
  }
  FILETIME date{};
  if (!Missing(rpt[kRptModified])) {
    date = zel::out::Time(rpt[kRptModified], PR_LAST_MODIFICATION_TIME);
  } else if (!Missing(rpt[kRptSubmitTime])) {
    date = zel::out::Time(rpt[kRptSubmitTime], PR_CLIENT_SUBMIT_TIME);
  } else {
    GetSystemTimeAsFileTime(&date);
  }

  if (FAILED(HrWriteHeaderLine(kTnefAttach, tnefFlag_ ? kTnefName : "", output_))) return E_FAIL;
  if (FAILED(HrWriteHeaderLine(kMailFrom, Text(rpt[kRptSender], PR_SENDER_EMAIL_ADDRESS), output_))) return E_FAIL;

  // The report goes to the e-mail address of its destination entry, not
  // to any address stored on the report.
  const SBinary& destination = rpt[kRptDestination].Value.bin;
  // The null interface id below asks for the entry's default interface. For address book entries
  // that interface derives from IMAPIProp, which is what the cast further down depends on.
  ULONG type = 0;
  ComPtr<IUnknown> object;
  if (FAILED(addressBook_->OpenEntry(destination.cb, reinterpret_cast<LPENTRYID>(destination.lpb), nullptr,
                                     MAPI_DEFERRED_ERRORS, &type, object.put())))
    return E_FAIL;
  auto addressTag = zel::out::MakeTags(PR_EMAIL_ADDRESS);
  MapiBuffer<SPropValue> address;
  hr = zel::out::HrGetPropsChecked(static_cast<IMAPIProp*>(object.get()), addressTag.get(), address);
  // No gap is tolerated here: ZEL_E_NOT_FOUND counts as a failure, because a report without a
  // destination address has nowhere to go.
  if (FAILED(hr) || !Has(address.get()[0], PR_EMAIL_ADDRESS)) return E_FAIL;
  // This points into the buffer held by address, which has to stay alive until the To line is
  // written.
  const char* to = Text(address.get()[0], PR_EMAIL_ADDRESS);

  if (FAILED(HrWriteHeaderLine(kRcptTo, to, output_))) return E_FAIL;
  // Sender and destination are written on both sides of this marker: as kMailFrom and kRcptTo
  // before it, and as kFrom and kTo after it.
  if (FAILED(zel::mapi::WriteAll(output_, kData))) return E_FAIL;
  if (FAILED(HrWriteHeaderLine(kMessageClass, Text(rpt[kRptClass], PR_MESSAGE_CLASS), output_))) return E_FAIL;
  if (FAILED(hr = WriteDate(kDate, date, output_))) return hr;
  // A missing submission id is allowed and leaves the line with an empty value.
  std::string messageId = BinaryText(rpt[kRptSubmissionId], PR_MESSAGE_SUBMISSION_ID);
  if (FAILED(HrWriteHeaderLine(kMessageId, messageId.c_str(), output_))) return E_FAIL;
  std::string subjectId = BinaryText(rpt[kRptSubjectId], PR_GATEWAY_SUBJECT_ID);
  if (FAILED(HrWriteHeaderLine(kSubjectId, subjectId.c_str(), output_))) return E_FAIL;
  if (FAILED(hr = zel::out::HrWriteTraceGroups(rpt[kRptTrace], rpt[kRptInternalTrace], output_))) return hr;
  if (FAILED(HrWriteHeaderLine(kFrom, Text(rpt[kRptSender], PR_SENDER_EMAIL_ADDRESS), output_))) return E_FAIL;
  if (FAILED(HrWriteHeaderLine(kTo, to, output_))) return E_FAIL;
  if (FAILED(zel::mapi::WriteAll(output_, kCrLf))) return E_FAIL;
  return WriteSubjectLines(rpt[kRptSubject], rpt[kRptPriority].Value.l, rpt[kRptImportance].Value.l, output_);
}

// Writes four lines for each recipient. Row values follow the column order, so row[2] is the
// diagnostic code and row[3] the reason code. A missing text becomes an empty value and a missing
// code becomes 0, which keeps each group complete.
HRESULT COutboundConverter::HrWriteNdrLines() {
  auto columns = zel::out::MakeTags(PR_EMAIL_ADDRESS, PR_REPORT_TEXT, PR_NDR_DIAG_CODE, PR_NDR_REASON_CODE);
  zel::mapi::RowSet rows;
  // A report with no recipient rows fails even though its header is already in the stream;
  // HrConvert then does not commit.
  if (FAILED(zel::out::HrQueryRecipients(envelope_, columns.get(), rows)) || rows->cRows == 0) return E_FAIL;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* row = rows->aRow[i].lpProps;
    HRESULT hr;
    if (FAILED(HrWriteHeaderLine(kNotDeliveredTo, Text(row[0], PR_EMAIL_ADDRESS), output_)) ||
        FAILED(HrWriteHeaderLine(kReason, Text(row[1], PR_REPORT_TEXT), output_)))
      return E_FAIL;
    if (FAILED(hr = WriteNumber(kDiagnosticCode, Long(row[2], PR_NDR_DIAG_CODE), output_))) return hr;
    if (FAILED(hr = WriteNumber(kNdrCode, Long(row[3], PR_NDR_REASON_CODE), output_))) return hr;
  }
  return S_OK;
}

HRESULT COutboundConverter::HrWriteDrLines() {
  auto columns = zel::out::MakeTags(PR_EMAIL_ADDRESS, PR_DELIVER_TIME);
  zel::mapi::RowSet rows;
  if (FAILED(zel::out::HrQueryRecipients(envelope_, columns.get(), rows)) || rows->cRows == 0) return E_FAIL;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* row = rows->aRow[i].lpProps;
    if (FAILED(HrWriteHeaderLine(kDeliveredTo, Text(row[0], PR_EMAIL_ADDRESS), output_))) return E_FAIL;
    // A missing delivery time reaches the formatter as a zero FILETIME.
    HRESULT hr = WriteDate(kAt, zel::out::Time(row[1], PR_DELIVER_TIME), output_);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Combines two sources: the notice's own properties from the content message, and the submission
// id and trace values that the envelope step left in envelopeProps_.
HRESULT COutboundConverter::HrWriteReadNotice() {
  if (FAILED(HrOpenContentMessage())) return E_FAIL;
  bool nonRead = kind_ == kKindNonReadNotice;
  auto tags = zel::out::MakeTags(PR_MESSAGE_CLASS, PR_SENDER_EMAIL_ADDRESS, PR_SEARCH_KEY, PR_CLIENT_SUBMIT_TIME,
                                 PR_IMPORTANCE, PR_PRIORITY, PR_SUBJECT, PR_PARENT_KEY, PR_REPORT_TIME,
                                 PR_DISCARD_REASON, PR_NON_RECEIPT_REASON);
  // Nine leaves out indexes 9 and 10, the reason codes. HrGetPropsChecked compares against this
  // same count, so the shorter array passes, but those two entries then do not exist and must not
  // be read.
  if (!nonRead) tags.cValues = 9;
  HRESULT hr = zel::out::HrGetPropsChecked(contentMessage_.get(), tags.get(), contentProps_);
  if (FAILED(hr)) return hr;  // a notice must carry every property
  const SPropValue* ntc = contentProps_.get();
  const SPropValue* env = envelopeProps_.get();

  // The parent key travels as at most 80 hexadecimal digits; a longer key
  // cannot be carried whole, and a cut one would point at another message.
  const SBinary& parentKey = ntc[kNtcParentKey].Value.bin;
  // A 40-byte key gives exactly 80 digits and passes; 41 bytes fail before this method writes a
  // line.
  if (parentKey.cb > kMaxParentKey) return E_FAIL;

  if (FAILED(HrWriteHeaderLine(kMessageClass, Text(ntc[kNtcClass], PR_MESSAGE_CLASS), output_))) return E_FAIL;
  // Values can be read directly here and below, since a single missing property has already ended
  // the method.
  if (FAILED(hr = WriteDate(kDate, ntc[kNtcSubmitTime].Value.ft, output_))) return hr;
  std::string messageId = BinaryText(env[kEnvSubmissionId], PR_MESSAGE_SUBMISSION_ID);
  if (FAILED(HrWriteHeaderLine(kMessageId, messageId.c_str(), output_))) return E_FAIL;
  if (FAILED(HrWriteHeaderLine(kSubjectId, Hex(parentKey).c_str(), output_))) return E_FAIL;
  if (FAILED(hr = zel::out::HrWriteTraceGroups(env[kEnvTrace], env[kEnvInternalTrace], output_))) return hr;
  if (FAILED(HrWriteHeaderLine(kFrom, Text(ntc[kNtcSender], PR_SENDER_EMAIL_ADDRESS), output_))) return E_FAIL;

  auto columns = zel::out::MakeTags(PR_EMAIL_ADDRESS, PR_RECIPIENT_TYPE);
  zel::mapi::RowSet rows;
  // The notice has one To line, so no recipient, or more than one, is an error.
  if (FAILED(zel::out::HrQueryRecipients(contentMessage_.get(), columns.get(), rows)) || rows->cRows != 1)
    return E_FAIL;
  if (FAILED(HrWriteHeaderLine(kTo, Text(rows->aRow[0].lpProps[0], PR_EMAIL_ADDRESS), output_))) return E_FAIL;
  if (FAILED(zel::mapi::WriteAll(output_, kCrLf))) return E_FAIL;
  if (FAILED(hr = WriteSubjectLines(ntc[kNtcSubject], ntc[kNtcPriority].Value.l, ntc[kNtcImportance].Value.l, output_)))
    return hr;

  // The reader is the one who sends the notice, so the address on the From line is used again
  // here.
  const char* reader = Text(ntc[kNtcSender], PR_SENDER_EMAIL_ADDRESS);
  if (FAILED(HrWriteHeaderLine(nonRead ? kNotReadBy : kReadBy, reader, output_))) return E_FAIL;
  if (FAILED(hr = WriteDate(kAt, ntc[kNtcReportTime].Value.ft, output_))) return hr;
  // A read notice must end here, as its array stops before the reason codes.
  if (!nonRead) return S_OK;
  if (FAILED(hr = WriteNumber(kDiscardCode, ntc[kNtcDiscard].Value.l, output_))) return hr;
  return WriteNumber(kNonReceiptCode, ntc[kNtcNonReceipt].Value.l, output_);
}
