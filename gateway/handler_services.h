// What the handlers call of the service frame (service_control.h), as one
// table: the stop event, the exit codes and the stop, the pause and stop
// test, and the counted pool threads. The program runs with the service
// frame's own functions; a test puts in doubles of its own.
//
//   HandlerServicesInUse  the table the handlers call
//   UseHandlerServices    puts a table in place (nullptr: the service
//                         frame's again); only while no handler runs
#pragma once

#include "gateway/service_control.h"

struct HandlerServices {
  HANDLE (*GetStopEvent)();
  DWORD (*SetExitCodes)(DWORD dwWin32, DWORD dwSpecific);
  void (*SignalStop)();
  HRESULT (*HrCheckPauseStop)();
  HANDLE(*CreateCountedThread)
  (LONG volatile* plStarted, LONG volatile* plFinished, LPSECURITY_ATTRIBUTES lpsa, SIZE_T cbStack,
   COUNTED_THREAD_ROUTINE pfnRoutine, LPVOID lpvArg, DWORD dwFlags, LPDWORD lpdwThreadId);
};

const HandlerServices& HandlerServicesInUse();
void UseHandlerServices(const HandlerServices* services);
