// A service program for the service control tests: runs under the manager,
// accepts stop and pause/continue, and stops with exit codes 42 and 7.
// It writes its start arguments and process id into the machine folder.
#include <unistd.h>

#include <fstream>

#include "platform/win32/files.h"
#include "platform/win32/service.h"
#include "platform/win32/sync.h"

namespace {

SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
HANDLE g_stop = nullptr;

void Report(DWORD state) {
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted =
      state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  SetServiceStatus(g_handle, &g_status);
}

void Handler(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      Report(SERVICE_STOP_PENDING);
      SetEvent(g_stop);
      break;
    case SERVICE_CONTROL_PAUSE:
      Report(SERVICE_PAUSED);
      break;
    case SERVICE_CONTROL_CONTINUE:
      Report(SERVICE_RUNNING);
      break;
    default:
      Report(g_status.dwCurrentState);
  }
}

void Main(DWORD argc, LPSTR* argv) {
  {
    std::ofstream out(zel::win32::MachineFolder() / "test-service.txt");
    out << getpid();
    for (DWORD i = 0; i < argc; ++i) out << ' ' << argv[i];
    out << '\n';
  }
  g_handle = RegisterServiceCtrlHandlerA(argv[0], Handler);
  if (g_handle == nullptr) return;
  g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_START_PENDING);
  Report(SERVICE_RUNNING);
  WaitForSingleObject(g_stop, INFINITE);
  g_status.dwWin32ExitCode = 42;
  g_status.dwServiceSpecificExitCode = 7;
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<LPSTR>("TEST"), Main}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) return static_cast<int>(GetLastError() % 256);
  return 0;
}
