// Kernel objects behind HANDLE values.
//
// Every HANDLE the layer hands out points at a KernelObject; CloseHandle
// drops one reference. Objects that can be waited on (events, threads,
// mutexes) derive from Waitable and share one process-wide wait lock, which
// keeps WaitForMultipleObjects simple and exact: a waiter sees every signal.
// Objects shared with other processes (named mutexes) cannot signal that
// condition; a wait that includes one looks again in short slices.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/win32/types.h"

namespace zel::win32 {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  std::atomic<long> refs_{1};
};

// Process-wide lock and condition for every waitable object.
std::mutex& WaitLock();
std::condition_variable& WaitCondition();

class Waitable : public KernelObject {
 public:
  // Called with WaitLock held: is the object signalled for this waiter?
  virtual bool IsSignaled() const = 0;
  // Called with WaitLock held after a wait was satisfied by this object
  // (auto-reset events reset, mutexes are taken). Returns true when the
  // satisfied wait found the object abandoned.
  virtual bool Acquire() { return false; }
  // True for an object that another process can signal. Its IsSignaled may
  // take the object tentatively; Acquire keeps it, Decline gives it back
  // (a wait for all that found another object unsignalled).
  virtual bool CrossProcess() const { return false; }
  virtual void Decline() {}
};

// Casts a HANDLE to an object of type T, or nullptr when it is not one.
template <typename T>
T* FromHandle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  return dynamic_cast<T*>(static_cast<KernelObject*>(h));
}

inline HANDLE ToHandle(KernelObject* object) { return static_cast<HANDLE>(object); }

}  // namespace zel::win32
