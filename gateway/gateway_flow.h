// The gateway message flow as the service frame calls it: initialisation
// from the start, the worker thread's body, and the shutdown with the
// archive. Written by the message flow; until it lands, the program links
// flow_unavailable.cpp in its place.
#pragma once

#include "platform/win32/types.h"

// Prepares the gateway's shared state once the MAPI session is up; a
// failure fails the service start.
HRESULT HrGatewayInit();
// The worker thread's body: runs the handlers until the stop.
void GatewayMain();
// Frees what HrGatewayInit made and archives what is still in progress;
// E_FAIL when something could not be archived (each failure reported).
HRESULT HrGatewayShutdown();
