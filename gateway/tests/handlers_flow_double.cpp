// Test doubles of the message flow's callbacks and of the local domain
// parser, which are written beside the gateway main routine; the tests
// that need them set what they answer.
#include "gateway/flow/flow_callbacks.h"
#include "gateway/flow/flow_deps.h"
#include "platform/win32/errors.h"

int ProcessInboundFiles(HandlerRecord*) { return 0; }
int ProcessOutboundMessages(HandlerRecord*) { return 0; }
HRESULT HrParseX400Domain(LPCSTR, LPCSTR, LPSTR* lppszDomain) {
  *lppszDomain = nullptr;
  return E_NOTIMPL;
}
