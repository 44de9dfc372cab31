// A library for the loader tests: counts its entry-point calls and keeps a
// per-thread marker in TLS, as the conversion libraries do.
#include <atomic>

#include "platform/win32/module.h"
#include "platform/win32/tls.h"

namespace {
std::atomic<int> g_calls[4];
DWORD g_slot = TLS_OUT_OF_INDEXES;
int g_marker;
}  // namespace

ZEL_EXPORT BOOL DllEntryPoint(HINSTANCE, DWORD reason, LPVOID) {
  g_calls[reason].fetch_add(1);
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      g_slot = TlsAlloc();
      if (g_slot == TLS_OUT_OF_INDEXES) return FALSE;
      return TlsSetValue(g_slot, &g_marker);
    case DLL_THREAD_ATTACH:
      return TlsSetValue(g_slot, &g_marker);
    case DLL_THREAD_DETACH:
      TlsSetValue(g_slot, nullptr);
      return TRUE;
    case DLL_PROCESS_DETACH:
      TlsFree(g_slot);
      return TRUE;
  }
  return TRUE;
}

ZEL_EXPORT int TestEntryCalls(DWORD reason) { return g_calls[reason].load(); }
ZEL_EXPORT BOOL TestThreadHasContext() { return TlsGetValue(g_slot) == &g_marker; }
