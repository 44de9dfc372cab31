// Conformance: mutexes belong to a thread, count recursion, are shared by
// name between processes and are abandoned by an owner that ends.
#include "platform/win32/named_mutex.h"

#include <gtest/gtest.h>

#include "platform/win32/tests/cross_process.h"

using zel::win32::UniqueHandle;
using zel::win32::test::Peer;
using zel::win32::test::Signal;

namespace {

// Exercises the Win32 mutex calls through three kinds of contender: the test's own thread, a
// helper thread of the same process, and a peer process that reaches the mutex by name. The helper
// thread hands back the result of its wait as its exit code and never releases, so a successful
// wait there leaves the mutex abandoned, and later steps count on that. In the two-process tests
// the peer first awaits a signal that the name exists, and reports a failed step by a nonzero exit
// code that the parent reads from Join. Each test depends on the order of its steps, since every
// wait and release changes the owner or count that the next line checks.
struct Attempt {
  HANDLE mutex;
  DWORD milliseconds;
};
DWORD Take(LPVOID p) {
  auto* attempt = static_cast<Attempt*>(p);
  return WaitForSingleObject(attempt->mutex, attempt->milliseconds);
}

// The result of a wait from another thread of this process, which ends
// without releasing what it took.
DWORD WaitFromOtherThread(HANDLE mutex, DWORD milliseconds = 0) {
  // The new thread gets a pointer into this stack frame, so the function must not return before
  // that thread has ended.
  Attempt attempt{mutex, milliseconds};
  UniqueHandle thread(CreateThread(nullptr, 0, Take, &attempt, 0, nullptr));
  // Without this wait the exit code could be read as STILL_ACTIVE instead of the thread's own wait
  // result.
  WaitForSingleObject(thread.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread.get(), &code);
  return code;
}

}  // namespace

TEST(Mutex, OwnedByOneThreadAndCountedRecursively) {
  // TRUE makes this thread the owner with a count of 1. The wait below raises it to 2, so two
  // releases succeed and a third finds no ownership left.
  UniqueHandle mutex(CreateMutexA(nullptr, TRUE, nullptr));
  ASSERT_TRUE(mutex);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0) << "the owner takes it again";
  EXPECT_EQ(WaitFromOtherThread(mutex.get()), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitFromOtherThread(mutex.get()), WAIT_TIMEOUT) << "still held once";
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  // A thread that ends owning it leaves it abandoned; the next wait owns it.
  EXPECT_EQ(WaitFromOtherThread(mutex.get()), WAIT_OBJECT_0);
  // WAIT_ABANDONED still grants ownership, so a release is due. The mark is reported once: the
  // wait after that release gets a plain WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 1000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Mutex, WaitsWithEventsTakeTheMutexOnlyWhenTheWaitIsSatisfied) {
  UniqueHandle mutex(CreateMutexA(nullptr, FALSE, "zel test mutex with event"));
  UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  HANDLE both[] = {event.get(), mutex.get()};
  // The event is unset, so a wait for both cannot be satisfied although the mutex is free. It must
  // time out without keeping the mutex.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitFromOtherThread(mutex.get()), WAIT_OBJECT_0) << "a wait for all that failed left it free";
  // That thread ended owning it, so each next taker finds it abandoned
  // (within a few milliseconds: the thread's end is seen by the system).
  EXPECT_EQ(WaitFromOtherThread(mutex.get(), 1000), WAIT_ABANDONED);
  // With the event still unset only the mutex can satisfy a wait for either. It sits at index 1 of
  // the array, hence WAIT_ABANDONED_0 + 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 1000), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  SetEvent(event.get());
  // The release above cleared the abandoned state, so the wait for all now reports WAIT_OBJECT_0
  // and takes the mutex along with the event.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Mutex, OwnershipPassesBetweenProcesses) {
  const char* name = "zel test mutex between processes";
  Signal created, tried, taken;
  // The peer's lambda captures the signals and the name by reference, so they are declared before
  // it.
  Peer peer([&] {
    if (!created.Await()) return 1;
    UniqueHandle mutex(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name));
    if (!mutex) return 2;
    if (WaitForSingleObject(mutex.get(), 0) != WAIT_TIMEOUT) return 3;
    tried.Raise();
    if (WaitForSingleObject(mutex.get(), 10000) != WAIT_OBJECT_0) return 4;
    taken.Raise();
    // Holding the mutex a little longer lets the parent start its wait while the peer still owns
    // it, so the parent is served by a release and not by a free mutex.
    Sleep(50);
    return ReleaseMutex(mutex.get()) ? 0 : 5;
  });
  UniqueHandle mutex(CreateMutexA(nullptr, TRUE, name));
  ASSERT_TRUE(mutex);
  // A second create under the same name opens the existing mutex, and the last error is what tells
  // the two cases apart.
  UniqueHandle second(CreateMutexA(nullptr, FALSE, name));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  created.Raise();
  ASSERT_TRUE(tried.Await());
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  ASSERT_TRUE(taken.Await());
  // The wait goes through one handle and the release through the other, because ownership belongs
  // to the thread and the mutex, not to a handle. The second release fails, as the count is back
  // at 0.
  EXPECT_EQ(WaitForSingleObject(second.get(), 10000), WAIT_OBJECT_0) << "released by the peer, not abandoned";
  EXPECT_TRUE(ReleaseMutex(mutex.get()) && !ReleaseMutex(mutex.get()));
  EXPECT_EQ(peer.Join(), 0);
}

TEST(Mutex, ProcessThatDiesOwningItLeavesItAbandoned) {
  const char* name = "zel test mutex abandoned";
  Signal created;
  Peer peer([&] {
    if (!created.Await()) return 1;
    // A raw handle has no destructor to close it, so it stays open until the process ends.
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
    return mutex != nullptr && WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0 ? 0 : 2;  // dies owning it
  });
  // The parent's own handle keeps the mutex in being after the peer has died; otherwise no object
  // would be left to report as abandoned.
  UniqueHandle mutex(CreateMutexA(nullptr, FALSE, name));
  created.Raise();
  ASSERT_EQ(peer.Join(), 0);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 1000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Mutex, NamesLastWhileAProcessHoldsThem) {
  const char* name = "zel test mutex name";
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  Peer peer([&] { return CreateMutexA(nullptr, TRUE, name) != nullptr ? 0 : 1; });  // ends holding it
  ASSERT_EQ(peer.Join(), 0);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name), nullptr) << "nobody holds the name any more";
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  {
    // The inner block bounds the life of both handles. Once they are closed the name is gone,
    // which the open after the block checks.
    UniqueHandle mutex(CreateMutexA(nullptr, TRUE, name));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitFromOtherThread(mutex.get()), WAIT_TIMEOUT) << "created new, so owned as asked";
    UniqueHandle opened(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(ReleaseMutex(opened.get())) << "any handle of the owner releases";
  }
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name), nullptr);
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ReleaseMutex(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}
