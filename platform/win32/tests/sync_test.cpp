// Conformance: events, waits, threads and critical sections behave as the platform's.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/win32/sync.h"

using zel::win32::UniqueHandle;

// Checks events, waits, threads and critical sections within one process. A wait with timeout 0
// only polls, so the event tests can read a state without depending on timing. Where a thread
// takes part, the waits have long limits, so a hang becomes a failed check. State shared with a
// thread lives on the test's stack, so the thread has to finish before the test returns.
TEST(Events, ManualResetStaysSignalledAutoResetWakesOne) {
  UniqueHandle manual(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle automatic(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(manual.get()));
  EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(manual.get()));
  EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_TIMEOUT);

  // This event was created signalled. The first wait takes the signal and resets it, so the second
  // finds nothing.
  EXPECT_EQ(WaitForSingleObject(automatic.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic.get(), 0), WAIT_TIMEOUT);
}

TEST(Events, WaitForMultipleAnswersLowestSignalledIndexOrAll) {
  UniqueHandle a(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle b(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  UniqueHandle c(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  HANDLE all[] = {a.get(), b.get(), c.get()};
  // The second and third events are set, and the lower index, 1, is the answer. Waiting for all
  // three fails until the first is set too.
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 10), WAIT_TIMEOUT);
  SetEvent(a.get());
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(0, all, FALSE, 0), WAIT_FAILED);
  HANDLE bogus[] = {nullptr};
  EXPECT_EQ(WaitForMultipleObjects(1, bogus, FALSE, 0), WAIT_FAILED);
}

TEST(Events, NamedEventIsSharedWithinTheProcess) {
  UniqueHandle first(CreateEventA(nullptr, TRUE, FALSE, "zel-test-event"));
  UniqueHandle second(CreateEventA(nullptr, TRUE, FALSE, "zel-test-event"));
  // Must be read right after the second create, before another call can change the last error.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  SetEvent(first.get());
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
}

namespace {
// Holds the thread until the test sets the event, then ends with a code that can't be mistaken for
// STILL_ACTIVE, which is 259.
DWORD WaitThenReturn(LPVOID p) {
  WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
  return 42;
}
}  // namespace

TEST(Threads, ThreadHandleIsSignalledWithItsExitCodeWhenItEnds) {
  UniqueHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  DWORD id = 0;
  UniqueHandle thread(CreateThread(nullptr, 0, WaitThenReturn, go.get(), 0, &id));
  ASSERT_TRUE(thread);
  EXPECT_NE(id, 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // The event is not set yet, so the thread can't have ended, however slowly it runs.
  EXPECT_EQ(WaitForSingleObject(thread.get(), 20), WAIT_TIMEOUT);
  SetEvent(go.get());
  EXPECT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 42u);
}

namespace {
// The value is a plain long, so the section alone protects it. The section must be initialised
// before the first thread starts and deleted after the last has ended.
struct Counter {
  CRITICAL_SECTION section;
  long value = 0;
};
// Takes the section twice per round, which would block forever if the owner could not enter again.
// Without exclusion, two threads could read the same value and one increment would be lost.
DWORD Bump(LPVOID p) {
  auto* counter = static_cast<Counter*>(p);
  for (int i = 0; i < 10000; ++i) {
    zel::win32::CriticalSectionLock lock(&counter->section);
    zel::win32::CriticalSectionLock again(&counter->section);  // recursive
    counter->value = counter->value + 1;
  }
  return 0;
}
}  // namespace

TEST(Threads, CriticalSectionSerialisesAndIsRecursive) {
  Counter counter;
  InitializeCriticalSection(&counter.section);
  HANDLE threads[4];
  for (auto& t : threads) t = CreateThread(nullptr, 0, Bump, &counter, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 30000), WAIT_OBJECT_0);
  for (auto t : threads) CloseHandle(t);
  DeleteCriticalSection(&counter.section);
  // Four threads with 10000 rounds each; a smaller total means lost increments.
  EXPECT_EQ(counter.value, 40000);
}

namespace {
// The waiting thread writes the result, and the test reads it only after that thread has ended.
struct CloseWhileWaiting {
  HANDLE event;
  DWORD result = 0;
};
// Waits 200 ms, well beyond the test's 20 ms sleep, so the handle is closed during the wait.
DWORD WaitOnIt(LPVOID p) {
  auto* w = static_cast<CloseWhileWaiting*>(p);
  w->result = WaitForSingleObject(w->event, 200);
  return 0;
}
}  // namespace

TEST(Events, AHandleClosedWhileAnotherThreadWaitsOnItStaysValidForTheWaiter) {
  CloseWhileWaiting w{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  UniqueHandle thread(CreateThread(nullptr, 0, WaitOnIt, &w, 0, nullptr));
  Sleep(20);
  CloseHandle(w.event);  // the sanitizer build sees a use after free if the wait holds no reference
  ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  // Nobody sets the event, so the wait must run its full time and not fail because of the close.
  EXPECT_EQ(w.result, WAIT_TIMEOUT);
}
