// The body of the gateway program's main (service_control.h).
#include "gateway/service_control.h"
#include "platform/ui/window.h"

// Runs the gateway and returns its process exit code: WinMain's result in service mode, otherwise
// the stored code's low byte, so 1069 becomes 45.
int RunGatewayProgram(int argc, char** argv) {
  SetProgramArguments(argc, argv);
  static char commandLine[] = "";
  int rc = WinMain(nullptr, nullptr, commandLine, SW_SHOWDEFAULT);
  if (FServiceMode()) return rc;
  DWORD win32 = 0, specific = 0;
  zel::gateway::ExitCodes(&win32, &specific);
  return static_cast<int>(win32 & 0xFF);
}
