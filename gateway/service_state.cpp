// The state of a service on a machine, and the home server's Exchange services.
#include "gateway/service_state.h"

#include "platform/win32/errors.h"

namespace {
// Looks up the state of a service on a machine and checks that the Exchange services run.
// GetServiceState asks the source in gSource when one is set, otherwise the service control
// manager, and leaves *state at 0 on failure.
ServiceStateSource gSource = nullptr;
}  // namespace

void SetServiceStateSource(ServiceStateSource source) { gSource = source; }

DWORD GetServiceState(LPCSTR machineName, LPCSTR serviceName, DWORD* state) {
  *state = 0;
  if (gSource != nullptr) {
    DWORD rc = gSource(machineName, serviceName, state);
    if (rc != 0) *state = 0;
    return rc;
  }
  SC_HANDLE manager = OpenSCManagerA(machineName, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return GetLastError();
  SC_HANDLE service = OpenServiceA(manager, serviceName, SERVICE_QUERY_STATUS);
  DWORD rc = ERROR_SUCCESS;
  SERVICE_STATUS status{};
  if (service == nullptr || !QueryServiceStatus(service, &status)) {
    rc = GetLastError();
    // Zero means success to the callers, so a failure without an error code must still return
    // something else.
    if (rc == ERROR_SUCCESS) rc = ERROR_SERVICE_DOES_NOT_EXIST;
  } else {
    *state = status.dwCurrentState;
  }
  if (service != nullptr) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return rc;
}

HRESULT HrCheckExchangeServices(LPCSTR server) { return HrCheckExchangeServicesOn(server, nullptr); }

HRESULT HrCheckExchangeServicesOn(LPCSTR server, std::string* stopped) {
  for (const char* service : {"MSExchangeSA", "MSExchangeDS", "MSExchangeMTA", "MSExchangeIS"}) {
    DWORD state = 0;
    // Paused or still starting counts as not running. The first such service ends the check, so an
    // unreachable server is reported as MSExchangeSA.
    if (GetServiceState(server, service, &state) != 0 || state != SERVICE_RUNNING) {
      if (stopped) *stopped = service;
      return E_FAIL;
    }
  }
  return S_OK;
}
