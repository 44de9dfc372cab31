// What the handlers and the message flow need of the service frame (the
// stop and pause events, exit codes, the counted pool-thread starter),
// declared here with the frame's names and shapes until its header lands.
#pragma once

#include "platform/win32/sync.h"
#include "platform/win32/types.h"

constexpr DWORD kErrorUnhandledException = 574;  // the last error after an exception

HANDLE GetStopEvent();
DWORD SetExitCodes(DWORD dwWin32, DWORD dwSpecific);
void SignalStop();
HRESULT HrWaitForStop(DWORD dwTimeout, DWORD* pdwWhich);
// S_OK, ZEL_E_STOP when a stop is requested, E_FAIL; blocks while paused.
HRESULT HrCheckPauseStop();

using COUNTED_THREAD_ROUTINE = void (*)(LPVOID);
// Starts routine on a new thread that increments *plStarted when it runs
// and *plFinished when the routine has returned.
HANDLE CreateCountedThread(LONG volatile* plStarted, LONG volatile* plFinished, LPSECURITY_ATTRIBUTES lpsa,
                           SIZE_T cbStack, COUNTED_THREAD_ROUTINE pfnRoutine, LPVOID lpvArg, DWORD dwFlags,
                           LPDWORD lpdwThreadId);
