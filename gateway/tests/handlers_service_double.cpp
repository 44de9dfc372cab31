// The service frame's events and counted threads as the handlers see them:
// a manual-reset stop event, pause that blocks HrCheckPauseStop until
// continue or stop, and exit codes kept for inspection.
#include "gateway/tests/handlers_service_double.h"

#include <atomic>
#include <memory>

#include "gateway/handler_services.h"
#include "platform/win32/errors.h"

namespace {

// The event is made on first use and shared by the whole process. Being manual-reset, it releases
// every waiting thread and stays set until Reset.
HANDLE StopEvent() {
  static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}
HANDLE RunningEvent() {  // set while not paused
  static HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  return event;
}
std::atomic<DWORD> g_exitCode{0};
std::atomic<int> g_refuseIn{0};

// Carries the arguments to the new thread, which takes ownership of it.
struct Counted {
  LONG volatile* started;
  LONG volatile* finished;
  COUNTED_THREAD_ROUTINE routine;
  LPVOID arg;
};

DWORD CountedMain(LPVOID p) {
  std::unique_ptr<Counted> c(static_cast<Counted*>(p));
  // Started is raised before the routine and finished after it, so their difference is the number
  // of routines still running.
  InterlockedIncrement(c->started);
  c->routine(c->arg);
  InterlockedIncrement(c->finished);
  return 0;
}

HANDLE DoubleStopEvent() { return StopEvent(); }
DWORD DoubleSetExitCodes(DWORD dwWin32, DWORD) {
  g_exitCode = dwWin32;
  return dwWin32;
}
void DoubleSignalStop() { SetEvent(StopEvent()); }

HRESULT DoubleCheckPauseStop() {
  // The stop comes first because the lowest signalled index wins: with both events set, the result
  // is the stop and not S_OK. A paused caller blocks here without a time limit.
  HANDLE both[2] = {StopEvent(), RunningEvent()};
  DWORD r = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  if (r == WAIT_OBJECT_0) return ZEL_E_STOP;
  return r == WAIT_OBJECT_0 + 1 ? S_OK : E_FAIL;
}

HANDLE DoubleCreateCountedThread(LONG volatile* plStarted, LONG volatile* plFinished, LPSECURITY_ATTRIBUTES lpsa,
                                 SIZE_T cbStack, COUNTED_THREAD_ROUTINE pfnRoutine, LPVOID lpvArg, DWORD dwFlags,
                                 LPDWORD lpdwThreadId) {
  // Counts down to the refused call: with 3, two calls pass and the third fails. The counter then
  // rests at 0, so later calls pass again.
  if (g_refuseIn > 0 && --g_refuseIn == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* c = new Counted{plStarted, plFinished, pfnRoutine, lpvArg};
  HANDLE h = CreateThread(lpsa, cbStack, CountedMain, c, dwFlags, lpdwThreadId);
  // No thread took the block over, so it is freed here.
  if (h == nullptr) delete c;
  return h;
}

constexpr HandlerServices kDoubles = {DoubleStopEvent, DoubleSetExitCodes, DoubleSignalStop, DoubleCheckPauseStop,
                                      DoubleCreateCountedThread};

}  // namespace

namespace handlers_double {
// Call this only when no handler is running, since clearing the stop event would let one that has
// not yet seen it carry on.
void Reset() {
  UseHandlerServices(&kDoubles);
  ResetEvent(StopEvent());
  SetEvent(RunningEvent());
  g_exitCode = 0;
  g_refuseIn = 0;
}
void Pause() { ResetEvent(RunningEvent()); }
void Continue() { SetEvent(RunningEvent()); }
DWORD ExitCode() { return g_exitCode; }
void Stop() { DoubleSignalStop(); }
bool StopSignalled() { return WaitForSingleObject(StopEvent(), 0) == WAIT_OBJECT_0; }
void RefuseThreadAfter(int n) { g_refuseIn = n; }
}  // namespace handlers_double
