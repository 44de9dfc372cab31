// MAPI buffers: each block carries a header that links the blocks chained
// to it, so that freeing the parent frees the whole chain.
#include "platform/mapi/buffer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/mapi/errors.h"

namespace {

constexpr ULONG kMagic = 0x5A454C42;  // "ZELB"

struct alignas(16) Header {
  ULONG magic;
  ULONG chained;  // 1 when this block hangs off a parent
  Header* next;   // next block in the parent's chain
};

std::atomic<long> g_failCountdown{0};
std::atomic<long> g_live{0};

Header* HeaderOf(void* p) { return reinterpret_cast<Header*>(static_cast<char*>(p) - sizeof(Header)); }

bool ShouldFail() {
  long n = g_failCountdown.load();
  while (n > 0) {
    if (g_failCountdown.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

Header* NewBlock(ULONG size, ULONG chained) {
  if (ShouldFail()) return nullptr;
  void* raw = std::calloc(1, sizeof(Header) + size);
  if (raw == nullptr) return nullptr;
  auto* h = static_cast<Header*>(raw);
  h->magic = kMagic;
  h->chained = chained;
  h->next = nullptr;
  return h;
}

}  // namespace

SCODE MAPIAllocateBuffer(ULONG size, LPVOID* buffer) {
  if (buffer == nullptr) return MAPI_E_INVALID_PARAMETER;
  *buffer = nullptr;
  Header* h = NewBlock(size, 0);
  if (h == nullptr) return MAPI_E_NOT_ENOUGH_MEMORY;
  g_live.fetch_add(1);
  *buffer = h + 1;
  return S_OK;
}

SCODE MAPIAllocateMore(ULONG size, LPVOID parent, LPVOID* buffer) {
  if (buffer == nullptr || parent == nullptr) return MAPI_E_INVALID_PARAMETER;
  *buffer = nullptr;
  Header* root = HeaderOf(parent);
  if (root->magic != kMagic) return MAPI_E_INVALID_PARAMETER;
  Header* h = NewBlock(size, 1);
  if (h == nullptr) return MAPI_E_NOT_ENOUGH_MEMORY;
  // A chained parent passes the block on to its own chain, whose root frees it.
  h->next = root->next;
  root->next = h;
  *buffer = h + 1;
  return S_OK;
}

ULONG MAPIFreeBuffer(LPVOID buffer) {
  if (buffer == nullptr) return 0;
  Header* h = HeaderOf(buffer);
  if (h->magic != kMagic || h->chained) return 0;
  g_live.fetch_sub(1);
  // Chained blocks may have chains of their own (allocated with a chained
  // block as parent); walk them all.
  Header* stack = h;
  while (stack != nullptr) {
    Header* current = stack;
    stack = current->next;
    current->magic = 0;
    std::free(current);
  }
  return 0;
}

namespace zel::mapi {
void FailAllocationAfter(ULONG n) { g_failCountdown.store(static_cast<long>(n)); }
long LiveBufferCount() { return g_live.load(); }
}  // namespace zel::mapi
