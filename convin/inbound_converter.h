// CInboundConverter: zel_in's per-thread converter context.
//
// One context per calling thread (see convout/entry/entry_layer.h). A
// conversion binds it to the service's file stream, new envelope message,
// address book and gateway address type; the header reader fills the
// header values, recipient lists and trace-info blocks; Reset frees them
// all and forgets the borrowed objects, on every path.
#pragma once

#include <array>

#include "convout/format/message_file.h"
#include "platform/mapi/addrbook.h"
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
  LPSTR addressType() const { return addressType_; }

 private:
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
  ULONGLONG headerEnd_ = 0;
};

// Takes this thread's context, binds it and runs the conversion.
HRESULT HrConvertOnThread(LPWSTR messageClass, ULONG tnefFlag, LPSTR addressType, IAddrBook* addressBook,
                          IStream* source, IMessage* destination);
