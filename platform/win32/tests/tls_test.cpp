// Conformance: TLS slots are per thread, start empty and run out.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/sync.h"
#include "platform/win32/tls.h"

namespace {
// Drives the TLS slot calls across two threads, through a free and reallocation, and to
// exhaustion; this thread entry reports through its exit code, 0 for an empty slot and 1 for a set
// one.
DWORD ReadSlot(LPVOID p) {
  DWORD index = *static_cast<DWORD*>(p);
  return TlsGetValue(index) == nullptr ? 0 : 1;
}
}  // namespace

TEST(Tls, ValuesArePerThreadAndStartEmpty) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int x = 0;
  ASSERT_TRUE(TlsSetValue(index, &x));
  EXPECT_EQ(TlsGetValue(index), &x);
  HANDLE t = CreateThread(nullptr, 0, ReadSlot, &index, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  // Starts as neither exit code, so a call that writes nothing cannot pass for an empty slot.
  DWORD seen = 7;
  GetExitCodeThread(t, &seen);
  CloseHandle(t);
  EXPECT_EQ(seen, 0u);
  EXPECT_TRUE(TlsFree(index));
  EXPECT_FALSE(TlsFree(index));
}

TEST(Tls, ReallocatedSlotDoesNotShowTheOldOwnersValue) {
  DWORD index = TlsAlloc();
  int x = 0;
  TlsSetValue(index, &x);
  TlsFree(index);
  DWORD again = TlsAlloc();
  // With a different index the null check below would say nothing about the old value.
  ASSERT_EQ(again, index);
  EXPECT_EQ(TlsGetValue(again), nullptr);
  TlsFree(again);
}

TEST(Tls, RunsOutOfIndexes) {
  std::vector<DWORD> taken;
  for (;;) {
    DWORD i = TlsAlloc();
    if (i == TLS_OUT_OF_INDEXES) break;
    taken.push_back(i);
    // Ends the test if allocation turns out to have no limit.
    ASSERT_LT(taken.size(), 10000u);
  }
  EXPECT_GE(taken.size(), 60u);
  for (DWORD i : taken) TlsFree(i);
  DWORD i = TlsAlloc();
  EXPECT_NE(i, TLS_OUT_OF_INDEXES);
  TlsFree(i);
}
