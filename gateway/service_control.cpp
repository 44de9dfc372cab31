// Service control, console mode, the four events and the exit codes.
#include "gateway/service_control.h"

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "gateway/service_events.h"
#include "platform/ui/window.h"
#include "platform/win32/console.h"
#include "platform/win32/errors.h"

namespace zel::gateway {
namespace {

// Runs the gateway's life from WinMain to the last status report. WinMain picks service or console
// mode, and both lead to GatewayServiceMain, which creates the events, starts the main thread,
// waits for it to end and closes the events. Control requests and Ctrl+C are turned into event
// changes, which other threads see through HrWaitForStop and HrCheckPauseStop. All of it shares
// g_state; g_statusLock covers the status, check point counters and exit codes, while mode, name
// and handles are read without it.
struct TransitionEntry {
  DWORD waitHint = kTransitionWaitHint;
  DWORD counter = 0;
};

// The service control part of the gateway service state, one per process.
struct ServiceState {
  BOOL serviceMode = TRUE;
  char name[kServiceNameMax + 1] = {};
  StartupParameters startup;
  SERVICE_STATUS status = {SERVICE_WIN32_OWN_PROCESS, 0, 0, 0, 0, 0, 0};
  SERVICE_STATUS_HANDLE statusHandle = nullptr;
  TransitionEntry transitions[4];
  DWORD exitWin32 = 0;
  DWORD exitSpecific = 0;
  HANDLE stop = nullptr, pause = nullptr, resume = nullptr, done = nullptr;
  HANDLE mainThread = nullptr;
};

ServiceState g_state;
// The status fields and counters are short writes from the control
// handler and the main thread; the lock only keeps each one whole.
std::mutex g_statusLock;

int g_argc = 0;
char** g_argv = nullptr;

// Walks back from the end replacing every "." by NUL until ":" or "\";
// the first character is never examined. C:\GW\ZEL3EAPI.EXE gives ZEL3EAPI.
char* StripServiceName(char* text) {
  size_t length = std::strlen(text);
  if (length == 0) return text;
  // Stopping at the last separator leaves dots in directory names alone; the empty check above
  // keeps length - 1 from wrapping.
  for (size_t i = length - 1; i > 0; --i) {
    if (text[i] == '.') {
      text[i] = '\0';
    } else if (text[i] == ':' || text[i] == '\\') {
      return text + i + 1;
    }
  }
  return text;
}

void CloseEvent(HANDLE* h) {
  if (*h != nullptr) {
    CloseHandle(*h);
    *h = nullptr;
  }
}

void PauseGateway() {
  if (CurrentStatus().dwCurrentState != SERVICE_RUNNING) return;
  // Reported without waiting for any thread to pause; each one blocks at its next
  // HrCheckPauseStop.
  ReportServiceState(SERVICE_PAUSED, NO_ERROR, 0, NextCheckPoint(kPause), WaitHint(kPause));
  if (g_state.pause != nullptr && g_state.resume != nullptr) {
    // Order matters: with resume still signalled from an earlier continue, a thread that sees
    // pause in HrCheckPauseStop would pass straight through its second wait.
    ResetEvent(g_state.resume);
    SetEvent(g_state.pause);
  }
}

void ContinueGateway() {
  if (CurrentStatus().dwCurrentState != SERVICE_PAUSED) return;
  ReportServiceState(SERVICE_RUNNING, NO_ERROR, 0, NextCheckPoint(kContinue), WaitHint(kContinue));
  if (g_state.pause != nullptr && g_state.resume != nullptr) {
    ResetEvent(g_state.pause);
    // Resume stays signalled until the next pause, so every thread blocked in HrCheckPauseStop is
    // released, not just one.
    SetEvent(g_state.resume);
  }
}

// Unlike pause and continue this checks no state, so a repeated stop just reports again with a
// higher check point.
void StopGateway() {
  ReportServiceState(SERVICE_STOP_PENDING, NO_ERROR, 0, NextCheckPoint(kStop), WaitHint(kStop));
  SignalStop();
}

// The counters belong to the caller and must outlive the thread; the block itself belongs to the
// new thread once CreateThread has succeeded.
struct CountedStart {
  LONG volatile* started;
  LONG volatile* finished;
  COUNTED_THREAD_ROUTINE routine;
  LPVOID argument;
};

DWORD CountedThreadStart(LPVOID p) {
  std::unique_ptr<CountedStart> block(static_cast<CountedStart*>(p));
  InterlockedIncrement(block->started);
  // An exception must not skip the finished count, since started minus finished gives the routines
  // still running.
  try {
    block->routine(block->argument);
  } catch (...) {
    SetLastError(ERROR_UNHANDLED_EXCEPTION);
  }
  InterlockedIncrement(block->finished);
  return 0;
}

}  // namespace

const StartupParameters& Startup() { return g_state.startup; }
HANDLE PauseEvent() { return g_state.pause; }
HANDLE ContinueEvent() { return g_state.resume; }
HANDLE DoneEvent() { return g_state.done; }

DWORD NextCheckPoint(Transition t) {
  std::lock_guard lock(g_statusLock);
  // Counters are not reset between transitions: the two start reports carry 1 and 2, and a second
  // pause carries 2, not 1.
  return ++g_state.transitions[t].counter;
}
DWORD WaitHint(Transition t) { return g_state.transitions[t].waitHint; }

SERVICE_STATUS CurrentStatus() {
  std::lock_guard lock(g_statusLock);
  return g_state.status;
}

void ExitCodes(DWORD* win32, DWORD* specific) {
  std::lock_guard lock(g_statusLock);
  *win32 = g_state.exitWin32;
  *specific = g_state.exitSpecific;
}

void ResetServiceState() {
  std::lock_guard lock(g_statusLock);
  // Closes no handles, so call it only after GatewayServiceMain has returned. The program
  // arguments are kept outside g_state and survive.
  g_state = ServiceState{};
  UnregisterClassA("ZEL", nullptr);
  ResetStartFailureReport();
}

}  // namespace zel::gateway

using namespace zel::gateway;

void SetProgramArguments(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow) {
  static char kDispatchName[] = "WINWRAP";
  SERVICE_TABLE_ENTRYA table[] = {
      {kDispatchName, GatewayServiceMain},
      {nullptr, nullptr},
  };
  if (g_argc >= 2 && strcasecmp(g_argv[1], "NOTSERV") == 0) g_state.serviceMode = FALSE;
  g_state.startup = {hInstance, hPrevInstance, lpszCmdLine, nCmdShow};
  if (g_state.serviceMode) {
    if (!StartServiceCtrlDispatcherA(table)) SignalStop();
    return 0;
  }
  SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
  // Drops the program name and NOTSERV: with "gw NOTSERV ZEL3EAPI" the count is 1 and argv[0] is
  // ZEL3EAPI, as the service manager would pass it.
  if (g_argc > 2) GatewayServiceMain(static_cast<DWORD>(g_argc - 2), g_argv + 2);
  return 0;
}

void GatewayServiceMain(DWORD argc, LPSTR* argv) {
  if (argc >= 1 && argv[0] != nullptr) {
    std::strncpy(g_state.name, StripServiceName(argv[0]), kServiceNameMax);
    // strncpy adds no NUL when the name fills all 255 characters.
    g_state.name[kServiceNameMax] = '\0';
  }
  bool failed = false;
  if (g_state.serviceMode) {
    g_state.statusHandle = RegisterServiceCtrlHandlerA(g_state.name, GatewayCtrlHandler);
    if (g_state.statusHandle == nullptr) return;
  }
  if (!ReportServiceState(SERVICE_START_PENDING, NO_ERROR, 0, NextCheckPoint(kStart), WaitHint(kStart))) failed = true;
  if (!failed) {
    // All four are manual-reset and start unsignalled: once set, an event is seen by every waiting
    // thread until something resets it.
    g_state.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_state.pause = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_state.resume = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_state.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    failed = !g_state.stop || !g_state.pause || !g_state.resume || !g_state.done;
  }
  if (!failed) {
    ReportServiceState(SERVICE_START_PENDING, NO_ERROR, 0, NextCheckPoint(kStart), WaitHint(kStart));
    g_state.mainThread = CreateThread(nullptr, 0, GatewayMainThread, g_state.stop, 0, nullptr);
    failed = g_state.mainThread == nullptr;
  }
  if (!failed) {
    // Running at once, while the main thread still starts: its start-up
    // may take long, and a failure of it stops the service anyway.
    ReportServiceState(SERVICE_RUNNING, NO_ERROR, 0, 0, 0);
    WaitForSingleObject(g_state.mainThread, INFINITE);
  }
  // Closing also nulls the handles, so a late SignalStop, such as one from a failing final report
  // below, does nothing.
  CloseEvent(&g_state.mainThread);
  CloseEvent(&g_state.stop);
  CloseEvent(&g_state.pause);
  CloseEvent(&g_state.resume);
  CloseEvent(&g_state.done);
  DWORD win32 = 0, specific = 0;
  // Read after the main thread has ended, so codes set during the run are included.
  ExitCodes(&win32, &specific);
  if (!failed) {
    ReportGatewayEvent(kEventGatewayStopped, {std::to_string(win32)});
    // The stopped event is of the information type and goes to the log only, hence a separate
    // console line for a nonzero code.
    if (win32 != 0)
      std::fprintf(stderr, "ZEL3EAPI: the gateway stopped with exit code %lu (%s)\n", static_cast<unsigned long>(win32),
                   win32 == kExitStartFailed ? "its start failed" : "a fatal error");
  }
  // Comes last because the process may be ended once the manager has seen STOPPED. In console mode
  // the handle is null and nothing is sent.
  if (g_state.statusHandle != nullptr) ReportServiceState(SERVICE_STOPPED, win32, specific, 0, 0);
}

BOOL ReportServiceState(DWORD dwState, DWORD dwWin32, DWORD dwSpecific, DWORD dwCheckPoint, DWORD dwWaitHint) {
  SERVICE_STATUS status;
  {
    std::lock_guard lock(g_statusLock);
    g_state.status.dwControlsAccepted =
        dwState == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    g_state.status.dwCurrentState = dwState;
    g_state.status.dwWin32ExitCode = dwWin32;
    g_state.status.dwServiceSpecificExitCode = dwSpecific;
    g_state.status.dwCheckPoint = dwCheckPoint;
    g_state.status.dwWaitHint = dwWaitHint;
    // The copy lets SetServiceStatus run outside the lock.
    status = g_state.status;
  }
  // Console mode only records the state, which PauseGateway and ContinueGateway still read through
  // CurrentStatus.
  if (!g_state.serviceMode) return TRUE;
  if (!SetServiceStatus(g_state.statusHandle, &status)) {
    SignalStop();
    return FALSE;
  }
  return TRUE;
}

void GatewayCtrlHandler(DWORD dwControl) {
  switch (dwControl) {
    case SERVICE_CONTROL_STOP:
      StopGateway();
      // Returns before the closing report, which would overwrite the check point and wait hint of
      // STOP_PENDING with zeros.
      return;
    case SERVICE_CONTROL_PAUSE:
      PauseGateway();
      break;
    case SERVICE_CONTROL_CONTINUE:
      ContinueGateway();
      break;
    default:
      break;
  }
  ReportServiceState(CurrentStatus().dwCurrentState, NO_ERROR, 0, 0, 0);
}

BOOL ConsoleCtrlHandler(DWORD dwEvent) {
  if (dwEvent != CTRL_C_EVENT && dwEvent != CTRL_BREAK_EVENT) return FALSE;
  SignalStop();
  return TRUE;
}

BOOL FServiceMode() { return g_state.serviceMode; }
HANDLE GetStopEvent() { return g_state.stop; }

HRESULT HrGetServiceName(LPSTR lpszBuffer) {
  // Copies the whole 256-byte array whatever the name's length, then writes one more NUL at index
  // 256.
  std::memcpy(lpszBuffer, g_state.name, kServiceNameMax + 1);
  lpszBuffer[kServiceNameMax + 1] = '\0';
  return S_OK;
}

DWORD SetExitCodes(DWORD dwWin32, DWORD dwSpecific) {
  std::lock_guard lock(g_statusLock);
  g_state.exitWin32 = dwWin32;
  g_state.exitSpecific = dwSpecific;
  return dwWin32;
}

void SignalStop() {
  if (g_state.stop != nullptr) SetEvent(g_state.stop);
}

HRESULT SignalWorkerDone() {
  if (g_state.done == nullptr || !SetEvent(g_state.done)) return E_FAIL;
  return S_OK;
}

// Gives 3 for a stop and 0 when the time ran out. A failed wait also gives 3, so a caller that
// looks only at *pdwWhich ends instead of looping.
HRESULT HrWaitForStop(DWORD dwTimeout, DWORD* pdwWhich) {
  DWORD rc = WaitForSingleObject(g_state.stop, dwTimeout);
  if (rc == WAIT_OBJECT_0) {
    *pdwWhich = 3;
    return S_OK;
  }
  if (rc == WAIT_TIMEOUT || rc == WAIT_ABANDONED) {
    *pdwWhich = 0;
    return S_OK;
  }
  *pdwWhich = 3;
  return E_FAIL;
}

HRESULT HrCheckPauseStop() {
  // Lowest index first: stop before pause before continue.
  HANDLE all[3] = {g_state.stop, g_state.pause, g_state.resume};
  // A zero timeout makes this a poll. With stop and pause both set the lowest index wins, so a
  // paused gateway can still be stopped.
  DWORD rc = WaitForMultipleObjects(3, all, FALSE, 0);
  if (rc == WAIT_OBJECT_0) return ZEL_E_STOP;
  if (rc == WAIT_OBJECT_0 + 2 || rc == WAIT_TIMEOUT || (rc >= WAIT_ABANDONED_0 && rc < WAIT_ABANDONED_0 + 3))
    return S_OK;
  if (rc != WAIT_OBJECT_0 + 1) return E_FAIL;
  // Paused: pause itself is left out, as it stays signalled and would end the wait at once.
  HANDLE either[2] = {g_state.stop, g_state.resume};
  rc = WaitForMultipleObjects(2, either, FALSE, INFINITE);
  if (rc == WAIT_OBJECT_0) return ZEL_E_STOP;
  if (rc == WAIT_OBJECT_0 + 1) return S_OK;
  return E_FAIL;
}

HANDLE CreateCountedThread(LONG volatile* plStarted, LONG volatile* plFinished, LPSECURITY_ATTRIBUTES lpsa,
                           SIZE_T cbStack, COUNTED_THREAD_ROUTINE pfnRoutine, LPVOID lpvArg, DWORD dwFlags,
                           LPDWORD lpdwThreadId) {
  SetLastError(NO_ERROR);
  auto* block = new (std::nothrow) CountedStart{plStarted, plFinished, pfnRoutine, lpvArg};
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HANDLE h = CreateThread(lpsa, cbStack, CountedThreadStart, block, dwFlags, lpdwThreadId);
  // No thread took the block over, so it is freed here; after success CountedThreadStart frees it.
  if (h == nullptr) delete block;
  return h;
}
