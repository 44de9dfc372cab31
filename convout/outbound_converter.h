// COutboundConverter: zel_out's per-thread converter context.
//
// One context per calling thread (see entry/entry_layer.h). A conversion
// binds it to the service's message, output stream and address book, runs
// the writers, and resets it on every path, so the next conversion on the
// thread finds it free. Borrowed objects (class string, envelope, stream,
// address book) belong to the service; the content message and attachment
// and the property arrays are owned here and released by Reset.
#pragma once

#include "convout/format/message_file.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/prop.h"
#include "platform/mapi/unknown.h"

class COutboundConverter {
 public:
  COutboundConverter() = default;
  COutboundConverter(const COutboundConverter&) = delete;
  COutboundConverter& operator=(const COutboundConverter&) = delete;
  ~COutboundConverter() { Reset(); }

  // Stores the five values and sets the message kind from the class. A
  // context that is still bound answers ZEL_E_BUSY and is left alone; a
  // class naming no kind resets the context and fails.
  HRESULT HrBind(LPWSTR messageClass, ULONG tnefFlag, IAddrBook* addressBook, IMessage* envelope, IStream* output);

  // Upper-cases the class in place and derives the kind from it.
  HRESULT HrSetMessageKind(LPWSTR messageClass);

  // Runs one bound conversion; always leaves the context reset.
  HRESULT HrConvert();

  // Releases what the context owns and forgets what it borrowed.
  void Reset();

  // The writers, in the order the run calls them.
  HRESULT HrWriteIpm();
  HRESULT HrWriteEnvelope();
  HRESULT HrWriteIpmHeader();
  HRESULT HrWriteAttachments();
  HRESULT HrOpenContentMessage();
  HRESULT HrWriteReport();
  HRESULT HrWriteReportHeader();
  HRESULT HrWriteNdrLines();
  HRESULT HrWriteDrLines();
  HRESULT HrWriteReadNotice();
  HRESULT HrWriteRtfTextSection();
  HRESULT HrWriteTnef();

  bool IsBound() const {
    return messageClass_ != nullptr && envelope_ != nullptr && output_ != nullptr && addressBook_ != nullptr;
  }
  zel::msgfile::MessageKind kind() const { return kind_; }
  ULONG tnefFlag() const { return tnefFlag_; }

 private:
  LPWSTR messageClass_ = nullptr;
  IMessage* envelope_ = nullptr;
  zel::mapi::ComPtr<IMessage> contentMessage_;
  IStream* output_ = nullptr;
  ULONG tnefFlag_ = 0;
  IAddrBook* addressBook_ = nullptr;
  zel::mapi::ComPtr<IAttach> contentAttachment_;
  zel::mapi::MapiBuffer<SPropValue> envelopeProps_;
  zel::mapi::MapiBuffer<SPropValue> contentProps_;
  zel::msgfile::MessageKind kind_ = zel::msgfile::kKindUnknown;
};

// Writes the plain text of the content message's body into the temporary
// stream and gives its size: the RTF body through the RTF-to-text reader,
// or the plain-text body when the message has no RTF. A body of 32 bits or
// more gives E_NOTIMPL.
HRESULT HrWriteBodyText(IMessage* content, IStream* temporary, ULONG codePage, ULONG* count);

// Takes this thread's context, binds it and runs the conversion.
HRESULT HrConvertOnThread(LPWSTR messageClass, ULONG tnefFlag, IAddrBook* addressBook, IMessage* source,
                          IStream* destination);
