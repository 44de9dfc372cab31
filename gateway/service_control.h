// The process frame of the gateway service ZEL3EAPI: the entry, the service
// control manager's side (ServiceMain, control handler, status reports with
// check points and wait hints), console mode ("NOTSERV"), the four events
// that carry stop, pause and continue to every thread, the exit codes, and
// the counted pool-thread starter. The main thread with the hidden window,
// the stop watcher and the worker are in gateway_window.cpp.
//
// Everything here may be called from any thread. A stop is requested only
// through SignalStop; every thread acts on the stop event, never on the
// reported status.
#pragma once

#include "platform/win32/service.h"
#include "platform/win32/sync.h"
#include "platform/win32/types.h"

constexpr DWORD kExitFatalGatewayError = 1359;  // ERROR_INTERNAL_ERROR
constexpr DWORD kExitStartFailed = 1069;        // ERROR_SERVICE_LOGON_FAILED
constexpr DWORD kTransitionWaitHint = 30000;
constexpr DWORD kServiceNameMax = 255;
constexpr DWORD ERROR_UNHANDLED_EXCEPTION = 574;

// The program's main: hands the arguments to WinMain and ends with the
// service's exit code as zel3eapi.cpp describes.
int RunGatewayProgram(int argc, char** argv);

// The run-time start-up's argument vector, which WinMain reads.
void SetProgramArguments(int argc, char** argv);

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow);
void GatewayServiceMain(DWORD argc, LPSTR* argv);
void GatewayCtrlHandler(DWORD dwControl);
BOOL ConsoleCtrlHandler(DWORD dwEvent);

BOOL FServiceMode();
HANDLE GetStopEvent();
// buffer: at least 257 bytes.
HRESULT HrGetServiceName(LPSTR lpszBuffer);
DWORD SetExitCodes(DWORD dwWin32, DWORD dwSpecific);
void SignalStop();
HRESULT SignalWorkerDone();
HRESULT HrWaitForStop(DWORD dwTimeout, DWORD* pdwWhich);
// S_OK, ZEL_E_STOP when a stop is requested, E_FAIL; blocks while paused.
HRESULT HrCheckPauseStop();

using COUNTED_THREAD_ROUTINE = void (*)(LPVOID);
HANDLE CreateCountedThread(LONG volatile* plStarted, LONG volatile* plFinished, LPSECURITY_ATTRIBUTES lpsa,
                           SIZE_T cbStack, COUNTED_THREAD_ROUTINE pfnRoutine, LPVOID lpvArg, DWORD dwFlags,
                           LPDWORD lpdwThreadId);

BOOL ReportServiceState(DWORD dwState, DWORD dwWin32, DWORD dwSpecific, DWORD dwCheckPoint, DWORD dwWaitHint);

namespace zel::gateway {

// What the main thread keeps of the start-up (from WinMain).
struct StartupParameters {
  HINSTANCE instance = nullptr;
  HINSTANCE previous = nullptr;
  LPSTR commandLine = nullptr;
  int show = 0;
};
const StartupParameters& Startup();

// The stop, pause, continue and done events (null outside a run).
HANDLE PauseEvent();
HANDLE ContinueEvent();
HANDLE DoneEvent();

enum Transition { kStart, kPause, kContinue, kStop };
// The next check point of a transition (its counter, incremented) and its wait hint.
DWORD NextCheckPoint(Transition t);
DWORD WaitHint(Transition t);

// The last status set; the exit codes stored.
SERVICE_STATUS CurrentStatus();
void ExitCodes(DWORD* win32, DWORD* specific);

// The main thread's routine (gateway_window.cpp).
DWORD GatewayMainThread(LPVOID stopEvent);

// A fresh process state, for tests that run the frame more than once.
void ResetServiceState();

}  // namespace zel::gateway
