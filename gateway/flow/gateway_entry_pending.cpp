// The message flow's start, main routine and shutdown, until the gateway
// main routine replaces this file. It does not pretend: the initialisation
// fails with E_NOTIMPL, so a service start ends with exit code 1069,
// reported, and never runs without the flow. Tests that start the runtime
// put their own doubles in its place.
#include "gateway/gateway_flow.h"

#include "platform/win32/errors.h"

HRESULT HrGatewayInit() { return E_NOTIMPL; }
void GatewayMain() {}
HRESULT HrGatewayShutdown() { return S_OK; }
