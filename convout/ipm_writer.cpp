// The IPM writer: envelope lines, header lines, body and attachment
// sections of a message that travels inside an ENVELOPE.IPM envelope.
#include <cstdio>
#include <string>

#include "convout/format/date_value.h"
#include "convout/format/header_line.h"
#include "convout/format/name_tables.h"
#include "convout/line_writer.h"
#include "convout/outbound_converter.h"
#include "convout/prop_access.h"
#include "convout/trace_lines.h"
#include "platform/mapi/file_stream.h"
#include "platform/mapi/tags.h"
#include "platform/win32/files.h"
#include "rtf/body_sync_info.h"
#include "rtf/prop_stream.h"
#include "rtf/rtf_to_text.h"

using namespace zel::msgfile;
using zel::mapi::ComPtr;
using zel::mapi::MapiBuffer;
using zel::out::BinaryText;
using zel::out::Has;
using zel::out::Long;
using zel::out::Text;
using zel::out::WriteFormatted;
using zel::out::WriteRaw;

namespace {

// Envelope properties, in the order they are read.
enum { kEnvClass, kEnvOriginator, kEnvSubmissionId, kEnvTrace, kEnvInternalTrace, kEnvCount };
// Content properties, in the order they are read.
enum { kCntClass, kCntSender, kCntSearchKey, kCntSubmitTime, kCntImportance, kCntPriority, kCntSubject, kCntRrq };

// Serves both as the most bytes CopyTo is asked for and as the mark of a body too long: a copy
// that reaches it may have been cut, so it is refused.
constexpr ULONG kBodyLimit = 0xFFFFFFFF;

// Copies exactly count bytes from the source's position into the output.
HRESULT CopyExactly(IStream* source, IStream* output, ULONGLONG count) {
  // CopyTo can succeed and still move fewer bytes when the source ends early. The line before the
  // data has already announced count bytes, so a short copy has to fail.
  ULARGE_INTEGER read{}, written{};
  if (FAILED(source->CopyTo(output, zel::mapi::Size(count), &read, &written))) return E_FAIL;
  return read.QuadPart == count && written.QuadPart == count ? S_OK : E_FAIL;
}

// The attachment line's value: name ":" size, at most 81 characters. A
// colon or line break in the name would break the line apart at the
// reader, so they become "_"; a name too long for the line is shortened.
std::string AttachmentValue(std::string name, ULONG size) {
  for (char& c : name)
    if (c == ':' || c == '\r' || c == '\n') c = '_';
  // The tail is at most 11 characters, as in ":4294967295", so at least 70 characters of a long
  // name stay and the subtraction cannot wrap. A 90-character name with size 1234 has the tail
  // ":1234" and is cut to 76. Only the name gives way, since the size tells where the end marker
  // stands.
  std::string tail = ":" + std::to_string(size);
  if (name.size() + tail.size() > kMaxAttachValue) name.resize(kMaxAttachValue - tail.size());
  return name + tail;
}

// A value that is neither there nor simply missing: its read failed.
bool Unreadable(const SPropValue& value, ULONG tag) {
  // GetProps puts PT_ERROR and an error code in place of a value it cannot give. A code other than
  // MAPI_E_NOT_FOUND means the property may well exist, and treating it as absent would lose data
  // unnoticed.
  if (value.ulPropTag == tag) return false;
  return !(PROP_TYPE(value.ulPropTag) == PT_ERROR && value.Value.err == MAPI_E_NOT_FOUND);
}

}  // namespace

// The order follows the file layout and the shared state: the envelope step loads envelopeProps_,
// from which the header step takes the message ID and the traces, and the header step opens
// contentMessage_, which the attachment step reads. The first failure ends the run, with whatever
// was written before it left in output_.
HRESULT COutboundConverter::HrWriteIpm() {
  HRESULT hr = HrWriteEnvelope();
  if (SUCCEEDED(hr)) hr = HrWriteIpmHeader();
  if (SUCCEEDED(hr)) hr = HrWriteAttachments();
  return hr;
}

// The content is an embedded message in attachment 0 of the envelope. Message and attachment are
// kept as members because later steps still read from the message; it is reset before the
// attachment it was opened from.
HRESULT COutboundConverter::HrOpenContentMessage() {
  contentMessage_.reset();
  contentAttachment_.reset();
  if (FAILED(envelope_->OpenAttach(0, nullptr, MAPI_DEFERRED_ERRORS, contentAttachment_.put()))) return E_FAIL;
  ComPtr<IUnknown> object;
  if (FAILED(
          contentAttachment_->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_DEFERRED_ERRORS, object.put())))
    return E_FAIL;
  contentMessage_.reset(static_cast<IMessage*>(object.release()));
  return S_OK;
}

HRESULT COutboundConverter::HrWriteEnvelope() {
  // The tags stand in the order of the kEnv constants, which index the result; a tag added or
  // moved here needs the same change there.
  auto tags = zel::out::MakeTags(PR_MESSAGE_CLASS, PR_GATEWAY_ORIGINATOR_ADDRESS, PR_MESSAGE_SUBMISSION_ID,
                                 PR_GATEWAY_TRACE_INFO, PR_GATEWAY_INTERNAL_TRACE_INFO);
  HRESULT hr = zel::out::HrGetPropsChecked(envelope_, tags.get(), envelopeProps_);
  if (FAILED(hr) && hr != ZEL_E_NOT_FOUND) return hr;  // missing ones are written empty
  const SPropValue* env = envelopeProps_.get();

  if (FAILED(HrWriteHeaderLine(kTnefAttach, tnefFlag_ ? kTnefName : "", output_))) return E_FAIL;
  if (FAILED(HrWriteHeaderLine(kMailFrom, Text(env[kEnvOriginator], PR_GATEWAY_ORIGINATOR_ADDRESS), output_)))
    return E_FAIL;

  auto columns = zel::out::MakeTags(PR_EMAIL_ADDRESS, PR_RECIPIENT_TYPE);
  zel::mapi::RowSet rows;
  if (FAILED(zel::out::HrQueryRecipients(envelope_, columns.get(), rows))) return E_FAIL;
  ULONG to = 0;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* row = rows->aRow[i].lpProps;
    // -1 matches no recipient type, so a row without one is passed over. CC and BCC rows get no
    // line here either.
    if (Long(row[1], PR_RECIPIENT_TYPE, -1) != static_cast<LONG>(MAPI_TO)) continue;
    if (FAILED(HrWriteHeaderLine(kRcptTo, Text(row[0], PR_EMAIL_ADDRESS), output_))) return E_FAIL;
    ++to;
  }
  // At least one RCPT TO line is required. By now the two lines above are already in output_.
  if (to == 0) return E_FAIL;
  return WriteRaw(output_, kData);
}

HRESULT COutboundConverter::HrWriteIpmHeader() {
  if (FAILED(HrOpenContentMessage())) return E_FAIL;
  // Tag order and the kCnt constants must agree, as with the envelope.
  auto tags = zel::out::MakeTags(PR_MESSAGE_CLASS, PR_SENDER_EMAIL_ADDRESS, PR_SEARCH_KEY, PR_CLIENT_SUBMIT_TIME,
                                 PR_IMPORTANCE, PR_PRIORITY, PR_SUBJECT, PR_READ_RECEIPT_REQUESTED);
  HRESULT hr = zel::out::HrGetPropsChecked(contentMessage_.get(), tags.get(), contentProps_);
  if (FAILED(hr) && hr != ZEL_E_NOT_FOUND) return hr;
  const SPropValue* env = envelopeProps_.get();
  const SPropValue* cnt = contentProps_.get();

  // Without a priority, the importance stands in: Low, Normal, High give
  // Non-Urgent, Normal, Urgent.
  LONG importance = Long(cnt[kCntImportance], PR_IMPORTANCE, IMPORTANCE_NORMAL);
  // Importances run from 0 to 2 and priorities from -1 to 1, hence the difference of one. With
  // neither property set, importance is 1 and priority 0, both "Normal".
  LONG priority = Has(cnt[kCntPriority], PR_PRIORITY) ? cnt[kCntPriority].Value.l : importance - 1;

  LPSTR text = nullptr;
  if (FAILED(HrWriteHeaderLine(kMessageClass, Text(cnt[kCntClass], PR_MESSAGE_CLASS), output_))) return E_FAIL;
  hr = HrFormatDate(zel::out::Time(cnt[kCntSubmitTime], PR_CLIENT_SUBMIT_TIME), &text);
  if (FAILED(hr = WriteFormatted(kDate, text, hr, output_))) return hr;
  std::string messageId = BinaryText(env[kEnvSubmissionId], PR_MESSAGE_SUBMISSION_ID);
  if (FAILED(HrWriteHeaderLine(kMessageId, messageId.c_str(), output_))) return E_FAIL;
  if (FAILED(hr = zel::out::HrWriteTraceGroups(env[kEnvTrace], env[kEnvInternalTrace], output_))) return hr;
  if (FAILED(HrWriteHeaderLine(kFrom, Text(cnt[kCntSender], PR_SENDER_EMAIL_ADDRESS), output_))) return E_FAIL;

  auto columns = zel::out::MakeTags(PR_EMAIL_ADDRESS, PR_RECIPIENT_TYPE);
  zel::mapi::RowSet rows;
  if (FAILED(zel::out::HrQueryRecipients(contentMessage_.get(), columns.get(), rows))) return E_FAIL;
  // One pass per type groups the lines as TO, CC, BCC whatever the row order, and keeps the row
  // order within a type. A row of another type, or with none, gives no line.
  const std::pair<ULONG, const char*> passes[] = {{MAPI_TO, kTo}, {MAPI_CC, kCc}, {MAPI_BCC, kBcc}};
  for (const auto& [type, name] : passes) {
    for (ULONG i = 0; i < rows->cRows; ++i) {
      const SPropValue* row = rows->aRow[i].lpProps;
      if (Long(row[1], PR_RECIPIENT_TYPE, -1) != static_cast<LONG>(type)) continue;
      if (FAILED(HrWriteHeaderLine(name, Text(row[0], PR_EMAIL_ADDRESS), output_))) return E_FAIL;
    }
  }
  if (FAILED(WriteRaw(output_, kCrLf))) return E_FAIL;

  if (FAILED(HrWriteHeaderLine(kSubject, Text(cnt[kCntSubject], PR_SUBJECT), output_))) return E_FAIL;
  hr = HrPriorityName(priority, &text);
  if (FAILED(hr = WriteFormatted(kPriority, text, hr, output_))) return hr;
  hr = HrImportanceName(importance, &text);
  if (FAILED(hr = WriteFormatted(kImportance, text, hr, output_))) return hr;
  bool receipt = Has(cnt[kCntRrq], PR_READ_RECEIPT_REQUESTED) && cnt[kCntRrq].Value.b == 1;
  if (FAILED(HrWriteHeaderLine(kRrq, receipt ? kYes : kNo, output_))) return E_FAIL;

  // The body is staged in a temporary file first: its size must precede it.
  ComPtr<IStream> temporary;
  char directory[MAX_PATH + 1] = ".\\";  // the service's current directory; receives the file's name
  // STGM_DELETEONRELEASE removes the file when the stream is released, so the returns below need
  // no cleanup of their own.
  if (FAILED(OpenStreamOnFile(
          MAPIAllocateBuffer, MAPIFreeBuffer,
          SOF_UNIQUEFILENAME | STGM_DELETEONRELEASE | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, directory,
          "CNV", temporary.put())))
    return E_FAIL;
  ULONG size = 0;
  hr = HrWriteBodyText(contentMessage_.get(), temporary.get(), 0, &size);
  if (FAILED(hr)) return hr;
  char count[16];
  std::snprintf(count, sizeof count, "%ld", static_cast<long>(size));
  if (FAILED(HrWriteHeaderLine(kBeginBody, count, output_))) return E_FAIL;
  // Writing left the position at the end of the temporary file; without the seek the copy would
  // find no bytes and fail. An empty body skips both steps and still gets its begin line with 0
  // and its end marker.
  if (size > 0) {
    if (FAILED(temporary->Seek(zel::mapi::Offset(0), STREAM_SEEK_SET, nullptr))) return E_FAIL;
    if (FAILED(CopyExactly(temporary.get(), output_, size))) return E_FAIL;
  }
  return WriteRaw(output_, kEndBody);
}

// RTF is the first choice and plain text the fallback; a message with neither succeeds with a
// count of 0. Only MAPI_E_NOT_FOUND leads on to the next choice, so a body that exists but cannot
// be opened is reported and not mistaken for an empty one.
HRESULT HrWriteBodyText(IMessage* content, IStream* temporary, ULONG codePage, ULONG* count) {
  *count = 0;
  ComPtr<IUnknown> property;
  HRESULT hr = content->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, MAPI_DEFERRED_ERRORS, property.put());
  ComPtr<IStream> text;
  BodySyncInfo info{};  // filled by the reader while the text is copied
  if (hr == MAPI_E_NOT_FOUND) {
    // No RTF: a body held only as plain text is written as it stands
    // rather than dropped.
    hr = content->OpenProperty(PR_BODY, &IID_IStream, 0, MAPI_DEFERRED_ERRORS, property.put());
    if (hr == MAPI_E_NOT_FOUND) return S_OK;
    if (FAILED(hr)) return hr;
    text.reset(static_cast<IStream*>(property.release()));
  } else if (FAILED(hr)) {
    return hr;
  } else {
    ComPtr<IStream> rtf(static_cast<IStream*>(property.release()));
    hr = HrOpenRtfToTextReader(rtf.get(), text.put(), &info, codePage, 0, nullptr);
    if (FAILED(hr)) return hr;
  }
  ULARGE_INTEGER read{}, written{};
  // With RTF the text comes out of the reader during this copy, so a failure here can stem from
  // the source as well as from the temporary file.
  hr = text->CopyTo(temporary, zel::mapi::Size(kBodyLimit), &read, &written);
  if (FAILED(hr)) return hr;
  if (written.QuadPart >= kBodyLimit) return E_NOTIMPL;
  *count = static_cast<ULONG>(written.QuadPart);
  return S_OK;
}

// Needs contentMessage_ as HrWriteIpmHeader left it. Unlike the body, attachments are copied
// without a temporary file, because Stat gives the size before the data is read.
HRESULT COutboundConverter::HrWriteAttachments() {
  ComPtr<IMAPITable> table;
  if (FAILED(contentMessage_->GetAttachmentTable(MAPI_DEFERRED_ERRORS, table.put()))) return E_FAIL;
  auto columns = zel::out::MakeTags(PR_ATTACH_NUM);
  zel::mapi::RowSet rows;
  if (FAILED(zel::out::HrQueryAllRowsChecked(table.get(), columns.get(), rows))) return E_FAIL;

  auto tags = zel::out::MakeTags(PR_ATTACH_METHOD, PR_ATTACH_LONG_FILENAME, PR_ATTACH_FILENAME);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue& number = rows->aRow[i].lpProps[0];
    if (!Has(number, PR_ATTACH_NUM)) return E_FAIL;
    ComPtr<IAttach> attachment;
    if (FAILED(contentMessage_->OpenAttach(number.Value.ul, &IID_IAttachment, MAPI_DEFERRED_ERRORS, attachment.put())))
      return E_FAIL;
    MapiBuffer<SPropValue> props;
    HRESULT hr = zel::out::HrGetPropsChecked(attachment.get(), tags.get(), props);
    // A missing property is let through because a name or the method may be absent; the checks
    // below settle each case.
    if (FAILED(hr) && hr != ZEL_E_NOT_FOUND) return E_FAIL;
    const SPropValue& method = props.get()[0];
    const SPropValue& longName = props.get()[1];
    const SPropValue& shortName = props.get()[2];
    if (Unreadable(method, PR_ATTACH_METHOD) || Unreadable(longName, PR_ATTACH_LONG_FILENAME) ||
        Unreadable(shortName, PR_ATTACH_FILENAME))
      return E_FAIL;
    // An attachment by value without a long file name goes by its short
    // one; with neither it has no name to travel under and is passed over.
    const SPropValue* name = Has(longName, PR_ATTACH_LONG_FILENAME) ? &longName
                             : Has(shortName, PR_ATTACH_FILENAME)   ? &shortName
                                                                    : nullptr;
    if (name == nullptr) continue;
    // Embedded messages, references and attachments without a method get no section; the bytes
    // copied below are those of an attachment by value.
    if (Long(method, PR_ATTACH_METHOD, NO_ATTACHMENT) != static_cast<LONG>(ATTACH_BY_VALUE)) continue;

    ComPtr<IStream> data;
    if (FAILED(HrOpenPropStream(attachment.get(), PR_ATTACH_DATA_BIN, MAPI_DEFERRED_ERRORS, data.put()))) return E_FAIL;
    STATSTG stat{};
    // STATFLAG_NONAME leaves out the stream's name, which would otherwise be allocated and have to
    // be freed.
    if (FAILED(data->Stat(&stat, STATFLAG_NONAME))) return E_FAIL;
    if (stat.cbSize.QuadPart > 0xFFFFFFFFULL) return E_NOTIMPL;
    const char* fileName = name->Value.lpszA != nullptr ? name->Value.lpszA : "";
    // A name that is present but empty fails the whole message, while an absent one only skips the
    // attachment.
    if (*fileName == '\0') return E_FAIL;
    ULONG size = static_cast<ULONG>(stat.cbSize.QuadPart);
    std::string value = AttachmentValue(fileName, size);
    if (FAILED(HrWriteHeaderLine(kBeginAttach, value.c_str(), output_))) return E_FAIL;
    // An attachment of size 0 has its end marker directly after the begin line.
    if (size > 0 && FAILED(CopyExactly(data.get(), output_, size))) return E_FAIL;
    if (FAILED(WriteRaw(output_, kEndAttach))) return E_FAIL;
  }
  return S_OK;
}
