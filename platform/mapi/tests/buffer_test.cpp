// Conformance: MAPI buffers chain to their parent and fail on request.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"

using zel::mapi::LiveBufferCount;

TEST(Buffers, ChainedBuffersAreFreedWithTheirParent) {
  long before = LiveBufferCount();
  LPVOID root = nullptr, child = nullptr, grandchild = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(24, &root), S_OK);
  ASSERT_EQ(MAPIAllocateMore(100, root, &child), S_OK);
  ASSERT_EQ(MAPIAllocateMore(7, child, &grandchild), S_OK);  // chained to a chained block
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(root) % 8, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(child) % 8, 0u);
  EXPECT_EQ(static_cast<unsigned char*>(child)[99], 0) << "buffers are zero-filled";
  EXPECT_EQ(LiveBufferCount(), before + 1);
  MAPIFreeBuffer(child);  // a chained block is not freed on its own
  EXPECT_EQ(LiveBufferCount(), before + 1);
  MAPIFreeBuffer(root);  // the sanitizer build sees a leak if the chain is not freed
  EXPECT_EQ(LiveBufferCount(), before);
  EXPECT_EQ(MAPIFreeBuffer(nullptr), 0u);
}

TEST(Buffers, InvalidArgumentsAndInjectedFailures) {
  LPVOID p = nullptr;
  EXPECT_EQ(MAPIAllocateBuffer(8, nullptr), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(MAPIAllocateMore(8, nullptr, &p), MAPI_E_INVALID_PARAMETER);
  zel::mapi::FailAllocationAfter(2);
  LPVOID a = nullptr, b = nullptr, c = nullptr;
  EXPECT_EQ(MAPIAllocateBuffer(8, &a), S_OK);
  EXPECT_EQ(MAPIAllocateMore(8, a, &b), MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(MAPIAllocateMore(8, a, &c), S_OK);
  MAPIFreeBuffer(a);
}
