// zel_out: the outbound conversion library (Exchange message to text
// message file). Exports GetTrivialVector and DllEntryPoint.
#include "convout/entry/entry_layer.h"
#include "convout/outbound_converter.h"
#include "convout/settings.h"

namespace {
zel::conv::ThreadContexts<COutboundConverter> g_contexts;
}

ZEL_EXPORT BOOL DllEntryPoint(HINSTANCE, DWORD reason, LPVOID) {
  // The section switches follow the settings file at every attach and
  // detach, whatever the reason.
  zel::out::ReadSectionSwitches();
  return g_contexts.OnEntry(reason);
}

ZEL_EXPORT HRESULT GetTrivialVector(ULONG, const ConversionVector** vector) {
  if (vector != nullptr) *vector = zel::conv::TrivialVector();
  return S_OK;
}

HRESULT HrConvertOnThread(LPWSTR messageClass, ULONG tnefFlag, IAddrBook* addressBook, IMessage* source,
                          IStream* destination) {
  COutboundConverter* context = g_contexts.Current();
  if (context == nullptr) return E_FAIL;
  HRESULT hr = context->HrBind(messageClass, tnefFlag, addressBook, source, destination);
  if (FAILED(hr)) return hr;
  return context->HrConvert();
}

HRESULT HrDispatchConversion(LPWSTR messageClass, const ConversionEnvironment* environment, LPVOID source,
                             LPVOID destination) {
  return HrConvertOnThread(messageClass, environment->lpGatewayData->ulRichInfo, environment->lpAddrBook,
                           static_cast<IMessage*>(source), static_cast<IStream*>(destination));
}
