// Stand-in for the setup program's failure exit until the program's own
// start and exits are built: ends the toolkit and the process with code 0.
#include <cstdlib>

#include "setupapi/setup_exits.h"
#include "setupapi/toolkit_layer.h"

namespace zel::setup {
namespace {
std::function<void()> g_hook;
}

void SetFatalExitHook(std::function<void()> hook) { g_hook = std::move(hook); }

void SetupFatalExit() {
  if (g_hook) g_hook();
  SetupToolkitEnd();
  std::exit(0);
}

}  // namespace zel::setup
