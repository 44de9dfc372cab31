// IPM content: the content message embedded in the envelope, its body, its
// properties and recipients; the envelope's properties, recipients and
// header text, which notices share.
#include <cstdio>
#include <cstring>
#include <string>

#include "convin/inbound_converter.h"
#include "convin/library_calls.h"
#include "convin/line_reader.h"
#include "convin/prop_values.h"
#include "convout/format/date_value.h"
#include "convout/format/name_tables.h"
#include "platform/win32/time.h"

using namespace zel::msgfile;
using zel::in::FileLine;
using zel::mapi::ComPtr;

namespace {

// Deferred errors let an open succeed and report its failure at a later call, so the results of
// the writes and commits that follow have to be checked too.
constexpr ULONG kCreateModifyDeferred = MAPI_CREATE | MAPI_MODIFY | MAPI_DEFERRED_ERRORS;  // 0xB
constexpr ULONG kCreateWrite = STGM_CREATE | STGM_WRITE;                                   // 0x1001
// CopyTo stops at the end of its source, so this ceiling just means "all of it"; the length of
// generated RTF is not known beforehand.
constexpr ULONG kRtfCopyLimit = 0x7FFFFFFF;
constexpr char kEnvelopePrefix[] = "ENVELOPE.";
// The prefix takes 9 characters and the NUL one, which leaves 152 for the message class. Raising
// kMaxEnvelopedClass above that would let snprintf cut the name silently.
constexpr size_t kEnvelopeClassBuffer = 162;

HRESULT OpenWriteStream(IMessage* message, ULONG tag, ComPtr<IStream>& stream) {
  return message->OpenProperty(tag, &IID_IStream, kCreateWrite, kCreateModifyDeferred,
                               reinterpret_cast<LPUNKNOWN*>(stream.put()));
}

}  // namespace

// Must succeed before HrReadBody or HrSetContentProps runs, since both write into contentMessage_.
// Nothing is saved here; HrSetContentProps does that once the content is filled.
HRESULT CInboundConverter::HrCreateContentMessage() {
  ULONG number = 0;
  ComPtr<IAttach> attach;
  if (FAILED(envelope_->CreateAttach(nullptr, MAPI_DEFERRED_ERRORS, &number, attach.put()))) return E_FAIL;
  // The attachment, its number and the created flag are recorded as soon as it exists, so they
  // hold even when a later step here fails.
  contentAttachment_ = attach;
  contentAttachCreated_ = true;
  contentAttachNum_ = number;
  // The method marks the attachment's data as an embedded message, and position -1 means it has no
  // place in the rendered text. With tnefFlag_ set, neither is written here.
  if (!tnefFlag_) {
    zel::in::PropList<2> props;
    props.Long(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG);
    props.Long(PR_RENDERING_POSITION, -1);
    if (FAILED(zel::in::HrSetPropsChecked(attach.get(), props.count(), props.data()))) return E_FAIL;
  }
  if (FAILED(attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, kCreateModifyDeferred,
                                  reinterpret_cast<LPUNKNOWN*>(contentMessage_.put()))))
    return E_FAIL;
  return S_OK;
}

// Reads a size line, exactly that many bytes, then the end marker. A size of 0, or a value that is
// no number and so reads as 0, stores no body property but still needs the marker.
HRESULT CInboundConverter::HrReadBody() {
  FileLine line;
  HRESULT hr = zel::in::HrReadNamedLine(input_, kBeginBody, line);
  if (FAILED(hr)) return hr;
  LONG size = zel::in::DecimalValue(line.value.get());
  // This must come before the casts to ULONG below: -1 would turn into a length of 4294967295.
  if (size < 0) return E_FAIL;
  if (size > 0) {
    if (tnefFlag_) {
      // Beside a TNEF section the body is the plain text as it stands.
      ComPtr<IStream> body;
      if (FAILED(OpenWriteStream(contentMessage_.get(), PR_BODY, body))) return E_FAIL;
      if (FAILED(zel::in::HrCopyExactly(input_, body.get(), static_cast<ULONG>(size)))) return E_FAIL;
      if (FAILED(body->Commit(0))) return E_FAIL;
    } else {
      hr = HrStoreBodyAsRtf(static_cast<ULONG>(size), input_, 0, contentMessage_.get(), rawRtfFlag_);
      if (FAILED(hr)) return hr;
    }
  }
  // The marker also checks the size: if the line promised too few or too many bytes, the stream
  // does not stand at kEndBody now and the file is refused.
  return FAILED(zel::in::HrExpectBytes(input_, kEndBody)) ? E_FAIL : S_OK;
}

// Runs the text through a chain of streams: memory copy, RTF reader, compressor, property. A
// nonzero rawFlag leaves out the RTF reader, so the bytes are compressed as they are and codePage
// is unused.
HRESULT CInboundConverter::HrStoreBodyAsRtf(ULONG size, IStream* input, ULONG codePage, IMessage* content,
                                            ULONG rawFlag) {
  ComPtr<IStream> bytes;
  // The copy bounds the body: a reader set directly on input could run past size bytes into the
  // rest of the file. TRUE makes the stream free its memory on the last release.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, bytes.put());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = zel::in::HrCopyExactly(input, bytes.get(), size))) return hr;
  if (FAILED(hr = bytes->Commit(0))) return hr;
  // Copying left the position at the end; without this rewind the next reader would find no text.
  if (FAILED(hr = bytes->Seek(zel::mapi::Offset(0), STREAM_SEEK_SET, nullptr))) return hr;

  ComPtr<IStream> rtf;
  if (rawFlag) {
    rtf = bytes;
  } else if (FAILED(hr = zel::in::HrOpenTextToRtf(bytes.get(), codePage, rtf))) {
    return hr;
  }
  ComPtr<IStream> property, compressed;
  if (FAILED(hr = OpenWriteStream(content, PR_RTF_COMPRESSED, property))) return hr;
  if (FAILED(hr = zel::in::HrOpenRtfCompressor(property.get(), compressed))) return hr;
  if (FAILED(hr = rtf->CopyTo(compressed.get(), zel::mapi::Size(kRtfCopyLimit), nullptr, nullptr))) return hr;
  // The compressor writes into property, so it is committed first; whatever it still has to put
  // out must arrive before property's own commit.
  if (FAILED(hr = compressed->Commit(0))) return hr;
  return property->Commit(0);
}

// Fills, then saves, the content message, so the body must already be stored. The one FROM value
// and its one-off entry ID serve as both the sender and the represented sender.
HRESULT CInboundConverter::HrSetContentProps() {
  const char* from = headerValues_[kFrom].get();
  ULONG idSize = 0;
  zel::mapi::MapiBuffer<ENTRYID> fromId;
  if (FAILED(HrMakeOneOff(from, &idSize, fromId))) return E_FAIL;

  FILETIME submitted{};
  LONG importance = 0, priority = 0;
  // A date, importance or priority that cannot be converted ends the method here, before any
  // property is set on the message.
  HRESULT hr = HrParseDate(headerValues_[kDate].get(), &submitted);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = HrLookupImportance(headerValues_[kImportance].get(), &importance))) return hr;
  if (FAILED(hr = HrLookupPriority(headerValues_[kPriority].get(), &priority))) return hr;

  // Sized for exactly the 14 values added below; another property needs a larger list.
  zel::in::PropList<14> props;
  props.String(PR_MESSAGE_CLASS, headerValues_[kMessageClass].get());
  props.String(PR_SENDER_EMAIL_ADDRESS, from);
  props.String(PR_SENDER_NAME, from);
  props.Binary(PR_SENDER_ENTRYID, idSize, fromId.get());
  props.String(PR_SENDER_ADDRTYPE, addressType_);
  props.Time(PR_CLIENT_SUBMIT_TIME, submitted);
  props.Long(PR_IMPORTANCE, importance);
  props.Long(PR_PRIORITY, priority);
  props.String(PR_SUBJECT, headerValues_[kSubject].get());
  props.String(PR_SENT_REPRESENTING_EMAIL_ADDRESS, from);
  props.String(PR_SENT_REPRESENTING_NAME, from);
  props.Binary(PR_SENT_REPRESENTING_ENTRYID, idSize, fromId.get());
  props.String(PR_SENT_REPRESENTING_ADDRTYPE, addressType_);
  props.Bool(PR_READ_RECEIPT_REQUESTED, std::strcmp(headerValues_[kRrq].get(), kYes) == 0);
  if (FAILED(zel::in::HrSetPropsChecked(contentMessage_.get(), props.count(), props.data()))) return E_FAIL;

  // A file without TO, CC or BCC lines gives a content message without
  // recipients: there is nothing to add.
  if (contentRecipients_ && FAILED(contentMessage_->ModifyRecipients(MODRECIP_ADD, contentRecipients_.get())))
    return E_FAIL;
  // The order runs from the inside out: the message is saved into its attachment, then the
  // attachment into the envelope. Saved the other way round, the attachment would miss the
  // message's changes.
  if (FAILED(contentMessage_->SaveChanges(MAPI_DEFERRED_ERRORS))) return E_FAIL;
  if (FAILED(contentAttachment_->SaveChanges(0))) return E_FAIL;
  return S_OK;
}

// Stores the first headerEnd_ bytes of the file unchanged. This moves the shared input_ and leaves
// it at headerEnd_, so a caller with more to read must seek back to its own place.
HRESULT CInboundConverter::HrCopyHeaderText() {
  // The tag is listed before the property is opened, so it is on record even if the copy fails
  // halfway.
  envelopeTagsSet_.push_back(PR_TRANSPORT_MESSAGE_HEADERS);
  ComPtr<IStream> headers;
  if (FAILED(zel::in::HrOpenPropertyStream(envelope_, PR_TRANSPORT_MESSAGE_HEADERS, kCreateModifyDeferred, headers)))
    return E_FAIL;
  if (FAILED(input_->Seek(zel::mapi::Offset(0), STREAM_SEEK_SET, nullptr))) return E_FAIL;
  if (FAILED(zel::in::HrCopyExactly(input_, headers.get(), headerEnd_))) return E_FAIL;
  return FAILED(headers->Commit(0)) ? E_FAIL : S_OK;
}

HRESULT CInboundConverter::HrSetEnvelopeProps() {
  const char* messageClass = headerValues_[kMessageClass].get();
  // A class that is too long is refused, not shortened, because a cut name would be a different
  // class. "IPM.Note" becomes "ENVELOPE.IPM.Note".
  if (std::strlen(messageClass) > kMaxEnvelopedClass) return E_FAIL;
  char envelopeClass[kEnvelopeClassBuffer];
  std::snprintf(envelopeClass, sizeof envelopeClass, "%s%s", kEnvelopePrefix, messageClass);

  // The envelope's originator comes from the kMailFrom value, while the content's sender comes
  // from kFrom; the two may differ.
  const char* mailFrom = headerValues_[kMailFrom].get();
  ULONG idSize = 0;
  zel::mapi::MapiBuffer<ENTRYID> originatorId;
  if (FAILED(HrMakeOneOff(mailFrom, &idSize, originatorId))) return E_FAIL;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);

  // Nine values are always added, kind_ adds at most one more and the two trace blocks one each,
  // which makes 12 at most.
  zel::in::PropList<12> props;
  props.String(PR_MESSAGE_CLASS, envelopeClass);
  props.String(PR_GATEWAY_ORIGINATOR_ADDRESS, mailFrom);
  props.String(PR_GATEWAY_ORIGINATOR_NAME, mailFrom);
  props.Binary(PR_GATEWAY_ORIGINATOR_ENTRYID, idSize, originatorId.get());
  props.String(PR_GATEWAY_ORIGINATOR_ADDRTYPE, addressType_);
  props.TextWithNul(PR_MESSAGE_SUBMISSION_ID, headerValues_[kMessageId].get());
  props.String(PR_SUBJECT, headerValues_[kSubject].get());
  props.Bool(PR_DELETE_AFTER_SUBMIT, true);
  props.Time(PR_GATEWAY_ARRIVAL_TIME, now);
  if (kind_ == kKindIpm) props.Bool(PR_ORIGINATOR_DELIVERY_REPORT_REQUESTED, false);
  if (kind_ == kKindNonReadNotice) props.Bool(PR_NON_RECEIPT_NOTIFICATION_REQUESTED, true);
  if (kind_ == kKindReadNotice) props.Bool(PR_READ_RECEIPT_REQUESTED, true);
  // The size is worked out from the count and must match the block the trace builder made: 2
  // entries give 2 * 108 + 4 = 220 bytes. With no entries the property is left out.
  if (traceCount_ != 0)
    props.Binary(PR_GATEWAY_TRACE_INFO, traceCount_ * zel::in::kTraceEntrySize + 4, traceInfo_.get());
  // The same sum with the larger internal entry: 2 entries give 2 * 180 + 4 = 364 bytes.
  if (internalTraceCount_ != 0)
    props.Binary(PR_GATEWAY_INTERNAL_TRACE_INFO, internalTraceCount_ * zel::in::kInternalTraceEntrySize + 4,
                 internalTraceInfo_.get());

  if (FAILED(HrCopyHeaderText())) return E_FAIL;
  if (FAILED(HrSetEnvelopeValues(props.count(), props.data()))) return E_FAIL;
  return HrSetEnvelopeRecipients(MODRECIP_ADD, envelopeRecipients_.get());
}
