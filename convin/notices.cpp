// Non-read and read notices: the notice lines, and the notice properties
// and recipients on the content message inside the notice's envelope.
#include <cstring>

#include "convin/inbound_converter.h"
#include "convin/line_reader.h"
#include "convin/parent_key.h"
#include "convin/prop_values.h"
#include "convout/format/name_tables.h"

using namespace zel::msgfile;
using zel::in::FileLine;

// The lines must come in this order: who, when and, for a non-read notice only, the two codes. The
// first failure stops the reading, and every failure is returned as E_FAIL.
HRESULT CInboundConverter::HrReadReadNotice() {
  const bool nonRead = kind_ == kKindNonReadNotice;
  // In a member function a bare kReadBy is the class's index into headerValues_, so the line name
  // of the same spelling needs its namespace. The two codes below need it for the same reason.
  HRESULT hr = HrReadValue(nonRead ? kNotReadBy : zel::msgfile::kReadBy, kReadBy);
  if (SUCCEEDED(hr)) hr = HrReadValue(kAt, kReadAt);
  if (SUCCEEDED(hr) && nonRead) hr = HrReadValue(zel::msgfile::kDiscardCode, kDiscardCode);
  if (SUCCEEDED(hr) && nonRead) hr = HrReadValue(zel::msgfile::kNonReceiptCode, kNonReceiptCode);
  return FAILED(hr) ? E_FAIL : S_OK;
}

// Fills and saves the content message of a notice, as HrSetContentProps does for ordinary mail.
// The FROM value serves three roles here: sender, represented sender and originally intended
// recipient.
HRESULT CInboundConverter::HrSetReadNoticeProps() {
  const bool nonRead = kind_ == kKindNonReadNotice;
  const char* from = headerValues_[kFrom].get();
  ULONG idSize = 0;
  zel::mapi::MapiBuffer<ENTRYID> fromId;
  if (FAILED(HrMakeOneOff(from, &idSize, fromId))) return E_FAIL;

  // DateOrNow returns no error, so neither date can stop a notice, whereas HrSetContentProps gives
  // up when HrParseDate fails.
  FILETIME submitted = zel::in::DateOrNow(headerValues_[kDate].get());
  FILETIME reported = zel::in::DateOrNow(headerValues_[kReadAt].get());
  LONG importance = 0, priority = 0;
  HRESULT hr = HrLookupImportance(headerValues_[kImportance].get(), &importance);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = HrLookupPriority(headerValues_[kPriority].get(), &priority))) return hr;
  LPSTR rawPrefix = nullptr, rawRest = nullptr;
  if (FAILED(hr = HrSplitSubject(headerValues_[kSubject].get(), &rawPrefix, &rawRest))) return hr;
  // Both parts are owned from here on, so each later return frees them.
  zel::mapi::MapiBuffer<char> prefix(rawPrefix), rest(rawRest);
  zel::mapi::MapiBuffer<BYTE> parentKey;
  ULONG keySize = 0;
  // An odd number of digits or a character that is not hex refuses the whole notice; an empty
  // value passes and gives a key of size 0.
  if (FAILED(zel::in::HrDecodeParentKey(headerValues_[kSubjectId].get(), parentKey, &keySize))) return E_FAIL;

  // A read notice adds 23 values and a non-read notice two more, which fills the list exactly.
  zel::in::PropList<25> props;
  props.String(PR_MESSAGE_CLASS, headerValues_[kMessageClass].get());
  props.String(PR_SENDER_EMAIL_ADDRESS, from);
  props.String(PR_SENDER_NAME, from);
  props.Binary(PR_SENDER_ENTRYID, idSize, fromId.get());
  props.String(PR_SENDER_ADDRTYPE, addressType_);
  props.Time(PR_CLIENT_SUBMIT_TIME, submitted);
  props.Long(PR_IMPORTANCE, importance);
  props.Long(PR_PRIORITY, priority);
  props.String(PR_SUBJECT, headerValues_[kSubject].get());
  props.Time(PR_REPORT_TIME, reported);
  props.String(PR_SUBJECT_PREFIX, prefix.get());
  props.String(PR_NORMALIZED_SUBJECT, rest.get());
  props.String(PR_ORIGINAL_SUBJECT, rest.get());
  props.Time(PR_ORIGINAL_SUBMIT_TIME, submitted);
  // Although it is called a name, this property is binary and takes the same entry ID as the next
  // one.
  props.Binary(PR_ORIGINALLY_INTENDED_RECIPIENT_NAME, idSize, fromId.get());
  props.Binary(PR_ORIGINALLY_INTENDED_RECIP_ENTRYID, idSize, fromId.get());
  props.String(PR_ORIGINALLY_INTENDED_RECIP_EMAIL_ADDRESS, from);
  props.String(PR_ORIGINALLY_INTENDED_RECIP_ADDRTYPE, addressType_);
  props.Binary(PR_PARENT_KEY, keySize, parentKey.get());
  props.String(PR_SENT_REPRESENTING_EMAIL_ADDRESS, from);
  props.String(PR_SENT_REPRESENTING_NAME, from);
  props.Binary(PR_SENT_REPRESENTING_ENTRYID, idSize, fromId.get());
  props.String(PR_SENT_REPRESENTING_ADDRTYPE, addressType_);
  if (nonRead) {
    // A code that is not a number is stored as 0 and does not fail the notice.
    props.Long(PR_DISCARD_REASON, zel::in::DecimalValue(headerValues_[kDiscardCode].get()));
    props.Long(PR_NON_RECEIPT_REASON, zel::in::DecimalValue(headerValues_[kNonReceiptCode].get()));
  }
  if (FAILED(zel::in::HrSetPropsChecked(contentMessage_.get(), props.count(), props.data()))) return E_FAIL;

  if (contentRecipients_ && FAILED(contentMessage_->ModifyRecipients(MODRECIP_ADD, contentRecipients_.get())))
    return E_FAIL;
  // The message goes first, because saving the attachment takes in only what the message has
  // already saved.
  if (FAILED(contentMessage_->SaveChanges(0))) return E_FAIL;
  if (FAILED(contentAttachment_->SaveChanges(0))) return E_FAIL;
  return S_OK;
}
