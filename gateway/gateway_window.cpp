// The gateway's main thread: the hidden window "ZEL Gateway" whose message
// loop carries the stop sequence, the start-up, the stop watcher and the
// worker thread.
#include "platform/ui/window.h"

#include "gateway/gateway_entries.h"
#include "gateway/gateway_flow.h"
#include "gateway/gateway_mapi.h"
#include "gateway/service_control.h"
#include "platform/win32/errors.h"

namespace zel::gateway {
namespace {

constexpr const char* kClassName = "ZEL";
constexpr const char* kWindowTitle = "ZEL Gateway";
constexpr DWORD kWorkerWaitMs = 120000;

HWND g_hwnd = nullptr;
HANDLE g_worker = nullptr;
bool g_stopSequenceDone = false;

// Waits for the worker's done event in slices of half the stop wait hint,
// reporting a new stop check point before each, with no overall limit.
void WaitForWorkerDone() {
  for (;;) {
    if (FServiceMode()) ReportServiceState(SERVICE_STOP_PENDING, NO_ERROR, 0, NextCheckPoint(kStop), WaitHint(kStop));
    DWORD rc = WaitForSingleObject(DoneEvent(), WaitHint(kStop) / 2);
    if (rc == WAIT_TIMEOUT) continue;
    return;  // signalled, abandoned, or a wait that cannot be made
  }
}

LRESULT CALLBACK GatewayWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DESTROY:
      if (g_stopSequenceDone) return 0;  // the window's own end after the loop
      g_stopSequenceDone = true;
      WaitForWorkerDone();
      if (g_worker != nullptr) {
        WaitForSingleObject(g_worker, kWorkerWaitMs);
        CloseHandle(g_worker);
        g_worker = nullptr;
      }
      GatewayEntriesInUse().HrStopGateway();
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      SignalStop();
      return 0;
    case WM_QUERYOPEN:
      return 0;  // stays an icon
    case WM_ICONERASEBKGND:
      DefWindowProcA(hwnd, msg, wParam, lParam);
      PostMessageA(hwnd, WM_PAINTICON, 0, 0);
      return 0;
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

bool RegisterGatewayClass() {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = GatewayWndProc;
  wc.hInstance = Startup().instance;
  wc.hIcon = LoadIconA(Startup().instance, MAKEINTRESOURCEA(32512));
  if (wc.hIcon == nullptr) wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = kClassName;
  return RegisterClassA(&wc) != 0;
}

bool CreateGatewayWindow() {
  g_hwnd = CreateWindowExA(0, kClassName, kWindowTitle, WS_POPUP | WS_MINIMIZE | WS_VISIBLE | WS_SYSMENU, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, Startup().instance, nullptr);
  if (g_hwnd == nullptr) return false;
  if (!FServiceMode()) {
    ShowWindow(g_hwnd, Startup().show);
    UpdateWindow(g_hwnd);
  }
  return true;
}

DWORD StopWatcherThread(LPVOID stopEvent) {
  if (g_hwnd != nullptr && IsWindow(g_hwnd)) {
    WaitForSingleObject(static_cast<HANDLE>(stopEvent), INFINITE);
    if (IsWindow(g_hwnd)) PostMessageA(g_hwnd, WM_DESTROY, 0, 0);
  }
  return 0;
}

void WaitForHandlerThreads() {
  HANDLE handles[2];
  DWORD n = 0;
  if (HANDLE mail = GatewayEntriesInUse().GetMailHandlerThread()) handles[n++] = mail;
  if (HANDLE file = GatewayEntriesInUse().GetFileHandlerThread()) handles[n++] = file;
  if (n > 0) WaitForMultipleObjects(n, handles, TRUE, INFINITE);
}

DWORD GatewayWorkerThread(LPVOID) {
  try {
    GatewayEntriesInUse().GatewayMain();
  } catch (...) {
    SetLastError(ERROR_UNHANDLED_EXCEPTION);
    SetExitCodes(kExitFatalGatewayError, 0);
    SignalStop();
  }
  try {
    WaitForHandlerThreads();
    SignalWorkerDone();
  } catch (...) {
    SetLastError(ERROR_UNHANDLED_EXCEPTION);
  }
  return 0;
}

}  // namespace

DWORD GatewayMainThread(LPVOID stopEvent) {
  g_hwnd = nullptr;
  g_worker = nullptr;
  g_stopSequenceDone = false;
  HANDLE watcher = nullptr;
  bool started = (Startup().previous != nullptr || RegisterGatewayClass()) && CreateGatewayWindow();
  bool stopSignalled = false;
  if (started && FAILED(GatewayEntriesInUse().HrStartGateway(Startup().instance, Startup().previous, g_hwnd,
                                                             Startup().commandLine))) {
    started = false;
    stopSignalled = true;  // HrStartGateway has asked for the stop
  }
  if (started) {
    watcher = CreateThread(nullptr, 0, StopWatcherThread, stopEvent, 0, nullptr);
    if (watcher == nullptr) {
      SignalStop();
      stopSignalled = true;
      GatewayEntriesInUse().HrStopGateway();
      started = false;
    }
  }
  if (started) {
    g_worker = CreateThread(nullptr, 0, GatewayWorkerThread, stopEvent, 0, nullptr);
    if (g_worker == nullptr) {
      // Without a worker nothing would set the done event, and the stop
      // sequence would wait for it for ever.
      SignalStop();
      SignalWorkerDone();
    }
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  } else {
    if (!stopSignalled) SignalStop();
    SetExitCodes(kExitStartFailed, 0);
  }
  if (watcher != nullptr) {
    // The watcher waits for the stop event, which is set by now.
    SignalStop();
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
  }
  // The thread's window ends with it, as on the platform.
  if (g_hwnd != nullptr && IsWindow(g_hwnd)) {
    g_stopSequenceDone = true;
    DestroyWindow(g_hwnd);
  }
  g_hwnd = nullptr;
  return 0;
}

}  // namespace zel::gateway
