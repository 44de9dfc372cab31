// What the MAPI start and stop need from the service frame and from the
// gateway's own initialisation, declared here until their headers land
// (definitions in mapi_session_standins.cpp meanwhile).
#pragma once

#include "platform/win32/types.h"

BOOL FServiceMode();
HRESULT HrGetServiceName(LPSTR buffer);  // buffer of at least 257 bytes
DWORD SetExitCodes(DWORD win32ExitCode, DWORD serviceExitCode);
void SignalStop();
HRESULT HrGatewayInit();
HRESULT HrGatewayShutdown();
