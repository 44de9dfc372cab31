// The message flow's three entries for the runtime's tests, until the flow
// itself is part of the library: the runtime's tests start and stop the
// gateway without carrying any mail.
#include "gateway/gateway_flow.h"
#include "platform/win32/errors.h"

HRESULT HrGatewayInit() { return S_OK; }
void GatewayMain() {}
HRESULT HrGatewayShutdown() { return S_OK; }
