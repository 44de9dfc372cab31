// MAPIInitialize and MAPIUninitialize (mapi_init.h).
#include "platform/mapi/mapi_init.h"

#include <atomic>

#include "platform/mapi/errors.h"

namespace {
// Counts successful initializations in one atomic, which the session calls test through
// MapiInitialized.
std::atomic<long> gInitCount{0};
}

HRESULT MAPIInitialize(LPVOID init) {
  if (init != nullptr) {
    const auto* block = static_cast<const MAPIINIT_0*>(init);
    if (block->ulVersion != MAPI_INIT_VERSION) return MAPI_E_VERSION;
    if (block->ulFlags & ~(MAPI_MULTITHREAD_NOTIFICATIONS | MAPI_NT_SERVICE | MAPI_NO_COINIT))
      return MAPI_E_UNKNOWN_FLAGS;
  }
  ++gInitCount;
  return S_OK;
}

void MAPIUninitialize() {
  long n = gInitCount.load();
  // Stops at 0, so a surplus call changes nothing; a failed exchange reloads n and the test runs
  // again.
  while (n > 0 && !gInitCount.compare_exchange_weak(n, n - 1)) {
  }
}

namespace zel::mapi {
bool MapiInitialized() { return gInitCount.load() > 0; }
}  // namespace zel::mapi
