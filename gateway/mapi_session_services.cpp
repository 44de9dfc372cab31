// The home server's Exchange services (GetServiceState, HrCheckExchangeServices).
#include "gateway/mapi_session.h"

namespace {
ServiceStateSource gSource = nullptr;
constexpr DWORD kErrorCallNotImplemented = 120;
}  // namespace

void SetServiceStateSource(ServiceStateSource source) { gSource = source; }

// To be OpenSCManagerA, OpenServiceA (GENERIC_READ) and QueryServiceStatus
// when the service control manager stand-in is merged.
DWORD GetServiceState(LPCSTR machineName, LPCSTR serviceName, DWORD* state) {
  *state = 0;
  if (gSource == nullptr) return kErrorCallNotImplemented;
  DWORD rc = gSource(machineName, serviceName, state);
  if (rc != 0) *state = 0;
  return rc;
}

HRESULT HrCheckExchangeServices(LPCSTR server) {
  for (const char* service : {"MSExchangeSA", "MSExchangeDS", "MSExchangeMTA", "MSExchangeIS"}) {
    DWORD state = 0;
    if (GetServiceState(server, service, &state) != 0 || state != SERVICE_RUNNING) return E_FAIL;
  }
  return S_OK;
}
