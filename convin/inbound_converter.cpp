// Bind, reset and the run order of one conversion, for every kind; the
// bookkeeping that takes a failed run's writes off the envelope again.
#include "convin/inbound_converter.h"

#include <cstring>

#include "convin/line_reader.h"
#include "convin/parent_key.h"
#include "convin/prop_values.h"
#include "convout/format/date_value.h"
#include "convout/format/name_tables.h"

using namespace zel::msgfile;

// Keeps plain pointers without taking references, so the caller must keep all of them alive until
// HrConvert returns. Null pointers are not refused here, but then IsBound stays false and
// HrConvert answers E_FAIL.
HRESULT CInboundConverter::HrBind(LPWSTR messageClass, ULONG tnefFlag, LPSTR addressType, IAddrBook* addressBook,
                                  IMessage* envelope, IStream* input) {
  if (IsBound()) return ZEL_E_BUSY;
  messageClass_ = messageClass;
  tnefFlag_ = tnefFlag;
  addressType_ = addressType;
  addressBook_ = addressBook;
  envelope_ = envelope;
  input_ = input;
  return S_OK;
}

// The parsed values are thrown away; only whether they parse matters. It must follow HrReadHeader,
// which fills the slots and sets kind_, and it comes before the first write to the envelope.
HRESULT CInboundConverter::HrCheckHeaderValues() const {
  LONG value = 0;
  HRESULT hr = HrLookupImportance(headerValues_[kImportance].get(), &value);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = HrLookupPriority(headerValues_[kPriority].get(), &value))) return hr;
  const size_t classLength = std::strlen(headerValues_[kMessageClass].get());
  switch (kind_) {
    case kKindIpm: {
      FILETIME time;
      if (FAILED(hr = HrParseDate(headerValues_[kDate].get(), &time))) return hr;
      // "ENVELOPE." takes 9 characters, so 152 more and the NUL fill the 162-byte buffer exactly.
      return classLength <= kMaxEnvelopedClass ? S_OK : E_FAIL;
    }
    case kKindNonReadNotice:
    case kKindReadNotice:
      if (classLength > kMaxEnvelopedClass) return E_FAIL;
      return zel::in::CheckParentKeyDigits(headerValues_[kSubjectId].get()) ? S_OK : E_FAIL;
    // Reports pass here with only importance and priority checked; neither their date nor the
    // length of their class is looked at.
    case kKindNdr:
    case kKindDr:
      return S_OK;
    default:
      return E_FAIL;
  }
}

// The body, the attachments and the TNEF section are read from one stream in file order, so these
// steps cannot be swapped. The first failure skips the rest.
HRESULT CInboundConverter::HrConvertIpm() {
  HRESULT hr = HrCreateContentMessage();
  if (SUCCEEDED(hr)) hr = HrReadBody();
  if (SUCCEEDED(hr)) hr = HrReadAttachments();
  if (SUCCEEDED(hr)) (void)HrExtractTnef();  // a TNEF section that is not there or unreadable is no failure
  if (SUCCEEDED(hr)) hr = HrSetContentProps();
  if (SUCCEEDED(hr)) hr = HrSetEnvelopeProps();
  return hr;
}

HRESULT CInboundConverter::HrConvertNotice() {
  // The notice lines follow the header in the file, so they are read before a content message is
  // created; a bad notice fails without one.
  HRESULT hr = HrReadReadNotice();
  if (SUCCEEDED(hr)) hr = HrCreateContentMessage();
  if (SUCCEEDED(hr) && tnefFlag_) hr = HrExtractTnefRtf();
  if (SUCCEEDED(hr)) hr = HrSetEnvelopeProps();
  // With or without TNEF the notice gets its properties and is saved, so
  // that no notice is lost while the conversion reports success.
  if (SUCCEEDED(hr)) hr = HrSetReadNoticeProps();
  return hr;
}

HRESULT CInboundConverter::HrConvertReport() {
  ULONG count = 0;
  HRESULT hr = HrReadReportRecipients(&count);
  // A report that names no recipient says nothing about any delivery and is refused.
  if (SUCCEEDED(hr) && count == 0) hr = E_FAIL;
  // A report has no content message for the RTF of a TNEF section: the
  // section is passed over rather than decoded into nothing.
  if (SUCCEEDED(hr)) hr = HrSetReportProps();
  return hr;
}

// Every path ends in Reset, so the context can be bound again after success and failure alike; an
// unbound context gets E_FAIL and is reset too.
HRESULT CInboundConverter::HrConvert() {
  HRESULT hr = E_FAIL;
  if (IsBound()) {
    hr = HrReadHeader();
    if (SUCCEEDED(hr)) hr = HrCheckHeaderValues();
    if (SUCCEEDED(hr)) {
      switch (kind_) {
        case kKindIpm:
          hr = HrConvertIpm();
          break;
        case kKindNonReadNotice:
        case kKindReadNotice:
          hr = HrConvertNotice();
          break;
        case kKindNdr:
        case kKindDr:
          hr = HrConvertReport();
          break;
        default:
          hr = E_FAIL;
          break;
      }
    }
    // The envelope is saved only after all steps succeeded, and stays open for writing to the
    // caller. A failed save counts as a failed conversion, so the next line undoes the writes then
    // as well.
    if (SUCCEEDED(hr) && FAILED(envelope_->SaveChanges(KEEP_OPEN_READWRITE))) hr = E_FAIL;
    if (FAILED(hr)) UndoEnvelope();
  }
  // Must come after UndoEnvelope, since it clears the envelope pointer and the records the undo
  // works from.
  Reset();
  return hr;
}

HRESULT CInboundConverter::HrSetEnvelopeValues(ULONG count, LPSPropValue props) {
  // Tags are recorded before the call, so properties set by a call that fails part-way are taken
  // back too. A tag set twice is listed twice.
  for (ULONG i = 0; i < count; ++i) envelopeTagsSet_.push_back(props[i].ulPropTag);
  return zel::in::HrSetPropsChecked(envelope_, count, props);
}

HRESULT CInboundConverter::HrSetEnvelopeRecipients(ULONG flags, LPADRLIST list) {
  // Set before the call for the same reason: a failed change may have altered the table already.
  envelopeRecipientsSet_ = true;
  return FAILED(envelope_->ModifyRecipients(flags, list)) ? E_FAIL : S_OK;
}

void CInboundConverter::UndoEnvelope() {
  if (envelope_ == nullptr) return;
  // The content message lives in the attachment: both go before the
  // attachment is taken off the envelope.
  contentMessage_.reset();
  contentAttachment_.reset();
  // The flag decides and not the number, because 0 is both the cleared state and a possible
  // attachment number.
  if (contentAttachCreated_) (void)envelope_->DeleteAttach(contentAttachNum_, 0, nullptr, 0);
  if (!envelopeTagsSet_.empty()) {
    zel::mapi::MapiBuffer<SPropTagArray> tags;
    if (SUCCEEDED(zel::mapi::AllocateBuffer(CbNewSPropTagArray(static_cast<ULONG>(envelopeTagsSet_.size())), tags))) {
      tags->cValues = static_cast<ULONG>(envelopeTagsSet_.size());
      for (size_t i = 0; i < envelopeTagsSet_.size(); ++i) tags->aulPropTag[i] = envelopeTagsSet_[i];
      LPSPropProblemArray problems = nullptr;
      (void)envelope_->DeleteProps(tags.get(), &problems);
      // Takes ownership of the problem list so that it is freed; the problems themselves are
      // ignored, as a recorded tag may never have reached the envelope.
      zel::mapi::MapiBuffer<SPropProblemArray> owned(problems);
    }
  }
  // With flags 0 ModifyRecipients replaces the whole table, so an empty list removes every
  // recipient.
  if (envelopeRecipientsSet_) {
    ADRLIST none{};
    (void)envelope_->ModifyRecipients(0, &none);
  }
}

// Leaves all slots null, so headerValue returns null until the next header is read.
void CInboundConverter::FreeHeaderValues() {
  for (auto& value : headerValues_) value.reset();
}

// Can be called repeatedly, as happens when the destructor follows HrConvert. Borrowed pointers
// are only forgotten, while owned objects and buffers are released. A new member that holds state
// of a run must be cleared here, or it would reach the next conversion.
void CInboundConverter::Reset() {
  messageClass_ = nullptr;
  envelope_ = nullptr;
  input_ = nullptr;
  tnefFlag_ = 0;
  rawRtfFlag_ = 0;
  addressType_ = nullptr;
  addressBook_ = nullptr;
  kind_ = kKindUnknown;
  headerEnd_ = 0;
  // The message goes before the attachment it lives in, as in UndoEnvelope.
  contentMessage_.reset();
  contentAttachment_.reset();
  FreeHeaderValues();
  envelopeRecipients_.reset();
  contentRecipients_.reset();
  reportRecipients_.reset();
  traceInfo_.reset();
  internalTraceInfo_.reset();
  traceCount_ = 0;
  internalTraceCount_ = 0;
  contentAttachCreated_ = false;
  contentAttachNum_ = 0;
  envelopeTagsSet_.clear();
  envelopeRecipientsSet_ = false;
}
