// Stand-in for the MAPI session of the gateway service, which replaces this
// file. It does not pretend: the MAPI start fails with E_NOTIMPL, so the
// gateway start fails with exit code 1359 and the service ends with 1069.
#include "gateway/gateway_flow.h"
#include "gateway/gateway_mapi.h"
#include "gateway/service_control.h"
#include "platform/win32/errors.h"

HRESULT HrStartMapiSession() { return E_NOTIMPL; }
HRESULT HrStopMapiSession() { return S_OK; }

HRESULT HrStartGateway(HINSTANCE, HINSTANCE, HWND, LPSTR) {
  HRESULT hr = HrStartMapiSession();
  if (SUCCEEDED(hr)) hr = HrGatewayInit();
  if (FAILED(hr)) {
    SetExitCodes(ERROR_INTERNAL_ERROR, 0);
    SignalStop();
  }
  return hr;
}

HRESULT HrStopGateway() {
  HRESULT hr = HrGatewayShutdown();
  if (SUCCEEDED(hr)) hr = HrStopMapiSession();
  if (FAILED(hr)) {
    SetExitCodes(ERROR_INTERNAL_ERROR, 0);
    SignalStop();
  }
  return hr;
}

HANDLE GetMailHandlerThread() { return nullptr; }
HANDLE GetFileHandlerThread() { return nullptr; }
