// Conformance: fixed global-memory blocks, their handles and their frees.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/global_memory.h"

// Checks that a fixed global block is its own address, that each block is freed once, and that
// refused or failed calls report their error. The live-block count is compared with its value at
// the start, so blocks held elsewhere do not matter.
TEST(GlobalMemory, FixedBlockIsItsOwnAddressAndIsFreedOnce) {
  SIZE_T live = ZelGlobalLiveBlocks();
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ZelGlobalLiveBlocks(), live + 1);
  EXPECT_EQ(GlobalLock(block), block);
  std::memset(GlobalLock(block), 'x', 10);
  // A planted value shows that GlobalUnlock itself sets NO_ERROR, which marks its FALSE as no
  // failure.
  SetLastError(77);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_EQ(GlobalSize(block), 10u);
  // Success returns null; a refused free returns the handle it was given.
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(ZelGlobalLiveBlocks(), live);
  // A second free is refused and leaves the host heap alone.
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, ZeroInitAndZeroSize) {
  HGLOBAL block = GlobalAlloc(GPTR, 64);
  ASSERT_NE(block, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
  // A zero-size request still yields a distinct block that must be freed.
  HGLOBAL empty = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(empty, block);
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_EQ(GlobalFree(empty), nullptr);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, UnsupportedAndFailingAllocations) {
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A stack address was never allocated here, so both calls must refuse it.
  int local = 0;
  EXPECT_EQ(GlobalLock(&local), nullptr);
  EXPECT_EQ(GlobalFree(&local), &local);

  // The second allocation from here fails, and the third works again.
  ZelFailGlobalAlloc(2);
  HGLOBAL first = GlobalAlloc(GMEM_FIXED, 4);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 4), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  HGLOBAL third = GlobalAlloc(GMEM_FIXED, 4);
  EXPECT_NE(third, nullptr);
  GlobalFree(first);
  GlobalFree(third);
}
