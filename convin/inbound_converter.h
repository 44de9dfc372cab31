// CInboundConverter: zel_in's per-thread converter context.
//
// One context per calling thread (see convout/entry/entry_layer.h). A
// conversion binds it to the service's file stream, new envelope message,
// address book and gateway address type, then HrConvert runs the readers:
//   header_reader.cpp  envelope and header lines, message kind
//   recipients.cpp     RCPT TO / TO / CC / BCC runs into address lists
//   trace.cpp          external and internal trace groups
//   ipm_content.cpp    content message, body, content and envelope props
//   attachments.cpp    attachment sections
//   tnef_section.cpp   TNEF sections of IPM files, reports and notices
//   reports.cpp        report groups and report properties
//   notices.cpp        notice lines and notice properties
// Every failure ends the conversion with its result; whatever the run had
// already put on the envelope is taken off again, so that a refused file
// leaves the envelope as the service made it. Reset frees what the context
// owns and forgets what it borrowed, on every path.
#pragma once

#include <string>
#include <string_view>

#include <array>
#include <vector>

#include "convout/format/message_file.h"
#include "convout/format/trace_address.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/unknown.h"
#include "platform/mapi/util.h"

class CInboundConverter {
 public:
  // The fourteen header values the reader keeps, each in its own buffer.
  enum HeaderValue : unsigned {
    kMailFrom,
    kMessageClass,
    kDate,
    kMessageId,
    kSubjectId,
    kFrom,
    kSubject,
    kPriority,
    kImportance,
    kReadBy,
    kReadAt,
    kDiscardCode,
    kNonReceiptCode,
    kRrq,
    kHeaderValueCount
  };

  // X-Message-Class of IPM files and notices fits the 162-byte envelope
  // class buffer after "ENVELOPE." (and a NUL).
  static constexpr size_t kMaxEnvelopedClass = 152;
  // Characters of the class the message kind is decided from.
  static constexpr size_t kKindClassChars = 80;
  // Hexadecimal digits of a notice's X-Message-Subject-ID (40 bytes).
  static constexpr size_t kMaxParentKeyDigits = 80;
  // Lines the IPM TNEF search looks at after the attachments.
  static constexpr unsigned kTnefSearchLines = 10001;

  CInboundConverter() = default;
  CInboundConverter(const CInboundConverter&) = delete;
  CInboundConverter& operator=(const CInboundConverter&) = delete;
  ~CInboundConverter() { Reset(); }

  // Stores the six values. A context that is still bound answers
  // ZEL_E_BUSY and is left alone. The kind is set later, from the file.
  HRESULT HrBind(LPWSTR messageClass, ULONG tnefFlag, LPSTR addressType, IAddrBook* addressBook, IMessage* envelope,
                 IStream* input);

  // Runs one bound conversion; always leaves the context reset.
  HRESULT HrConvert();

  void Reset();
  void FreeHeaderValues();

  bool IsBound() const {
    return messageClass_ != nullptr && envelope_ != nullptr && input_ != nullptr && addressBook_ != nullptr &&
           addressType_ != nullptr;
  }
  ULONG tnefFlag() const { return tnefFlag_; }
  ULONG rawRtfFlag() const { return rawRtfFlag_; }
  LPSTR addressType() const { return addressType_; }
  zel::msgfile::MessageKind kind() const { return kind_; }
  const char* headerValue(HeaderValue which) const { return headerValues_[which].get(); }
  ULONGLONG headerEnd() const { return headerEnd_; }
  const ADRLIST* envelopeRecipients() const { return envelopeRecipients_.get(); }
  const ADRLIST* contentRecipients() const { return contentRecipients_.get(); }
  const ADRLIST* reportRecipients() const { return reportRecipients_.get(); }
  const BYTE* traceInfo() const { return traceInfo_.get(); }
  const BYTE* internalTraceInfo() const { return internalTraceInfo_.get(); }
  ULONG traceCount() const { return traceCount_; }
  ULONG internalTraceCount() const { return internalTraceCount_; }

  // Header reader (header_reader.cpp, recipients.cpp, trace.cpp).
  HRESULT HrReadHeader();
  HRESULT HrSetMessageKind(const char* messageClass);
  HRESULT HrReadRecipients(const char* lineName, LONG recipientType, zel::mapi::AdrList& list, ULONG* count);
  HRESULT HrReadExternalTrace(ULONG* count);
  HRESULT HrReadInternalTrace(ULONG* count);

  // IPM content (ipm_content.cpp, attachments.cpp, tnef_section.cpp).
  HRESULT HrCreateContentMessage();
  HRESULT HrReadBody();
  HRESULT HrStoreBodyAsRtf(ULONG size, IStream* input, ULONG codePage, IMessage* content, ULONG rawFlag);
  HRESULT HrReadAttachments();
  HRESULT HrReadAttachment();
  HRESULT HrExtractTnef();
  HRESULT HrSetContentProps();
  HRESULT HrSetEnvelopeProps();
  HRESULT HrCopyHeaderText();

  // Reports and notices (reports.cpp, notices.cpp, tnef_section.cpp).
  HRESULT HrReadReportRecipients(ULONG* count);
  HRESULT HrSetReportProps();
  HRESULT HrReadReadNotice();
  HRESULT HrSetReadNoticeProps();
  HRESULT HrExtractTnefRtf();

 private:
  // Reads the next line, which must carry the given name; keeps its value.
  HRESULT HrReadValue(const char* lineName, HeaderValue which);
  // A one-off entry identifier for an address of the gateway's type.
  HRESULT HrMakeOneOff(const char* address, ULONG* size, zel::mapi::MapiBuffer<ENTRYID>& entryId);
  // Checks, before anything is written, every header value that would
  // otherwise fail the conversion half-way through writing it.
  HRESULT HrCheckHeaderValues() const;
  // Envelope writes made through these are taken back by UndoEnvelope.
  HRESULT HrSetEnvelopeValues(ULONG count, LPSPropValue props);
  HRESULT HrSetEnvelopeRecipients(ULONG flags, LPADRLIST list);
  void UndoEnvelope();
  HRESULT HrConvertIpm();
  HRESULT HrConvertReport();
  HRESULT HrConvertNotice();

  LPWSTR messageClass_ = nullptr;
  IMessage* envelope_ = nullptr;
  zel::mapi::ComPtr<IMessage> contentMessage_;
  IStream* input_ = nullptr;
  zel::mapi::ComPtr<IAttach> contentAttachment_;
  ULONG tnefFlag_ = 0;
  ULONG rawRtfFlag_ = 0;
  LPSTR addressType_ = nullptr;
  IAddrBook* addressBook_ = nullptr;
  zel::msgfile::MessageKind kind_ = zel::msgfile::kKindUnknown;
  std::array<zel::mapi::MapiBuffer<char>, kHeaderValueCount> headerValues_;
  zel::mapi::AdrList envelopeRecipients_;
  zel::mapi::AdrList contentRecipients_;
  zel::mapi::AdrList reportRecipients_;
  zel::mapi::MapiBuffer<BYTE> traceInfo_;
  zel::mapi::MapiBuffer<BYTE> internalTraceInfo_;
  ULONG traceCount_ = 0;
  ULONG internalTraceCount_ = 0;
  ULONGLONG headerEnd_ = 0;

  // What this run put on the envelope, so that a failure can take it back.
  bool contentAttachCreated_ = false;
  ULONG contentAttachNum_ = 0;
  std::vector<ULONG> envelopeTagsSet_;
  bool envelopeRecipientsSet_ = false;
};

// Takes this thread's context, binds it and runs the conversion.
HRESULT HrConvertOnThread(LPWSTR messageClass, ULONG tnefFlag, LPSTR addressType, IAddrBook* addressBook,
                          IStream* source, IMessage* destination);

// Splits the attachment line value "name:size": the name (at most 80
// characters) into a new 81-byte MAPI buffer, the size read as a decimal
// number. No colon, an empty name or a longer name: E_FAIL.
HRESULT HrParseAttachLine(const char* value, LPSTR* name, ULONG* size);

// An attachment name from the switch as a file name: its last path
// component, control characters and the characters file names cannot hold
// replaced by "_", trailing dots and blanks dropped, a device name (CON,
// LPT1.TXT, ...) prefixed with "_", an empty one "attachment".
std::string SafeAttachmentFileName(std::string_view name);
// The name with control characters replaced by "_".
std::string ControlCharactersReplaced(std::string_view name);

// Splits a subject at its first colon: the prefix is the text up to and
// including the colon and one blank right after it; the rest follows. No
// colon: empty prefix, the whole subject as the rest. Both are new MAPI
// buffers of the subject's length plus one.
HRESULT HrSplitSubject(const char* subject, LPSTR* prefix, LPSTR* rest);
