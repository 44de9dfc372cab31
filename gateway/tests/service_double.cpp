// Doubles of HrStartGateway, HrStopGateway and the message flow.
#include "gateway/tests/service_double.h"

#include <cstdlib>
#include <stdexcept>

#include "gateway/gateway_flow.h"
#include "gateway/gateway_mapi.h"
#include "gateway/service_control.h"
#include "platform/win32/errors.h"

GatewayDouble& Double() {
  static GatewayDouble d;
  return d;
}

void GatewayDouble::Reset() {
  std::lock_guard l(lock);
  startResult = S_OK;
  fatalInMain = throwInMain = false;
  calls.clear();
  serviceName.clear();
  window = nullptr;
}

void GatewayDouble::Record(const std::string& call) {
  std::lock_guard l(lock);
  calls.push_back(call);
}

std::vector<std::string> GatewayDouble::Calls() {
  std::lock_guard l(lock);
  return calls;
}

HRESULT HrStartMapiSession() { return S_OK; }
HRESULT HrStopMapiSession() { return S_OK; }
HRESULT HrGatewayInit() { return S_OK; }
HRESULT HrGatewayShutdown() { return S_OK; }

HRESULT HrStartGateway(HINSTANCE, HINSTANCE, HWND hwnd, LPSTR) {
  char name[257];
  HrGetServiceName(name);
  {
    std::lock_guard l(Double().lock);
    Double().serviceName = name;
    Double().window = hwnd;
  }
  Double().Record("start");
  // A service-mode run takes its failure from the environment.
  HRESULT hr = std::getenv("ZEL_TEST_START_FAILS") ? E_FAIL : Double().startResult;
  if (FAILED(hr)) {
    SetExitCodes(ERROR_INTERNAL_ERROR, 0);
    SignalStop();
  }
  return hr;
}

HRESULT HrStopGateway() {
  Double().Record("stop");
  return S_OK;
}

void GatewayMain() {
  Double().Record("main");
  if (Double().fatalInMain) {
    SetExitCodes(ERROR_INTERNAL_ERROR, 0);
    SignalStop();
  }
  if (Double().throwInMain) throw std::runtime_error("gateway fault");
  DWORD which = 0;
  HrWaitForStop(INFINITE, &which);
  Double().Record("main-end");
}

HANDLE GetMailHandlerThread() { return nullptr; }
HANDLE GetFileHandlerThread() { return nullptr; }
