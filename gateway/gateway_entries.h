// What the service frame calls to run the gateway, as one table: the
// gateway's start and stop and its handler threads (gateway_mapi.h), and
// the message flow's initialisation, worker body and shutdown, which the
// start and the stop call (gateway_flow.h). The program runs with the real
// ones; the service frame's tests and their double of the program put in
// doubles of their own.
//
//   GatewayEntriesInUse  the table the service frame calls
//   UseGatewayEntries    puts a table in place (nullptr: the real entries
//                        again); before the service frame starts
#pragma once

#include "platform/win32/types.h"

struct GatewayEntries {
  HRESULT (*HrStartGateway)(HINSTANCE instance, HINSTANCE previousInstance, HWND window, LPSTR commandLine);
  HRESULT (*HrStopGateway)();
  HANDLE (*GetMailHandlerThread)();
  HANDLE (*GetFileHandlerThread)();
  HRESULT (*HrGatewayInit)();
  void (*GatewayMain)();
  HRESULT (*HrGatewayShutdown)();
};

const GatewayEntries& GatewayEntriesInUse();
void UseGatewayEntries(const GatewayEntries* entries);
