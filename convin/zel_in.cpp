// zel_in: the inbound conversion library (text message file to Exchange
// message). Exports GetTrivialVector and DllEntryPoint.
#include "convin/inbound_converter.h"
#include "convout/entry/entry_layer.h"

namespace {
// Contexts are created on process or thread attach, so a thread that never went through
// DllEntryPoint has none and its conversions fail with E_FAIL.
zel::conv::ThreadContexts<CInboundConverter> g_contexts;
}

ZEL_EXPORT BOOL DllEntryPoint(HINSTANCE, DWORD reason, LPVOID) { return g_contexts.OnEntry(reason); }

ZEL_EXPORT HRESULT GetTrivialVector(ULONG, const ConversionVector** vector) {
  if (vector != nullptr) *vector = zel::conv::TrivialVector();
  return S_OK;
}

// HrBind must succeed before HrConvert runs. It takes the destination before the source, the
// reverse of this function's order.
HRESULT HrConvertOnThread(LPWSTR messageClass, ULONG tnefFlag, LPSTR addressType, IAddrBook* addressBook,
                          IStream* source, IMessage* destination) {
  CInboundConverter* context = g_contexts.Current();
  if (context == nullptr) return E_FAIL;
  HRESULT hr = context->HrBind(messageClass, tnefFlag, addressType, addressBook, destination, source);
  if (FAILED(hr)) return hr;
  return context->HrConvert();
}

// Reads the environment unchecked because HrRunConversion has already refused a null environment
// or null gateway data. Inbound, the source is the text stream and the destination the message.
HRESULT HrDispatchConversion(LPWSTR messageClass, const ConversionEnvironment* environment, LPVOID source,
                             LPVOID destination) {
  const GatewayData* data = environment->lpGatewayData;
  return HrConvertOnThread(messageClass, data->ulRichInfo, data->lpszAddrType, environment->lpAddrBook,
                           static_cast<IStream*>(source), static_cast<IMessage*>(destination));
}
