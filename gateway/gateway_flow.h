// The gateway message flow as the service frame calls it: initialisation
// from the start, the worker thread's body, and the shutdown with the
// archive (gateway/flow/gateway_main_entry.cpp, gateway_main_worker.cpp).
// The start and the stop call them through the table of gateway_entries.h.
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
