// The setup program's failure exit, which the toolkit layer takes on every
// toolkit failure. The program supplies it (dialog "Setup has failed.",
// then the end of the process); until then a stand-in ends setup through a
// hook that tests set.
#pragma once

#include <functional>

namespace zel::setup {

[[noreturn]] void SetupFatalExit();

// Tests replace the end of the process: the hook must not return (it
// throws, for example). nullptr restores the process exit.
void SetFatalExitHook(std::function<void()> hook);

}  // namespace zel::setup
