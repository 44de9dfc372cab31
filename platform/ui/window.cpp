// Headless windows and per-thread message queues.
#include "platform/ui/window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/registry_text.h"
#include "platform/win32/sync.h"

namespace zel::ui {
namespace {

namespace text = zel::win32::text;

// A message sent from another thread waits here for its result.
struct SentMessage {
  MSG msg = {};
  LRESULT result = 0;
  // Set under g_lock, by the receiving thread or by QueueRelease when that thread ends. The sender
  // loops on this flag and not on the wake-up itself, because g_changed also fires for other
  // queues.
  bool done = false;
};

struct Queue {
  std::deque<MSG> posted;
  // Shared ownership: the sender keeps reading its message after the receiver has popped it from
  // here.
  std::deque<std::shared_ptr<SentMessage>> sent;
  // A flag and not a queued message, so that WM_QUIT comes out only once no posted message
  // matches.
  bool quit = false;
  int quitCode = 0;
};

struct Window {
  std::string className;  // folded
  std::string title;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  // The creating thread. Posted and sent messages are routed by it, and only this thread may
  // destroy the window.
  DWORD thread = 0;
  bool visible = false;
  bool minimised = false;
};

struct WindowClass {
  WNDCLASSA wc = {};
  std::string name;
};

// One lock and one condition for every queue: few windows, exact wake-ups.
// Never destroyed: a thread still ending when the process exits frees its
// queue after the static destructors have run.
std::mutex& g_lock = *new std::mutex;
// Waiters of different queues share this condition, so it is signalled with notify_all; waking a
// single thread could pick one whose queue has not changed.
std::condition_variable& g_changed = *new std::condition_variable;
// Map nodes do not move on insertion, so a Queue reference stays good while the lock is dropped
// around a procedure.
std::map<DWORD, Queue>& g_queues = *new std::map<DWORD, Queue>;
std::map<HWND, Window>& g_windows = *new std::map<HWND, Window>;
std::map<std::string, WindowClass>& g_classes = *new std::map<std::string, WindowClass>;
// Handles rise by 4, 0x10000 then 0x10004, and are not given out again after a window is
// destroyed.
ULONG_PTR g_nextWindow = 0x10000;
ATOM g_nextAtom = 0xC000;

// Only the addresses matter: they serve as distinct handles that are not null.
int g_stockIcon, g_stockCursor;

std::string Fold(const char* s) { return text::UpperCp1252(s ? s : ""); }

// Needs g_lock held. The pointer is good only until the lock is dropped, since a procedure or
// another thread may then erase the window.
Window* Find(HWND window) {
  auto it = g_windows.find(window);
  return it == g_windows.end() ? nullptr : &it->second;
}

// A zero low and high lets every message through; otherwise both ends count, so 0x0400 to 0x0400
// admits WM_USER alone. Thread messages carry a null hwnd and match only when no window is asked
// for.
bool Matches(const MSG& m, HWND window, UINT low, UINT high) {
  if (window != nullptr && m.hwnd != window) return false;
  if (low == 0 && high == 0) return true;
  return m.message >= low && m.message <= high;
}

DWORD Now() { return GetTickCount(); }

// Frees the thread's queue when the thread ends; a message still waiting
// there is answered 0, so that its sender does not wait for ever.
struct QueueRelease {
  DWORD thread = 0;
  ~QueueRelease() {
    if (thread == 0) return;
    std::lock_guard lock(g_lock);
    auto it = g_queues.find(thread);
    if (it == g_queues.end()) return;
    // The result keeps its initial 0, which is what the sender returns.
    for (auto& sent : it->second.sent) sent->done = true;
    g_queues.erase(it);
    g_changed.notify_all();
  }
};
thread_local QueueRelease t_queueRelease;

// The calling thread's queue, made on first use; g_lock is held.
Queue& OwnQueue() {
  DWORD self = GetCurrentThreadId();
  // Using the thread-local object here is what brings its destructor to run at the end of this
  // thread.
  t_queueRelease.thread = self;
  return g_queues[self];
}

// Runs the messages other threads sent to this one; called with the lock
// held, which it drops around each procedure.
void RunSent(std::unique_lock<std::mutex>& lock, Queue& queue) {
  // Tested again after each procedure, as more messages may have arrived while the lock was free.
  while (!queue.sent.empty()) {
    auto sent = queue.sent.front();
    // Popped before the procedure runs: if the procedure pumps messages itself, the nested call
    // must not run this one again.
    queue.sent.pop_front();
    // Looked up only now, as the window may have gone since the message was sent; it is then
    // answered 0.
    Window* w = Find(sent->msg.hwnd);
    WNDPROC proc = w ? w->proc : nullptr;
    // g_lock is not recursive, and the procedure may call any function here that takes it.
    lock.unlock();
    LRESULT result = proc ? proc(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam) : 0;
    lock.lock();
    sent->result = result;
    sent->done = true;
    g_changed.notify_all();
  }
}

// Takes the next matching message; false when none is there.
bool Take(Queue& queue, LPMSG msg, HWND window, UINT low, UINT high, bool remove) {
  // Searches in posting order; messages that the filter passes over stay queued in their places.
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!Matches(*it, window, low, high)) continue;
    *msg = *it;
    if (remove) queue.posted.erase(it);
    return true;
  }
  // The filter is not applied to WM_QUIT: a caller asking for WM_USER alone still gets it, even
  // with a WM_CLOSE left in the queue.
  if (queue.quit) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, Now(), {0, 0}};
    if (remove) queue.quit = false;
    return true;
  }
  return false;
}

// Needs g_lock held. It never makes a queue for the target thread, only for a thread that already
// has one.
bool Post(DWORD thread, const MSG& msg) {
  auto it = g_queues.find(thread);
  if (it == g_queues.end()) {
    // A thread that owns a window has a queue; one that never asked does not.
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  it->second.posted.push_back(msg);
  g_changed.notify_all();
  return true;
}

// Runs the procedure on the calling thread, whichever thread owns the window; SendMessageA sorts
// out the thread first. The lock covers only the lookup.
LRESULT Call(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = w->proc;
  }
  return proc(window, message, wParam, lParam);
}

}  // namespace
}  // namespace zel::ui

using namespace zel::ui;

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (wc == nullptr || wc->lpfnWndProc == nullptr || wc->lpszClassName == nullptr || *wc->lpszClassName == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(g_lock);
  std::string name = Fold(wc->lpszClassName);
  // Names are compared folded, so two that differ only in case are the same class.
  if (g_classes.count(name) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowClass entry;
  entry.wc = *wc;
  entry.name = wc->lpszClassName;
  entry.wc.lpszClassName = nullptr;  // the caller's text need not outlive the call
  entry.wc.lpszMenuName = nullptr;
  g_classes[name] = entry;
  return g_nextAtom++;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  std::lock_guard lock(g_lock);
  // A null name folds to an empty one, which RegisterClassA refuses, so it ends as a class that
  // does not exist.
  std::string name = Fold(className);
  if (g_classes.count(name) == 0) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  for (const auto& [h, w] : g_windows)
    if (w.className == name) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  g_classes.erase(name);
  return TRUE;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int, int, HWND parent, HMENU,
                     HINSTANCE, LPVOID) {
  HWND window = nullptr;
  {
    std::lock_guard lock(g_lock);
    auto it = g_classes.find(Fold(className));
    if (it == g_classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // The parent is only checked for existence; no link to it is stored.
    if (parent != nullptr && Find(parent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    Window w;
    w.className = it->first;
    w.title = windowName ? windowName : "";
    w.proc = it->second.wc.lpfnWndProc;
    w.style = style;
    w.thread = GetCurrentThreadId();
    w.visible = (style & WS_VISIBLE) != 0;
    w.minimised = (style & WS_MINIMIZE) != 0;
    window = reinterpret_cast<HWND>(g_nextWindow);
    g_nextWindow += 4;
    g_windows[window] = w;
    OwnQueue();  // the creating thread now has a queue
  }
  // The window is already in the map, so its procedure can use the handle during WM_CREATE. An
  // answer of -1 cancels the creation.
  if (Call(window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(window);
    // Set after DestroyWindow, so that this is the error the caller finds.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return window;
}

BOOL DestroyWindow(HWND window) {
  {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Sent while the handle is still valid and with the lock free, so the procedure can still query
  // its window.
  Call(window, WM_DESTROY, 0, 0);
  std::lock_guard lock(g_lock);
  // Erased by handle and not through the earlier pointer, which may be stale after the procedure
  // ran. Messages still queued for the window find no procedure when dispatched.
  g_windows.erase(window);
  return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
  bool restore = false;
  BOOL wasVisible = FALSE;
  {
    std::lock_guard lock(g_lock);
    Window* w = Find(window);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasVisible = w->visible ? TRUE : FALSE;
    switch (command) {
      case SW_HIDE:
        w->visible = false;
        break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE:
        w->visible = true;
        w->minimised = true;
        break;
      case SW_SHOW:
      case SW_SHOWNA:
        w->visible = true;
        break;
      default:  // the commands that show the window restored or maximised
        w->visible = true;
        // Only a minimised window is asked; for others the command just makes them visible.
        restore = w->minimised;
        break;
    }
  }
  // A minimised window is asked before it opens.
  if (restore && Call(window, WM_QUERYOPEN, 0, 0) != 0) {
    std::lock_guard lock(g_lock);
    // Found afresh, because the procedure may have destroyed the window while answering.
    if (Window* w = Find(window)) w->minimised = false;
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND window) {
  std::lock_guard lock(g_lock);
  if (Find(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL OpenIcon(HWND window) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ShowWindow(window, SW_RESTORE);
  // Reports the outcome, not the attempt: FALSE when the procedure refused WM_QUERYOPEN.
  return IsIconic(window) ? FALSE : TRUE;
}

BOOL IsWindow(HWND window) {
  std::lock_guard lock(g_lock);
  return Find(window) != nullptr ? TRUE : FALSE;
}
BOOL IsIconic(HWND window) {
  std::lock_guard lock(g_lock);
  Window* w = Find(window);
  return w != nullptr && w->minimised ? TRUE : FALSE;
}
BOOL IsWindowVisible(HWND window) {
  std::lock_guard lock(g_lock);
  Window* w = Find(window);
  return w != nullptr && w->visible ? TRUE : FALSE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  std::lock_guard lock(g_lock);
  // Walks in handle order, so the oldest matching window wins. A null class or title matches any,
  // and titles compare without case.
  for (const auto& [h, w] : g_windows) {
    if (className != nullptr && w.className != Fold(className)) continue;
    if (windowName != nullptr && Fold(windowName) != Fold(w.title.c_str())) continue;
    return h;
  }
  return nullptr;
}

// Returns -1 for a null msg or an unknown window, so a loop that tests only for nonzero would go
// on after an error.
BOOL GetMessageA(LPMSG msg, HWND window, UINT low, UINT high) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::unique_lock lock(g_lock);
  if (window != nullptr && Find(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  Queue& queue = OwnQueue();
  for (;;) {
    // Sent messages go before posted ones and are never returned to the caller; their senders are
    // blocked until they are answered.
    RunSent(lock, queue);
    if (Take(queue, msg, window, low, high, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // Any change to any queue ends this wait, so the loop looks again before it returns.
    g_changed.wait(lock);
  }
}

BOOL PeekMessageA(LPMSG msg, HWND window, UINT low, UINT high, UINT remove) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::unique_lock lock(g_lock);
  Queue& queue = OwnQueue();
  // Even a peek that removes nothing answers the waiting senders.
  RunSent(lock, queue);
  return Take(queue, msg, window, low, high, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }  // no keyboard, nothing to translate

LRESULT DispatchMessageA(const MSG* msg) {
  // A thread message has no window and so no procedure to run.
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return Call(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(g_lock);
  Window* w = Find(window);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return Post(w->thread, MSG{window, message, wParam, lParam, Now(), {0, 0}}) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(g_lock);
  return Post(threadId, MSG{nullptr, message, wParam, lParam, Now(), {0, 0}}) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard lock(g_lock);
  Queue& queue = OwnQueue();
  // A second call before WM_QUIT is taken replaces the exit code; it does not queue another.
  queue.quit = true;
  queue.quitCode = exitCode;
  g_changed.notify_all();
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lock(g_lock);
  Window* w = Find(window);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->thread == GetCurrentThreadId()) {
    // Call takes g_lock itself, so holding it here would deadlock.
    lock.unlock();
    return Call(window, message, wParam, lParam);
  }
  auto sent = std::make_shared<SentMessage>();
  sent->msg = MSG{window, message, wParam, lParam, Now(), {0, 0}};
  auto owner = g_queues.find(w->thread);
  if (owner == g_queues.end()) return 0;  // its thread has ended: nobody answers
  owner->second.sent.push_back(sent);
  g_changed.notify_all();
  // While it waits, this thread still answers what is sent to it.
  Queue& own = OwnQueue();
  while (!sent->done) {
    // Without this, two threads sending to each other would both wait for ever.
    RunSent(lock, own);
    // Tested again because RunSent drops the lock, and the answer may have come then; waiting
    // after that could miss its wake-up.
    if (!sent->done) g_changed.wait(lock);
  }
  return sent->result;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_QUERYOPEN:
      return TRUE;
    default:
      // For WM_CREATE this 0 lets the creation go ahead.
      return 0;
  }
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (instance != nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The name is compared as a pointer value, not as text.
  return name == IDI_APPLICATION ? static_cast<HICON>(&g_stockIcon) : nullptr;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (instance != nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // IDC_ARROW has the same number as IDI_APPLICATION; the separate object keeps the two handles
  // apart.
  return name == IDC_ARROW ? static_cast<HCURSOR>(&g_stockCursor) : nullptr;
}
