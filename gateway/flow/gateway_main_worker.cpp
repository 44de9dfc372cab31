// The worker's body as the service frame calls it. It hands the handlers
// the message flow's callbacks once inbound and outbound processing link
// against the flow's own lists and helpers; until then it does not run the
// gateway without them: the service stops with exit code 1359, reported.
#include "gateway/flow/gateway_main.h"
#include "gateway/gateway_flow.h"
#include "gateway/service_control.h"

void GatewayMain() {
  SetExitCodes(kExitFatalGatewayError, 0);
  SignalStop();
}
