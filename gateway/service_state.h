// The service-state query: the state of one service on a machine, as the
// gateway checks its home server's Exchange services at start and setup
// checks the chosen server's.
//
//   GetServiceState           one service's current state
//   HrCheckExchangeServices   MSExchangeSA, DS, MTA and IS all running
#pragma once

#include <string>

#include "platform/win32/service.h"

// 0 or the Win32 error; *state is 0 when it cannot be read.
DWORD GetServiceState(LPCSTR machineName, LPCSTR serviceName, DWORD* state);
HRESULT HrCheckExchangeServices(LPCSTR server);
// The same, naming the first service that does not run.
HRESULT HrCheckExchangeServicesOn(LPCSTR server, std::string* stopped);

// Tests can give the service states from here instead of the service
// control manager; null goes back to the manager.
using ServiceStateSource = DWORD (*)(LPCSTR machineName, LPCSTR serviceName, DWORD* state);
void SetServiceStateSource(ServiceStateSource source);
