// The in-progress lists: claims without regard to case, removal, freeing,
// and several threads claiming the same keys.
#include "gateway/flow/in_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/mapi/buffer.h"
#include "platform/win32/errors.h"

namespace {

// Every test starts with an empty list guarded by its own critical section. The live buffer count
// taken in SetUp is compared again at the end, so an item that a test, or a failed claim, leaves
// allocated fails that test.
class InProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeCriticalSection(&lock_);
    list_ = {&lock_, nullptr};
    live_ = zel::mapi::LiveBufferCount();
  }
  void TearDown() override {
    // The remaining items are freed first, because they would otherwise count as live buffers and
    // because the list still needs its lock.
    EXPECT_EQ(FreeListItems(&list_), S_OK);
    EXPECT_EQ(list_.head, nullptr);
    EXPECT_EQ(zel::mapi::LiveBufferCount(), live_);
    DeleteCriticalSection(&lock_);
  }
  CRITICAL_SECTION lock_{};
  InProgressList list_{};
  long live_ = 0;
};

TEST_F(InProgress, KeysAreClaimedOnceWithoutRegardToCase) {
  InProgressItem* a = nullptr;
  // A junk pointer to start with proves that a refused claim writes null itself.
  InProgressItem* again = reinterpret_cast<InProgressItem*>(1);
  ASSERT_EQ(HrAddListItem(&list_, "c:\\gw\\out\\a.txt", &a), S_OK);
  EXPECT_STREQ(a->key, "c:\\gw\\out\\a.txt");
  EXPECT_EQ(HrAddListItem(&list_, "C:\\GW\\OUT\\A.TXT", &again), ZEL_E_BUSY);
  EXPECT_EQ(again, nullptr);
  InProgressItem* b = nullptr;
  ASSERT_EQ(HrAddListItem(&list_, "0A1B", &b), S_OK);
  EXPECT_EQ(list_.head, b);  // newest first
  InProgressItem* found = nullptr;
  EXPECT_EQ(HrFindListItem(&list_, "0a1b", &found), S_OK);
  EXPECT_EQ(found, b);
  EXPECT_EQ(HrFindListItem(&list_, "0A1", &found), ZEL_E_NOT_FOUND);

  // Item b was put in front of a, so a is last and its removal has to relink b.
  EXPECT_EQ(HrRemoveListItem(&list_, a), S_OK);  // from the tail
  EXPECT_EQ(HrFindListItem(&list_, "c:\\gw\\out\\a.txt", &found), ZEL_E_NOT_FOUND);
  ASSERT_EQ(HrAddListItem(&list_, "C:\\GW\\OUT\\A.TXT", &a), S_OK);  // free again
}

TEST_F(InProgress, RemovingAnUnlistedItemReportsItAndStillFreesIt) {
  InProgressItem* loose = nullptr;
  ASSERT_EQ(HrNewListItem("X", &loose), S_OK);
  EXPECT_EQ(HrRemoveListItem(&list_, loose), ZEL_E_NOT_FOUND);
  InProgressItem* found = nullptr;
  EXPECT_EQ(HrFindListItem(&list_, "X", &found), ZEL_E_NOT_FOUND);  // an empty list
}

TEST_F(InProgress, AllocationFailures) {
  InProgressItem* item = reinterpret_cast<InProgressItem*>(1);
  zel::mapi::FailAllocationAfter(1);
  EXPECT_EQ(HrAddListItem(&list_, "K", &item), E_OUTOFMEMORY);
  EXPECT_EQ(item, nullptr);
  zel::mapi::FailAllocationAfter(2);
  // The two failures differ: a count of 1 gives E_OUTOFMEMORY, a count of 2 gives E_FAIL.
  EXPECT_EQ(HrNewListItem("K", &item), E_FAIL);
  zel::mapi::FailAllocationAfter(0);
  EXPECT_EQ(list_.head, nullptr);
}

TEST_F(InProgress, ThreadsClaimEachKeyExactlyOnce) {
  constexpr int kThreads = 8, kKeys = 200;
  std::atomic<int> claimed{0}, busy{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeys; ++k) {
        // Odd threads use upper case and even ones lower case, so "KEY7" and "key7" compete for
        // one claim.
        std::string key = (t % 2 ? "KEY" : "key") + std::to_string(k);
        InProgressItem* item = nullptr;
        HRESULT hr = HrAddListItem(&list_, key.c_str(), &item);
        (hr == S_OK ? claimed : busy)++;
        // Half the claims succeed and leave the list; they may be claimed again.
        if (hr == S_OK && k % 2 == 0) {
          EXPECT_EQ(HrRemoveListItem(&list_, item), S_OK);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(claimed + busy, kThreads * kKeys);
  int listed = 0;
  // The walk takes no lock, which works only because all threads have been joined.
  for (InProgressItem* p = list_.head; p; p = p->next) ++listed;
  // Odd keys are never removed, so 100 of the 200 stay. The number of claims is not fixed, as an
  // even key can be claimed up to 8 times.
  EXPECT_EQ(listed, kKeys / 2);  // every odd key exactly once
}

}  // namespace
