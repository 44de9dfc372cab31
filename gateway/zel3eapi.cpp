// ZEL3EAPI, the gateway service: the run-time start-up hands the arguments
// to WinMain, which runs the gateway under the service control manager, or
// in console mode with the arguments NOTSERV and the service name.
//
// In console mode the process ends with the low byte of the gateway's
// Win32 exit code, so that a script sees a failed start (1069 gives 45) or
// a fatal error (1359 gives 79) rather than success; under the service
// control manager the code travels in the reported status and the process
// ends with 0.
#include "gateway/service_control.h"

int main(int argc, char** argv) { return RunGatewayProgram(argc, argv); }
