// MAPI buffers: MAPIAllocateBuffer, MAPIAllocateMore, MAPIFreeBuffer.
//
// A buffer made with MAPIAllocateMore is chained to its parent and freed
// with it; freeing a chained buffer on its own does nothing, as on the
// platform. Buffers are 8-byte aligned and zero-filled. A test can make the
// Nth allocation from now fail with MAPI_E_NOT_ENOUGH_MEMORY.
#pragma once

#include <memory>

#include "platform/mapi/types.h"

SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer);
SCODE MAPIAllocateMore(ULONG size, LPVOID parent, LPVOID* buffer);
ULONG MAPIFreeBuffer(LPVOID buffer);

using LPALLOCATEBUFFER = SCODE (*)(ULONG, LPVOID*);
using LPALLOCATEMORE = SCODE (*)(ULONG, LPVOID, LPVOID*);
using LPFREEBUFFER = ULONG (*)(LPVOID);

namespace zel::mapi {

// Makes allocation number n (1 = the next one) fail; 0 turns it off.
void FailAllocationAfter(ULONG n);
// Number of top-level buffers not yet freed (for leak checks in tests).
long LiveBufferCount();

struct MapiBufferDeleter {
  void operator()(void* p) const {
    if (p) MAPIFreeBuffer(p);
  }
};
// Owner of a top-level MAPI buffer.
template <typename T>
using MapiBuffer = std::unique_ptr<T, MapiBufferDeleter>;

// Allocates a buffer for a T (or size bytes) into an owner.
template <typename T>
HRESULT AllocateBuffer(ULONG size, MapiBuffer<T>& out) {
  LPVOID p = nullptr;
  HRESULT hr = MAPIAllocateBuffer(size, &p);
  if (FAILED(hr)) return hr;
  out.reset(static_cast<T*>(p));
  return S_OK;
}

}  // namespace zel::mapi
