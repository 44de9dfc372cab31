#include "convin/inbound_converter.h"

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

HRESULT CInboundConverter::HrConvert() {
  HRESULT hr = E_FAIL;
  if (IsBound()) {
    // The file readers are not part of this library yet: answering
    // E_NOTIMPL reports "not handled", so the file stays where it is
    // instead of being taken for converted.
    hr = E_NOTIMPL;
  }
  Reset();
  return hr;
}

void CInboundConverter::FreeHeaderValues() {
  for (auto& value : headerValues_) value.reset();
}

void CInboundConverter::Reset() {
  messageClass_ = nullptr;
  envelope_ = nullptr;
  input_ = nullptr;
  tnefFlag_ = 0;
  rawRtfFlag_ = 0;
  addressType_ = nullptr;
  addressBook_ = nullptr;
  kind_ = zel::msgfile::kKindUnknown;
  headerEnd_ = 0;
  contentMessage_.reset();
  contentAttachment_.reset();
  FreeHeaderValues();
  envelopeRecipients_.reset();
  contentRecipients_.reset();
  reportRecipients_.reset();
  traceInfo_.reset();
  internalTraceInfo_.reset();
}
