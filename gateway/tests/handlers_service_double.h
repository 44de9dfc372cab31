// Test double of the service frame's stop, pause, exit codes and counted
// threads, for the handler and message-flow tests.
#pragma once

#include "platform/win32/types.h"

namespace handlers_double {
// Puts the doubles in the handlers' place of the service frame, in a fresh
// state: no stop, not paused, exit codes 0, no thread refused.
void Reset();
void Pause();
void Continue();
DWORD ExitCode();
// Signals the stop as the service frame would.
void Stop();
bool StopSignalled();
// CreateCountedThread refuses its nth call from now (1 = the next); 0 never.
void RefuseThreadAfter(int n);
}  // namespace handlers_double
