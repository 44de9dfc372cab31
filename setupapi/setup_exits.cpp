// The failure, success and clean-up exits of the setup program.
#include "setupapi/setup_exits.h"

#include <strings.h>

#include <cstdlib>
#include <utility>

#include "setupapi/dialogs/dialog_ids.h"
#include "setupapi/system_helpers.h"
#include "setupapi/toolkit_layer.h"

namespace zel::setup {
namespace {

std::function<void()> g_fatalHook;
std::function<void()> g_endHook;
bool g_failedShown = false;
bool g_completeShown = false;
std::function<void()> g_rollback;

// The exit dialog, once: a failure while it is up comes back through
// SetupFatalExit, which then only cleans up.
void ShowExitDialog(bool* shown, WORD dialogId) {
  if (*shown) return;
  *shown = true;
  SetupPopAllDialogs();
  if (HANDLE cursor = SetupSavedCursor()) SetupRestoreCursor(cursor);
  char event[64] = {};
  do {
    SetupShowDialog(kDialogLibrary, dialogId, kButtonOnlyDlgProc, event, sizeof event);
  } while (strcasecmp(event, "CONTINUE") != 0);
  SetupPopDialogs(1);
}

}  // namespace

void SetFatalExitHook(std::function<void()> hook) { g_fatalHook = std::move(hook); }
void SetProcessEndHook(std::function<void()> hook) { g_endHook = std::move(hook); }

void SetFailureRollback(std::function<void()> rollback) { g_rollback = std::move(rollback); }

void ResetSetupExits() {
  g_failedShown = false;
  g_completeShown = false;
  g_rollback = nullptr;
}

void SetupCleanupAndExit() {
  CancelShareConnections();
  SetupToolkitEnd();
  if (g_endHook) g_endHook();
  std::exit(0);
}

void SetupFatalExit() {
  if (g_fatalHook) g_fatalHook();
  // Taken first: a failure inside the roll-back ends without running it again.
  if (auto rollback = std::exchange(g_rollback, nullptr)) rollback();
  ShowExitDialog(&g_failedShown, IDD_FAILED);
  SetupCleanupAndExit();
}

void SetupSuccessExit() {
  ShowExitDialog(&g_completeShown, IDD_COMPLETE);
  SetupCleanupAndExit();
}

}  // namespace zel::setup
