// The worker's body as the service frame calls it: the gateway's work over
// the service's MAPI session, with the message flow's callbacks handed to
// the handlers.
#include "gateway/flow/gateway_main.h"
#include "gateway/flow/inbound.h"
#include "gateway/flow/outbound.h"
#include "gateway/gateway_flow.h"
#include "gateway/gateway_mapi.h"

void GatewayMain() {
  MapiSessionAccess s(GetSession());
  GatewayMainWith(&s, ProcessInboundFiles, ProcessOutboundMessages);
}
