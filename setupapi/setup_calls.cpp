// The table of the flows' machine-changing calls.
#include "setupapi/setup_calls.h"

namespace zel::setup {
namespace {

SetupCalls g_calls;
DWORD g_progressPause = 1000;

}  // namespace

SetupCalls& Calls() { return g_calls; }
void ResetSetupCalls() { g_calls = SetupCalls{}; }

void SetProxyProgressPause(DWORD milliseconds) { g_progressPause = milliseconds; }
DWORD ProxyProgressPause() { return g_progressPause; }

}  // namespace zel::setup
