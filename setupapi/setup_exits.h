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
//
// A flow that has changed the machine in a way a failure must undo (the
// install flow's service) leaves the undoing with SetFailureRollback: the
// failure exit runs it once, before its dialog, however the failure came.
#pragma once

#include <functional>

namespace zel::setup {

[[noreturn]] void SetupCleanupAndExit();
[[noreturn]] void SetupFatalExit();
[[noreturn]] void SetupSuccessExit();

// nullptr: nothing to undo.
void SetFailureRollback(std::function<void()> rollback);

// Hooks must not return (they throw, for example, or end the process with
// an exit code of their own). nullptr restores the program's own behaviour.
// Replaces the whole failure exit.
void SetFatalExitHook(std::function<void()> hook);
// Replaces only the end of the process.
void SetProcessEndHook(std::function<void()> hook);
// Forgets which exit dialogs were shown and the roll-back.
void ResetSetupExits();

}  // namespace zel::setup
