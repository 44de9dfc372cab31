// TLS slots: a fixed table of process-wide indexes, values per thread.
#include "platform/win32/tls.h"

#include <array>
#include <mutex>

#include "platform/win32/errors.h"

namespace {
// Windows guarantees at least 64 slots and gives more; the kit allocates
// two (one per conversion library), so a modest table is plenty and keeps
// exhaustion testable.
constexpr DWORD kSlots = 128;

std::mutex g_slotLock;
std::array<bool, kSlots> g_used{};
// Incremented each time a slot is freed, so a stale value of a freed and
// reallocated slot is never seen by the slot's new owner.
std::array<unsigned, kSlots> g_generation{};

struct ThreadSlots {
  std::array<LPVOID, kSlots> values{};
  std::array<unsigned, kSlots> generation{};
};
thread_local ThreadSlots t_slots;
}  // namespace

DWORD TlsAlloc() {
  std::lock_guard lock(g_slotLock);
  for (DWORD i = 0; i < kSlots; ++i) {
    if (!g_used[i]) {
      g_used[i] = true;
      return i;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  std::lock_guard lock(g_slotLock);
  if (index >= kSlots || !g_used[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_used[index] = false;
  ++g_generation[index];
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  if (index >= kSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  unsigned generation;
  {
    std::lock_guard lock(g_slotLock);
    generation = g_generation[index];
  }
  SetLastError(ERROR_SUCCESS);
  if (t_slots.generation[index] != generation) return nullptr;
  return t_slots.values[index];
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  std::lock_guard lock(g_slotLock);
  if (index >= kSlots || !g_used[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_slots.values[index] = value;
  t_slots.generation[index] = g_generation[index];
  return TRUE;
}
