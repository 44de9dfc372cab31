// Mutexes over robust process-shared pthread mutexes in shared sections.
#include "platform/win32/named_mutex.h"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/win32/files.h"
#include "platform/win32/handle.h"
#include "platform/win32/shared_memory.h"

namespace zel::win32 {
namespace {

// Section layout: magic at 0, the pthread mutex at 8.
constexpr std::uint32_t kMutexMagic = 0x58544D5A;  // "ZMTX"
constexpr std::size_t kMutexOffset = 8;
constexpr std::uint64_t kMutexSectionBytes = 128;
// Every user of the section relies on this fixed layout, so the mutex has to fit behind the
// offset. With glibc on x86-64 it takes 40 bytes and ends at byte 48 of 128.
static_assert(kMutexOffset + sizeof(pthread_mutex_t) <= kMutexSectionBytes);

void InitialiseMutex(BYTE* data) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(data + kMutexOffset), &attributes);
  pthread_mutexattr_destroy(&attributes);
  // Written last, so the mark goes in only once the mutex behind it is set up.
  std::uint32_t magic = kMutexMagic;
  std::memcpy(data, &magic, sizeof magic);  // host order: only this machine reads it
}

// Tells a mutex section from any other by size and mark. The size comes first, so a section that
// is too short is refused before its bytes are read.
bool IsMutexSection(const SharedSection& section) {
  std::uint32_t magic = 0;
  if (section.size() < kMutexSectionBytes) return false;
  std::memcpy(&magic, section.data(), sizeof magic);
  return magic == kMutexMagic;
}

// One handle on a mutex. Every state change happens with WaitLock held.
class Mutex final : public Waitable {
 public:
  explicit Mutex(std::shared_ptr<SharedSection> section)
      : section_(std::move(section)), mutex_(reinterpret_cast<pthread_mutex_t*>(section_->data() + kMutexOffset)) {}

  bool CrossProcess() const override { return true; }

  // Takes the mutex tentatively: Acquire keeps it, Decline gives it back.
  bool IsSignaled() const override {
    // A hold already taken here must not be taken again: the pthread mutex is recursive, and a
    // second trylock would add a count that no later unlock matches.
    if (pending_ != Pending::kNone) return true;
    int rc = pthread_mutex_trylock(mutex_);
    if (rc == 0) {
      pending_ = Pending::kTaken;
    } else if (rc == EOWNERDEAD) {
      // EOWNERDEAD means this thread now has the lock. It must be marked consistent before it is
      // unlocked, or the mutex becomes unusable for everyone.
      pthread_mutex_consistent(mutex_);
      pending_ = Pending::kAbandoned;
    }
    return pending_ != Pending::kNone;
  }
  // Turns the tentative hold into a real one and returns whether the previous owner died. The
  // pthread lock was already taken in IsSignaled, so only the bookkeeping is left.
  bool Acquire() override {
    bool abandoned = pending_ == Pending::kAbandoned;
    if (abandoned) section_->ResetPins();  // the dead owner's holds are gone
    // One pin for each acquisition, matched by one Unpin in Release: a thread that acquires twice
    // must release twice before the section comes back.
    section_->Pin();
    pending_ = Pending::kNone;
    return abandoned;
  }
  void Decline() override {
    if (pending_ == Pending::kNone) return;
    // The pthread mutex belongs to a thread, so this has to run on the thread that called
    // IsSignaled.
    pthread_mutex_unlock(mutex_);
    pending_ = Pending::kNone;
  }

  // Called with WaitLock held; the section comes back when this was the
  // last hold, to be dropped outside the lock.
  bool Release(std::shared_ptr<SharedSection>* unpinned) {
    // The unlock comes first because it also checks ownership: it fails for a thread that does not
    // hold the mutex, and the pin count then stays as it was.
    if (pthread_mutex_unlock(mutex_) != 0) return false;
    *unpinned = section_->Unpin();
    return true;
  }

 private:
  enum class Pending { kNone, kTaken, kAbandoned };
  std::shared_ptr<SharedSection> section_;
  pthread_mutex_t* mutex_;
  mutable Pending pending_ = Pending::kNone;
};

HANDLE MutexHandle(SharedSection::Opened opened) {
  if (!opened.section) {
    SetLastError(opened.error);
    return nullptr;
  }
  // The name may belong to a section that is no mutex; its bytes must not be used as one.
  if (!IsMutexSection(*opened.section)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return ToHandle(new Mutex(std::move(opened.section)));
}

}  // namespace
}  // namespace zel::win32

using namespace zel::win32;

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  std::string_view key = name != nullptr ? name : "";
  if (key.size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  auto opened = SharedSection::Open("mutex", key, true, kMutexSectionBytes, PAGE_READWRITE, InitialiseMutex);
  // Read before opened is moved from in the next call.
  bool existed = opened.existed;
  HANDLE handle = MutexHandle(std::move(opened));
  if (handle == nullptr) return nullptr;
  // Ownership is taken through an ordinary wait, so the pin is counted just as for any later
  // acquisition.
  if (initialOwner && !existed) WaitForSingleObject(handle, 0);  // new: nobody else can hold it
  // Set after the wait, so the caller sees this value and not one left by the calls above.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (std::string_view(name).size() > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  // Nothing is created here, hence no size, protection or initialiser; MutexHandle checks what was
  // found.
  HANDLE handle = MutexHandle(SharedSection::Open("mutex", name, false, 0, 0, nullptr));
  if (handle != nullptr) SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
  auto* mutex = FromHandle<Mutex>(handle);
  if (mutex == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Declared outside the locked block, so that a section given back by Release is destroyed after
  // WaitLock is free again.
  std::shared_ptr<SharedSection> unpinned;
  bool released = false;
  {
    std::lock_guard lock(WaitLock());
    released = mutex->Release(&unpinned);
  }
  if (!released) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  WaitCondition().notify_all();
  return TRUE;
}
