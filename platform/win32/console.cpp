// Console control events from signals, run on a thread of their own.
#include "platform/win32/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/registry_text.h"

namespace zel::win32 {
namespace {

// Turns SIGINT and SIGQUIT into console control events and routes debug text. The signal handler
// writes one byte to a pipe; a detached thread reads it and calls the registered handlers, or ends
// the process by the signal's default action. The first SetConsoleCtrlHandler call sets this up
// through Start. Debug output is independent of it, with its own lock and hook.
std::mutex g_lock;
std::vector<PHANDLER_ROUTINE> g_handlers;
bool g_ignoreCtrlC = false;
int g_pipe[2] = {-1, -1};
std::once_flag g_started;

std::mutex g_debugLock;
std::function<void(std::string_view)> g_debugHook;

// Only a write to the pipe is safe inside a signal handler.
void OnSignal(int signal) {
  // The interrupted code may be about to read errno, which write can change.
  int saved = errno;
  char code = static_cast<char>(signal == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT);
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &code, 1);
  errno = saved;
}

void EndLikeTheSignal(DWORD event) {
  int signal = event == CTRL_C_EVENT ? SIGINT : SIGQUIT;
  struct sigaction action = {};
  // Without restoring the default action first, raise would only run OnSignal and queue the event
  // again.
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void Dispatch() {
  for (;;) {
    char code = 0;
    ssize_t n = read(g_pipe[0], &code, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    DWORD event = static_cast<DWORD>(code);
    std::vector<PHANDLER_ROUTINE> handlers;
    bool ignore = false;
    {
      std::lock_guard lock(g_lock);
      // Handlers run from this copy with g_lock free, so one of them may call
      // SetConsoleCtrlHandler without deadlock.
      handlers = g_handlers;
      ignore = g_ignoreCtrlC && event == CTRL_C_EVENT;
    }
    if (ignore) continue;
    bool handled = false;
    for (auto it = handlers.rbegin(); it != handlers.rend() && !handled; ++it) handled = (*it)(event) != FALSE;
    if (!handled) EndLikeTheSignal(event);
  }
}

bool Start() {
  bool ok = true;
  std::call_once(g_started, [&ok] {
    if (pipe2(g_pipe, O_CLOEXEC) != 0) {
      ok = false;
      return;
    }
    // The pipe has to exist before the thread reads it and before OnSignal, installed below, can
    // write to it.
    std::thread(Dispatch).detach();
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
  });
  // A later call skips the lambda and keeps ok true; the descriptor, still -1, tells it that the
  // pipe failed earlier.
  return ok && g_pipe[1] >= 0;
}

}  // namespace

void SetDebugOutputHook(std::function<void(std::string_view)> hook) {
  std::lock_guard lock(g_debugLock);
  g_debugHook = std::move(hook);
}

}  // namespace zel::win32

using namespace zel::win32;

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (!Start()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  std::lock_guard lock(g_lock);
  if (handler == nullptr) {
    g_ignoreCtrlC = add != FALSE;
    return TRUE;
  }
  if (add) {
    g_handlers.push_back(handler);
    return TRUE;
  }
  auto it = std::find(g_handlers.rbegin(), g_handlers.rend(), handler);
  if (it == g_handlers.rend()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A reverse iterator's base lies one past its element, hence the std::next. From A, B, A,
  // removing A drops the last one, so a handler added twice must be removed twice.
  g_handlers.erase(std::next(it).base());
  return TRUE;
}

BOOL GenerateConsoleCtrlEvent(DWORD ctrlEvent, DWORD processGroupId) {
  if ((ctrlEvent != CTRL_C_EVENT && ctrlEvent != CTRL_BREAK_EVENT) || processGroupId != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return raise(ctrlEvent == CTRL_C_EVENT ? SIGINT : SIGQUIT) == 0 ? TRUE : FALSE;
}

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  std::lock_guard lock(g_debugLock);
  if (g_debugHook) {
    // The hook runs with g_debugLock held, so it must not write debug output or replace itself.
    g_debugHook(text);
  } else {
    std::fputs(text, stderr);
  }
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  OutputDebugStringA(zel::win32::text::Utf16ToCp1252(text).c_str());
}
