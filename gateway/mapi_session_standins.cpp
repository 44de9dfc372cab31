// Stand-ins for the service frame and the gateway initialisation, until
// those land: console mode, the service name "ZEL3EAPI", exit codes kept,
// no stop event, and an initialisation and shutdown that do nothing.
// Remove this file when the real definitions are merged.
#include <cstring>

#include "gateway/mapi_session_deps.h"
#include "platform/win32/errors.h"

BOOL FServiceMode() { return FALSE; }
HRESULT HrGetServiceName(LPSTR buffer) {
  std::strcpy(buffer, "ZEL3EAPI");
  return 0;
}
// Weak, so that test doubles of the frame can stand in their place.
__attribute__((weak)) DWORD SetExitCodes(DWORD win32ExitCode, DWORD) { return win32ExitCode; }
__attribute__((weak)) void SignalStop() {}
HRESULT HrGatewayInit() { return S_OK; }
HRESULT HrGatewayShutdown() { return S_OK; }
