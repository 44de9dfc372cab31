// The setup program's exits. Every run ends in exactly one of them; each
// exit dialog is shown at most once, so a failure inside an exit ends
// setup without a second dialog.
//
//   SetupCleanupAndExit  cancels each share connection that is set
//                        (forced), ends the toolkit, ends the process with
//                        exit code 0
//   SetupFatalExit       the first time: pops all dialogs, restores the
//                        normal cursor, shows dialog 109 ("Setup has
//                        failed.") until its event is CONTINUE and pops it;
//                        every time: SetupCleanupAndExit. Every toolkit
//                        failure of the flows ends here.
//   SetupSuccessExit     the same with dialog 113 ("Setup is complete.")
#pragma once

#include <functional>

namespace zel::setup {

[[noreturn]] void SetupCleanupAndExit();
[[noreturn]] void SetupFatalExit();
[[noreturn]] void SetupSuccessExit();

// For tests; hooks must not return (they throw, for example). nullptr
// restores the program's own behaviour.
// Replaces the whole failure exit.
void SetFatalExitHook(std::function<void()> hook);
// Replaces only the end of the process.
void SetProcessEndHook(std::function<void()> hook);
// Forgets which exit dialogs were shown.
void ResetSetupExits();

}  // namespace zel::setup
