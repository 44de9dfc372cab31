// Doubles of the gateway the service frame runs: its start and stop and the
// message flow's worker body.
#include "gateway/tests/service_double.h"

#include <cstdlib>
#include <stdexcept>

#include "gateway/gateway_entries.h"
#include "gateway/service_control.h"
#include "platform/win32/errors.h"

// Stands in for the gateway behind the service frame and records what the frame calls. One shared
// object holds both the orders from the test, such as a failing start or a throwing worker, and
// the record of the run. A test resets it, sets its orders, starts the frame and then compares the
// calls. The lock guards the record, while the orders are read without it and so must be set
// before the run begins.
GatewayDouble& Double() {
  static GatewayDouble d;
  return d;
}

void GatewayDouble::Reset() {
  UseGatewayDoubles();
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

namespace {

HRESULT DoubleInit() { return S_OK; }
HRESULT DoubleShutdown() { return S_OK; }

HRESULT DoubleStartGateway(HINSTANCE, HINSTANCE, HWND hwnd, LPSTR) {
  char name[257];
  HrGetServiceName(name);
  {
    // The inner block releases the lock before Record takes it again; the mutex is not recursive,
    // so holding on would deadlock.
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

HRESULT DoubleStopGateway() {
  Double().Record("stop");
  return S_OK;
}

void DoubleMain() {
  Double().Record("main");
  if (Double().fatalInMain) {
    SetExitCodes(ERROR_INTERNAL_ERROR, 0);
    // With the stop already signalled, the wait below returns and "main-end" is still recorded.
    SignalStop();
  }
  if (Double().throwInMain) throw std::runtime_error("gateway fault");
  DWORD which = 0;
  HrWaitForStop(INFINITE, &which);
  Double().Record("main-end");
}

HANDLE NoHandlerThread() { return nullptr; }

// The entries are positional and must follow the field order of GatewayEntries; the two thread
// slots share one function that starts nothing.
constexpr GatewayEntries kDoubles = {DoubleStartGateway, DoubleStopGateway, NoHandlerThread, NoHandlerThread,
                                     DoubleInit,         DoubleMain,        DoubleShutdown};

}  // namespace

void UseGatewayDoubles() { UseGatewayEntries(&kDoubles); }
