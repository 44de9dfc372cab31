// zelsa: the System Attendant stand-in. Serves the System Attendant's RPC
// interface (routing-table rebuild, proxy generation and its progress;
// platform/sarpc/system_attendant.h) over the machine's directory, on the
// socket rpc/MSExchangeSA.sock in the machine folder, registered in the
// endpoint map for ncalrpc, ncacn_ip_tcp and ncacn_np.
//
//   zelsa [--pace MS]   MS: a pause after each recipient of a proxy
//                       generation, so that its progress can be watched
//
// Started by the service control manager (as the image of MSExchangeSA)
// it runs as that service and ends on the stop control; started by hand
// it serves until SIGINT or SIGTERM. Either way it prints
// "zelsa: serving MSExchangeSA" once it listens. Exit code 0, 1 when it
// cannot listen, 2 for a bad command line.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sarpc/endpoint_map.h"
#include "platform/sarpc/rpc_server.h"
#include "platform/sarpc/system_attendant.h"
#include "platform/win32/service.h"
#include "platform/win32/sync.h"

namespace {

using zel::sarpc::RpcServer;
using zel::sarpc::ServerOptions;
using zel::sarpc::SystemAttendant;

unsigned g_pace = 0;
SERVICE_STATUS_HANDLE g_status = nullptr;
SERVICE_STATUS g_service = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
HANDLE g_stop = nullptr;

ServerOptions Options() {
  ServerOptions options;
  options.interfaceId = zel::sarpc::kSystemAttendantInterface;
  options.endpoint = zel::sarpc::kSystemAttendantEndpoint;
  options.principal = zel::sarpc::kSystemAttendantPrincipal;
  return options;
}

RPC_STATUS Serve(RpcServer& server, SystemAttendant& attendant) {
  RPC_STATUS status =
      server.Start(Options(), [&attendant](const zel::sarpc::ServerCall& call) { return attendant.Handle(call); });
  if (status == RPC_S_OK) {
    std::printf("zelsa: serving MSExchangeSA\n");
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "zelsa: cannot listen (%ld)\n", static_cast<long>(status));
  }
  return status;
}

void Report(DWORD state, DWORD exitCode = 0) {
  g_service.dwCurrentState = state;
  g_service.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  g_service.dwWin32ExitCode = exitCode;
  SetServiceStatus(g_status, &g_service);
}

void Handler(DWORD control) {
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stop);
  } else {
    Report(g_service.dwCurrentState);
  }
}

void ServiceMain(DWORD, LPSTR* argv) {
  g_status = RegisterServiceCtrlHandlerA(argv[0], Handler);
  if (g_status == nullptr) return;
  g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_START_PENDING);
  {
    SystemAttendant attendant(g_pace);
    RpcServer server;
    if (Serve(server, attendant) != RPC_S_OK) {
      Report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
      return;
    }
    Report(SERVICE_RUNNING);
    WaitForSingleObject(g_stop, INFINITE);
    server.Stop();
  }
  Report(SERVICE_STOPPED);
}

int RunByHand() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  SystemAttendant attendant(g_pace);
  RpcServer server;
  if (Serve(server, attendant) != RPC_S_OK) return 1;
  int received = 0;
  sigwait(&signals, &received);
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pace") == 0 && i + 1 < argc) {
      g_pace = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: zelsa [--pace MS]\n");
      return 2;
    }
  }
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<LPSTR>("MSExchangeSA"), ServiceMain}, {nullptr, nullptr}};
  if (StartServiceCtrlDispatcherA(table)) return 0;
  if (GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return 1;
  return RunByHand();
}
