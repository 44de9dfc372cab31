// Threads, events, waits and critical sections over the C++ thread library.
#include "platform/win32/sync.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/module.h"

namespace zel::win32 {

// Maps the Win32 calls onto reference-counted objects whose signaled state is guarded by one
// process-wide mutex and announced through one condition variable, both reached by the two
// accessors here. Events and threads change state under that mutex and then notify;
// WaitForMultipleObjects rechecks its objects under the same mutex after each wake-up. A handle is
// a pointer to its object, which lives on while a wait or its own running thread still holds a
// reference. Named events and suspended threads use separate locks.
std::mutex& WaitLock() {
  static std::mutex lock;
  return lock;
}
std::condition_variable& WaitCondition() {
  static std::condition_variable condition;
  return condition;
}

namespace {

// Held for each lookup, insertion and removal in the name map, which stores plain pointers and
// holds no reference on its events.
std::mutex g_namedLock;
std::map<std::string, class Event*>& NamedEvents() {
  static std::map<std::string, Event*> events;
  return events;
}

class Event final : public Waitable {
 public:
  Event(bool manual, bool initial, std::string name) : manual_(manual), signaled_(initial), name_(std::move(name)) {}
  ~Event() override {
    if (!name_.empty()) {
      std::lock_guard lock(g_namedLock);
      auto it = NamedEvents().find(name_);
      if (it != NamedEvents().end() && it->second == this) NamedEvents().erase(it);
    }
  }
  bool IsSignaled() const override { return signaled_; }
  bool Acquire() override {
    // An auto-reset event is used up by the wait it satisfies; a manual-reset one stays signaled.
    // The false result means the wait is not reported as abandoned.
    if (!manual_) signaled_ = false;
    return false;
  }
  void Set(bool value) { signaled_ = value; }
  bool manual() const { return manual_; }

 private:
  bool manual_;
  bool signaled_;
  std::string name_;
};

// Counting starts at 1 because 0 in t_threadId marks a thread that has no id yet.
std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

class Thread final : public Waitable {
 public:
  bool IsSignaled() const override { return finished_; }
  void Finish(DWORD code) {
    exitCode_ = code;
    finished_ = true;
  }
  // A routine that itself returns 259 can't be told from one still running.
  DWORD exitCode() const { return finished_ ? exitCode_ : STILL_ACTIVE; }

  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  DWORD id = 0;
  bool suspended = false;
  std::mutex startLock;
  std::condition_variable startCondition;

 private:
  bool finished_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

// Body of the detached thread. The id is set before the attach calls so that library code asking
// GetCurrentThreadId sees the one CreateThread gave out. The detach calls finish before the thread
// turns signaled, so a waiter does not resume ahead of them.
void RunThread(Thread* thread) {
  {
    std::unique_lock lock(thread->startLock);
    // The predicate is tested before blocking, so a ResumeThread that came first is not missed,
    // and an unsuspended thread passes straight through.
    thread->startCondition.wait(lock, [thread] { return !thread->suspended; });
  }
  t_threadId = thread->id;
  NotifyLoadedModules(DLL_THREAD_ATTACH);
  DWORD code = thread->start(thread->parameter);
  NotifyLoadedModules(DLL_THREAD_DETACH);
  {
    // Without this lock a waiter could find the thread unfinished, miss the notification and then
    // block for good.
    std::lock_guard lock(WaitLock());
    thread->Finish(code);
  }
  WaitCondition().notify_all();
  thread->Release();  // the running thread's own reference
}

struct CriticalSectionImpl {
  std::recursive_mutex mutex;
};

}  // namespace
}  // namespace zel::win32

using namespace zel::win32;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* thread = new Thread;
  thread->start = start;
  thread->parameter = parameter;
  thread->id = g_nextThreadId.fetch_add(1);
  thread->suspended = (creationFlags & CREATE_SUSPENDED) != 0;
  thread->AddRef();  // held by the running thread until it ends
  try {
    std::thread(RunThread, thread).detach();
  } catch (const std::system_error&) {
    thread->Release();
    thread->Release();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The thread may have ended already, but the reference behind the returned handle keeps the
  // object readable.
  if (threadId != nullptr) *threadId = thread->id;
  return ToHandle(thread);
}

// Opens the start gate and returns the state before: 1 on the call that lets a CREATE_SUSPENDED
// thread go, 0 afterwards. There is no suspend count.
DWORD ResumeThread(HANDLE handle) {
  auto* thread = FromHandle<Thread>(handle);
  if (thread == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard lock(thread->startLock);
  DWORD previous = thread->suspended ? 1 : 0;
  thread->suspended = false;
  thread->startCondition.notify_all();
  return previous;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto* thread = FromHandle<Thread>(handle);
  if (thread == nullptr || exitCode == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(WaitLock());
  *exitCode = thread->exitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  std::string key = name != nullptr ? name : "";
  if (!key.empty()) {
    // Lookup and insertion share one hold of the lock, so two callers racing on a name can't both
    // create it. For a name already present, manualReset and initialState are ignored.
    std::lock_guard lock(g_namedLock);
    auto it = NamedEvents().find(key);
    if (it != NamedEvents().end()) {
      it->second->AddRef();
      SetLastError(ERROR_ALREADY_EXISTS);
      return ToHandle(it->second);
    }
    auto* event = new Event(manualReset != FALSE, initialState != FALSE, key);
    NamedEvents()[key] = event;
    SetLastError(ERROR_SUCCESS);
    return ToHandle(event);
  }
  SetLastError(ERROR_SUCCESS);
  return ToHandle(new Event(manualReset != FALSE, initialState != FALSE, {}));
}

namespace {
BOOL ChangeEvent(HANDLE handle, bool value, bool pulse) {
  auto* event = FromHandle<Event>(handle);
  if (event == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(WaitLock());
    event->Set(value);
  }
  // The condition is shared by every wait, so waking just one thread could pick a waiter for some
  // other object.
  WaitCondition().notify_all();
  if (pulse) {
    // Give the waiters that are blocked now a chance to see the signal.
    std::this_thread::yield();
    std::lock_guard lock(WaitLock());
    event->Set(false);
  }
  return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE event) { return ChangeEvent(event, true, false); }
BOOL ResetEvent(HANDLE event) { return ChangeEvent(event, false, false); }
BOOL PulseEvent(HANDLE event) { return ChangeEvent(event, true, true); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<Waitable*> objects(count);
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = FromHandle<Waitable>(handles[i]);
    if (objects[i] == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  // A wait holds a reference on each object, as the platform's kernel does:
  // another thread closing a handle being waited on does not free the
  // object under the waiter. Released after the wait lock is let go.
  for (auto* object : objects) object->AddRef();
  // Declared before the lock below, so destruction in reverse order unlocks first, on each return
  // path.
  struct Held {
    std::vector<Waitable*>& objects;
    ~Held() {
      for (auto* object : objects) object->Release();
    }
  } held{objects};
  bool polled = false;
  for (auto* object : objects) polled = polled || object->CrossProcess();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(WaitLock());
  for (;;) {
    if (waitAll) {
      bool all = true;
      for (auto* object : objects) all = all && object->IsSignaled();
      if (all) {
        bool abandoned = false;
        // Acquire stands on the left so that it still runs for the remaining objects after one
        // came back abandoned. Nothing is taken until all were seen signaled.
        for (auto* object : objects) abandoned = object->Acquire() || abandoned;
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      }
      for (auto* object : objects) object->Decline();
    } else {
      // The lowest signaled index wins and the others keep their state: with objects 1 and 2
      // signaled, only 1 is acquired and the result is 1, or 0x81 if it was abandoned.
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->IsSignaled()) {
          bool abandoned = objects[i]->Acquire();
          return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        }
      }
    }
    // Tested after the objects, so a zero time-out still succeeds when the state is already right.
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (polled) {
      // Another process signals without our condition: look again soon.
      auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
      if (milliseconds != INFINITE && deadline <= slice) {
        WaitCondition().wait_until(lock, deadline);
        milliseconds = 0;
      } else {
        // An INFINITE wait comes here too. With 5 ms to go, two slices pass before the branch
        // above takes the rest.
        WaitCondition().wait_until(lock, slice);
      }
    } else if (milliseconds == INFINITE) {
      WaitCondition().wait(lock);
    } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: a signal may have come with the time-out.
      milliseconds = 0;
    }
  }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

BOOL CloseHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Drops one reference only: closing a running thread's handle does not stop it, as the thread
  // holds its own.
  static_cast<KernelObject*>(handle)->Release();
  return TRUE;
}

BOOL DuplicateHandleRef(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  static_cast<KernelObject*>(handle)->AddRef();
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->impl = new CriticalSectionImpl; }
void EnterCriticalSection(LPCRITICAL_SECTION section) {
  static_cast<CriticalSectionImpl*>(section->impl)->mutex.lock();
}
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return static_cast<CriticalSectionImpl*>(section->impl)->mutex.try_lock() ? TRUE : FALSE;
}
void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  static_cast<CriticalSectionImpl*>(section->impl)->mutex.unlock();
}
void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  // No thread may hold the mutex now, and the section needs InitializeCriticalSection again before
  // further use.
  delete static_cast<CriticalSectionImpl*>(section->impl);
  section->impl = nullptr;
}

LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

DWORD GetTickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days of the clock.
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
