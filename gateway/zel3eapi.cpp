// ZEL3EAPI, the gateway service: the run-time start-up hands the arguments
// to WinMain, which runs the gateway under the service control manager, or
// in console mode with the arguments NOTSERV and the service name.
#include "gateway/service_control.h"
#include "platform/ui/window.h"

int main(int argc, char** argv) {
  SetProgramArguments(argc, argv);
  static char commandLine[] = "";
  return WinMain(nullptr, nullptr, commandLine, SW_SHOWDEFAULT);
}
