// Gateway reports: recipient rows, report properties and report messages.
#include "gateway/flow/gateway_report.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gateway/flow/processing_parts.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/prop_values.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"
#include "platform/win32/time.h"

using zel::mapi::ComPtr;

namespace {

using zel::mapi::BinaryValue;
using zel::mapi::BoolValue;
using zel::mapi::LongValue;
using zel::mapi::StringValue;
// The rest of the gateway, or a test's doubles of it.
const ProcessingParts& Parts() { return ProcessingPartsInUse(); }
}  // namespace

namespace zel::gateway {

// Frees the list with the rows in it, unless Release has handed it to someone else.
GrowingAdrList::~GrowingAdrList() {
  if (list_) FreePadrlist(list_);
}

// Starts an empty list with room for four rows. The new block is allocated before an old list is
// freed, so a failure leaves the old one as it was.
HRESULT GrowingAdrList::Init() {
  LPVOID p = nullptr;
  if (FAILED(MAPIAllocateBuffer(CbNewADRLIST(4), &p))) return E_OUTOFMEMORY;
  // Zeroing sets cEntries to 0, which Append and FreePadrlist both rely on.
  std::memset(p, 0, CbNewADRLIST(4));
  if (list_) FreePadrlist(list_);
  list_ = static_cast<LPADRLIST>(p);
  capacity_ = 4;
  return S_OK;
}

// Adds a deep copy of the row; the caller keeps its own values and still has to free them.
HRESULT GrowingAdrList::Append(ULONG count, LPSPropValue values) {
  // There is no list before Init, after a failed first Init or after Release.
  if (!list_) return E_FAIL;
  if (list_->cEntries == capacity_) {
    // Capacity grows from 4 to 36, then to 68, each time a row comes to a full list.
    ULONG larger = capacity_ + 32;
    LPVOID p = nullptr;
    if (FAILED(MAPIAllocateBuffer(CbNewADRLIST(larger), &p))) return E_OUTOFMEMORY;
    std::memset(p, 0, CbNewADRLIST(larger));
    auto* moved = static_cast<LPADRLIST>(p);
    // Copies the header and the used entries; the entries after them stay zero.
    std::memcpy(moved, list_, CbNewADRLIST(list_->cEntries));
    MAPIFreeBuffer(list_);  // the rows' own buffers move with the entries
    list_ = moved;
    capacity_ = larger;
  }
  LPSPropValue copy = nullptr;
  // Copied before the entry is counted, so a failure leaves the list valid and without a
  // half-filled row.
  if (ScDupPropset(static_cast<int>(count), values, MAPIAllocateBuffer, &copy) != S_OK) return E_OUTOFMEMORY;
  ADRENTRY& entry = list_->aEntries[list_->cEntries++];
  entry.ulReserved1 = 0;
  entry.cValues = count;
  entry.rgPropVals = copy;
  return S_OK;
}

// Passes ownership to the caller, who frees the list with FreePadrlist. The object is then empty
// and needs Init before it can take rows again.
LPADRLIST GrowingAdrList::Release() {
  LPADRLIST list = list_;
  list_ = nullptr;
  capacity_ = 0;
  return list;
}

}  // namespace zel::gateway

namespace {

constexpr char kBlank[] = " ";

// Compares the whole tag, type included: the same property with another type does not count as
// present.
bool HasTag(const std::vector<SPropValue>& values, ULONG tag) {
  for (const SPropValue& v : values)
    if (v.ulPropTag == tag) return true;
  return false;
}

// The refused message's value when it has it with its own type.
const SPropValue* Found(const SPropValue* values, ULONG count, ULONG tag) {
  // Since the type is part of the tag, the PT_ERROR entry GetProps returns for a missing property
  // is not found, and callers fall back to their default.
  for (ULONG i = 0; i < count; ++i)
    if (values[i].ulPropTag == tag) return &values[i];
  return nullptr;
}

}  // namespace

// Builds one row from the given values, the extra ones and a default for each required property
// that neither brings. The result is a single new MAPI buffer; the inputs are unchanged.
HRESULT HrNormaliseRecipRow(ULONG rowCount, LPSPropValue row, ULONG extraCount, LPSPropValue extra, ULONG* outCount,
                            LPSPropValue* outRow) {
  if (!outCount || !outRow || (rowCount && !row) || (extraCount && !extra)) return E_INVALIDARG;
  *outCount = 0;
  *outRow = nullptr;
  // These are shallow copies: strings and binaries still belong to the caller until ScDupPropset
  // copies them below.
  std::vector<SPropValue> values(row, row + rowCount);
  values.insert(values.end(), extra, extra + extraCount);

  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  SPropValue reportTime{};
  reportTime.ulPropTag = PR_REPORT_TIME;
  reportTime.Value.ft = now;
  const SPropValue added[] = {
      LongValue(PR_NDR_REASON_CODE, 0),
      LongValue(PR_NDR_DIAG_CODE, -1),
      reportTime,
      StringValue(PR_REPORT_TEXT, kBlank),
      LongValue(PR_GATEWAY_RECIPIENT_NUMBER, 1),
      BoolValue(PR_ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED, true),
      BoolValue(PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED, false),
      BoolValue(PR_READ_RECEIPT_REQUESTED, false),
      BoolValue(PR_NON_RECEIPT_NOTIFICATION_REQUESTED, false),
  };
  // Defaults are tested only against the values that were given. A row of 3 values with none of
  // the nine defaults becomes 12; if it brings its own PR_REPORT_TEXT, it becomes 11 and keeps
  // that text.
  size_t given = values.size();
  for (const SPropValue& v : added)
    if (!HasTag(std::vector<SPropValue>(values.begin(), values.begin() + given), v.ulPropTag)) values.push_back(v);

  LPSPropValue copy = nullptr;
  if (ScDupPropset(static_cast<int>(values.size()), values.data(), MAPIAllocateBuffer, &copy) != S_OK)
    return E_OUTOFMEMORY;
  *outCount = static_cast<ULONG>(values.size());
  *outRow = copy;
  return S_OK;
}

// Reads the message's recipient table into a new address list with normalised, numbered rows. The
// caller frees it with FreePadrlist; on failure *rows stays null.
HRESULT HrGetRecipientRows(LPMESSAGE message, LPADRLIST* rows) {
  if (!message || !rows) return E_INVALIDARG;
  *rows = nullptr;
  ComPtr<IMAPITable> table;
  if (FAILED(message->GetRecipientTable(MAPI_DEFERRED_ERRORS, table.put()))) return E_FAIL;
  LPSRowSet read = nullptr;
  // No column set, restriction, sort order or row limit: all rows with the table's own columns.
  if (FAILED(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &read))) return E_FAIL;
  zel::gateway::GrowingAdrList list;
  HRESULT hr = list.Init();
  for (ULONG i = 0; SUCCEEDED(hr) && i < read->cRows; ++i) {
    ULONG count = 0;
    LPSPropValue normalised = nullptr;
    hr = HrNormaliseRecipRow(read->aRow[i].cValues, read->aRow[i].lpProps, 0, nullptr, &count, &normalised);
    if (FAILED(hr)) break;
    for (ULONG j = 0; j < count; ++j)
      if (normalised[j].ulPropTag == PR_GATEWAY_RECIPIENT_NUMBER) {
        // HrNormaliseRecipRow has made sure the property is there. A number the row brought along
        // is overwritten too, so the rows are numbered 1, 2, 3 in table order.
        normalised[j].Value.l = static_cast<LONG>(i + 1);
        break;
      }
    // Append copies the values, so the normalised row is freed whether or not it was added.
    hr = list.Append(count, normalised);
    MAPIFreeBuffer(normalised);
  }
  // Reached on success and failure alike. On failure the rows collected so far are freed by the
  // list's destructor.
  FreeProws(read);
  if (FAILED(hr)) return hr;
  *rows = list.Release();
  return S_OK;
}

// Derives the report's properties from the refused message, with defaults for what it lacks. Only
// a missing destination, a failed read or a lack of memory makes it fail.
HRESULT HrBuildReportProps(LPMESSAGE refused, ULONG* count, LPSPropValue* props) {
  if (!refused || !count || !props) return E_INVALIDARG;
  *count = 0;
  *props = nullptr;
  SizedSPropTagArray(18, tags) = {
      18,
      {PR_MESSAGE_CLASS, PR_SUBJECT, PR_NORMALIZED_SUBJECT, PR_SUBJECT_PREFIX, PR_CLIENT_SUBMIT_TIME,
       PR_MESSAGE_SUBMISSION_ID, PR_REPORT_NAME, PR_REPORT_ENTRYID, PR_DELETE_AFTER_SUBMIT,
       PR_ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED, PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED, PR_READ_RECEIPT_REQUESTED,
       PR_NON_RECEIPT_NOTIFICATION_REQUESTED, PR_CONTENT_RETURN_REQUESTED, PR_PRIORITY, PR_IMPORTANCE, PR_SENDER_NAME,
       PR_SENDER_ENTRYID}};
  ULONG n = 0;
  LPSPropValue got = nullptr;
  HRESULT hr = refused->GetProps(LPSPropTagArrayOf(tags), 0, &n, &got);
  // A warning that some properties are missing is still a success; find then gives null for them.
  if (FAILED(hr) || !got) return E_FAIL;
  // Must live until ScDupPropset has run, because the values collected below point into this
  // buffer.
  zel::mapi::MapiBuffer<SPropValue> read(got);
  auto find = [&](ULONG tag) { return Found(got, n, tag); };

  const SPropValue* destination = nullptr;
  const SPropValue* destinationId = nullptr;
  // Name and entry id are taken as a pair from one source. With a report name but no report entry
  // id, both come from the sender, so the two never name different recipients.
  if (find(PR_REPORT_NAME) && find(PR_REPORT_ENTRYID)) {
    destination = find(PR_REPORT_NAME);
    destinationId = find(PR_REPORT_ENTRYID);
  } else if (find(PR_SENDER_NAME) && find(PR_SENDER_ENTRYID)) {
    destination = find(PR_SENDER_NAME);
    destinationId = find(PR_SENDER_ENTRYID);
  } else {
    return E_FAIL;
  }

  const SPropValue* cls = find(PR_MESSAGE_CLASS);
  // A class "IPM.NOTE.X" gives "REPORT.IPM.NOTE.X.NDR"; a missing or empty class gives
  // "REPORT.IPM.NOTE.NDR".
  std::string reportClass = "REPORT.";
  reportClass += (cls && cls->Value.lpszA && *cls->Value.lpszA) ? cls->Value.lpszA : "IPM.NOTE";
  reportClass += ".NDR";

  auto text = [&](ULONG tag) {
    const SPropValue* v = find(tag);
    return StringValue(tag, v && v->Value.lpszA ? v->Value.lpszA : "");
  };
  SPropValue submitTime{};
  submitTime.ulPropTag = PR_CLIENT_SUBMIT_TIME;
  if (const SPropValue* v = find(PR_CLIENT_SUBMIT_TIME))
    submitTime.Value.ft = v->Value.ft;
  else
    GetSystemTimeAsFileTime(&submitTime.Value.ft);
  SPropValue subjectId;
  // The refused message's submission id is carried under a different tag, as the id of the
  // report's subject; without one a fixed default is used.
  if (const SPropValue* v = find(PR_MESSAGE_SUBMISSION_ID))
    subjectId = BinaryValue(PR_GATEWAY_SUBJECT_ID, v->Value.bin.cb, v->Value.bin.lpb);
  else
    subjectId = BinaryValue(PR_GATEWAY_SUBJECT_ID, sizeof kDefaultSubjectId, kDefaultSubjectId);
  // A value that is present is passed on whole, tag included; the default applies only when it is
  // absent. number below works alike.
  auto flag = [&](ULONG tag, bool otherwise) {
    const SPropValue* v = find(tag);
    return v ? *v : BoolValue(tag, otherwise);
  };
  auto number = [&](ULONG tag, LONG otherwise) {
    const SPropValue* v = find(tag);
    return v ? *v : LongValue(tag, otherwise);
  };

  // The entries must match kReportPropCount in number: one too many does not compile, one too few
  // leaves a zeroed value in the report. PR_DELETE_AFTER_SUBMIT is true whatever the refused
  // message says.
  SPropValue report[kReportPropCount] = {
      StringValue(PR_MESSAGE_CLASS, reportClass.c_str()),
      text(PR_SUBJECT),
      text(PR_NORMALIZED_SUBJECT),
      text(PR_SUBJECT_PREFIX),
      submitTime,
      subjectId,
      StringValue(PR_GATEWAY_REPORT_DESTINATION, destination->Value.lpszA ? destination->Value.lpszA : ""),
      BinaryValue(PR_GATEWAY_REPORT_DESTINATION_ENTRYID, destinationId->Value.bin.cb, destinationId->Value.bin.lpb),
      BoolValue(PR_DELETE_AFTER_SUBMIT, true),
      flag(PR_ORIGINATOR_NON_DELIVERY_REPORT_REQUESTED, true),
      flag(PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED, false),
      flag(PR_READ_RECEIPT_REQUESTED, false),
      flag(PR_NON_RECEIPT_NOTIFICATION_REQUESTED, false),
      flag(PR_CONTENT_RETURN_REQUESTED, true),
      number(PR_PRIORITY, 0),
      number(PR_IMPORTANCE, 1),
  };
  LPSPropValue copy = nullptr;
  // Makes one independent buffer, after which reportClass and the values read may go.
  if (ScDupPropset(static_cast<int>(kReportPropCount), report, MAPIAllocateBuffer, &copy) != S_OK) return E_OUTOFMEMORY;
  *count = kReportPropCount;
  *props = copy;
  return S_OK;
}

// Creates and saves the report, with the refused message embedded unless its return is switched
// off. Until the last SaveChanges nothing is kept in the folder, so an early return just releases
// the pieces.
HRESULT HrCreateReportMessage(LPMAPIFOLDER folder, LPMESSAGE refused, LPADRLIST rows, ULONG propCount,
                              LPSPropValue props, LPMESSAGE* report) {
  if (!folder || !report || (propCount && !props)) return E_INVALIDARG;
  *report = nullptr;
  ComPtr<IMessage> message;
  if (FAILED(folder->CreateMessage(nullptr, MAPI_DEFERRED_ERRORS, message.put()))) return E_FAIL;

  // Content is returned unless the properties say otherwise, also when they do not mention it.
  bool returnContent = true;
  if (const SPropValue* v = Found(props, propCount, PR_CONTENT_RETURN_REQUESTED)) returnContent = v->Value.b != 0;
  ComPtr<IAttach> attach;
  ComPtr<IMessage> embedded;
  if (refused && returnContent) {
    ULONG number = 0;
    if (FAILED(message->CreateAttach(nullptr, 0, &number, attach.put()))) return E_FAIL;
    // The attachment is declared an embedded message before its data object is opened as one.
    SPropValue method = LongValue(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG);
    if (FAILED(attach->SetProps(1, &method, nullptr))) return E_FAIL;
    if (FAILED(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0,
                                    MAPI_CREATE | MAPI_MODIFY | MAPI_DEFERRED_ERRORS,
                                    reinterpret_cast<LPUNKNOWN*>(embedded.put()))))
      return E_FAIL;
  }
  // Flag 0 makes rows the complete recipient list of the message.
  if (rows && FAILED(message->ModifyRecipients(0, rows))) return E_FAIL;
  if (props && propCount && FAILED(message->SetProps(propCount, props, nullptr))) return E_FAIL;
  if (embedded) {
    LPSPropProblemArray problems = nullptr;
    // No interface or property is excluded from the copy.
    HRESULT hr = refused->CopyTo(0, nullptr, nullptr, 0, nullptr, &IID_IMessage, embedded.get(), 0, &problems);
    if (problems) MAPIFreeBuffer(problems);
    if (hr != S_OK) return E_FAIL;  // MAPI_W_ERRORS_RETURNED counts as failure too
    // Saving goes from the inside out: each SaveChanges hands its changes only to the object
    // around it, so the embedded message comes before the attachment and the report itself last.
    if (FAILED(embedded->SaveChanges(KEEP_OPEN_READWRITE)) || FAILED(attach->SaveChanges(KEEP_OPEN_READWRITE)))
      return E_FAIL;
  }
  if (FAILED(message->SaveChanges(KEEP_OPEN_READWRITE))) return E_FAIL;
  *report = message.release();
  return S_OK;
}

HRESULT HrCreateReport(BOOL towardsSwitch, LPADRBOOK addrBook, LPMAPIFOLDER folder, LPMESSAGE refused, LPADRLIST rows,
                       LPMESSAGE* report) {
  if (!addrBook || !folder || !refused || !report) return E_INVALIDARG;
  *report = nullptr;
  char mtsId[80] = {};
  // Only a report towards the switch gets an id of its own. The counter value is used up even if a
  // later step fails.
  if (towardsSwitch) {
    ULONG counter = Parts().UlNextMtsIdCounter();
    char serviceName[257] = {};
    if (FAILED(HrGetServiceName(serviceName))) return E_FAIL;
    if (FAILED(Parts().HrBuildMtsId(Parts().GetLocalX400Domain(), serviceName, counter, mtsId))) return E_FAIL;
    // The length is taken with strlen further down, so the buffer must end in a zero.
    mtsId[sizeof mtsId - 1] = '\0';
  }

  // The sender goes in with the report's other values: a report saved
  // before it is signed would already be in the folder, where the mail
  // handler takes it half made.
  LPVOID parent = nullptr;
  if (FAILED(MAPIAllocateBuffer(1, &parent))) return E_OUTOFMEMORY;
  // Held to the end of the function, past the last use of the sender values that come from the
  // call given this block.
  zel::mapi::MapiBuffer<void> parentOwner(parent);
  LPSTR name = nullptr, type = nullptr, address = nullptr, searchKey = nullptr;
  ULONG entryIdSize = 0;
  LPENTRYID entryId = nullptr;
  HRESULT hr = Parts().HrCreateOneOffRecip(addrBook, parent, TRUE, kSystemDisplayName, kSystemAddrType, kSystemAddress,
                                           &name, &type, &address, &searchKey, &entryIdSize, &entryId);
  if (FAILED(hr)) return hr;
  // The binary sizes include the terminating zero, hence the + 1. The sixth value is filled in
  // both directions but counted only when there is an id.
  const SPropValue sender[6] = {
      StringValue(PR_SENDER_NAME, name),
      StringValue(PR_SENDER_ADDRTYPE, type),
      StringValue(PR_SENDER_EMAIL_ADDRESS, address),
      BinaryValue(PR_SENDER_SEARCH_KEY, static_cast<ULONG>(std::strlen(searchKey) + 1), searchKey),
      BinaryValue(PR_SENDER_ENTRYID, entryIdSize, entryId),
      BinaryValue(PR_MESSAGE_SUBMISSION_ID, static_cast<ULONG>(std::strlen(mtsId) + 1), mtsId),
  };
  const ULONG senderCount = towardsSwitch ? 6 : 5;

  ULONG reportCount = 0;
  LPSPropValue reportProps = nullptr;
  if (FAILED(hr = HrBuildReportProps(refused, &reportCount, &reportProps))) return hr;
  zel::mapi::MapiBuffer<SPropValue> reportOwner(reportProps);
  zel::mapi::PropArray props;
  // The array holds shallow copies. Their data belongs to reportOwner, the one-off recipient and
  // mtsId, all of which outlive the call that writes them to the message.
  if (FAILED(zel::mapi::AllocateBuffer((reportCount + senderCount) * sizeof(SPropValue), props))) return E_OUTOFMEMORY;
  std::copy_n(reportProps, reportCount, props.get());
  std::copy_n(sender, senderCount, props.get() + reportCount);

  ComPtr<IMessage> message;
  hr = HrCreateReportMessage(folder, refused, rows, reportCount + senderCount, props.get(), message.put());
  if (FAILED(hr)) return hr;
  *report = message.release();
  return S_OK;
}

// Opens the message in the first attachment. The outputs are set together, once both objects are
// open, so the caller gets either both or neither.
HRESULT HrOpenContentMessage(LPMESSAGE message, LPATTACH* attach, LPMESSAGE* content) {
  if (!message || !attach || !content) return E_INVALIDARG;
  *attach = nullptr;
  *content = nullptr;
  ComPtr<IAttach> opened;
  HRESULT hr = message->OpenAttach(0, nullptr, MAPI_MODIFY, opened.put());
  // A message without attachments is no error: S_OK with both outputs null, so callers have to
  // test content.
  if (hr == MAPI_E_NOT_FOUND) return S_OK;
  if (FAILED(hr)) return E_FAIL;
  ComPtr<IMessage> embedded;
  if (FAILED(opened->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_MODIFY | MAPI_DEFERRED_ERRORS,
                                  reinterpret_cast<LPUNKNOWN*>(embedded.put()))))
    return E_FAIL;
  *attach = opened.release();
  *content = embedded.release();
  return S_OK;
}

// Gives the embedded message if there is one, otherwise the message itself. In both cases the
// caller releases the result, as HrReportRefused does through its ComPtr.
HRESULT HrGetRefusedMessage(LPMESSAGE message, LPMESSAGE* refused) {
  ComPtr<IAttach> attach;
  ComPtr<IMessage> content;
  HRESULT hr = HrOpenContentMessage(message, attach.put(), content.put());
  if (FAILED(hr)) return hr;
  *refused = content ? content.release() : ComPtr<IMessage>::Borrow(message).release();
  return S_OK;
}

HRESULT HrReportRefused(BOOL towardsSwitch, LPADRBOOK addrBook, LPMAPIFOLDER folder, LPMESSAGE message, LPADRLIST rows,
                        LPMESSAGE* report) {
  // Set only when the caller passed no rows; then this function owns the list and frees it. Rows
  // passed in stay the caller's.
  LPADRLIST all = nullptr;
  if (rows == nullptr) {
    HRESULT hr = HrGetRecipientRows(message, &all);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IMessage> refused;
  HRESULT hr = HrGetRefusedMessage(message, refused.put());
  // No early return from here on, so the list read above is freed after a failure too.
  if (SUCCEEDED(hr)) hr = HrCreateReport(towardsSwitch, addrBook, folder, refused.get(), rows ? rows : all, report);
  if (all) FreePadrlist(all);
  return hr;
}
