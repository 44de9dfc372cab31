// The MAPI side of the gateway service as the service frame calls it: the
// start (MAPI session, then the gateway's initialisation) and the stop, and
// the handler threads the worker waits for. Written with the MAPI session;
// until it lands, the program links mapi_unavailable.cpp in its place.
#pragma once

#include "platform/win32/types.h"
#include "platform/ui/window.h"

// HrStartMapiSession then HrGatewayInit; a failure has set exit code 1359
// and requested the stop before it returns.
HRESULT HrStartGateway(HINSTANCE hInstance, HINSTANCE hPrevInstance, HWND hwnd, LPSTR lpszCmdLine);
// HrGatewayShutdown then HrStopMapiSession; failures set exit code 1359.
HRESULT HrStopGateway();

HRESULT HrStartMapiSession();
HRESULT HrStopMapiSession();

// The mail and file handler threads (null while not started).
HANDLE GetMailHandlerThread();
HANDLE GetFileHandlerThread();
