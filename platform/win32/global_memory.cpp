// Fixed global-memory blocks on malloc, with a table of the live ones so a
// bad or repeated free is refused instead of corrupting the host heap.
#include "platform/win32/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

struct Heap {
  std::mutex mutex;
  std::unordered_map<void*, SIZE_T> blocks;  // address -> size asked for
  unsigned failIn = 0;                       // 0: no failure planned
};

Heap& TheHeap() {
  static Heap* heap = new Heap;  // outlives static destructors of callers
  return *heap;
}

constexpr UINT kKnownFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~kKnownFlags) != 0 || (flags & GMEM_MOVEABLE) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> lock(heap.mutex);
  if (heap.failIn != 0 && --heap.failIn == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A zero-byte block is still a distinct block the caller must free.
  void* p = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (p == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  heap.blocks.emplace(p, bytes);
  return p;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> lock(heap.mutex);
  auto it = heap.blocks.find(block);
  if (it == heap.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return block;
  }
  heap.blocks.erase(it);
  std::free(block);
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL block) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> lock(heap.mutex);
  if (block == nullptr || heap.blocks.count(block) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return block;
}

BOOL GlobalUnlock(HGLOBAL block) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> lock(heap.mutex);
  SetLastError(block != nullptr && heap.blocks.count(block) != 0 ? NO_ERROR : ERROR_INVALID_HANDLE);
  return FALSE;  // a fixed block has no lock count
}

SIZE_T GlobalSize(HGLOBAL block) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> lock(heap.mutex);
  auto it = heap.blocks.find(block);
  if (it == heap.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return it->second;
}

SIZE_T ZelGlobalLiveBlocks() {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> lock(heap.mutex);
  return heap.blocks.size();
}

void ZelFailGlobalAlloc(unsigned nth) {
  Heap& heap = TheHeap();
  std::lock_guard<std::mutex> lock(heap.mutex);
  heap.failIn = nth;
}
