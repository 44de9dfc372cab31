// zelsvc: a stand-in server service. Run by the service control manager
// as the image of a service that only has to run (the Exchange server's
// MSExchangeSA, MSExchangeDS, MSExchangeMTA and MSExchangeIS that
// zelexchange makes): it reports RUNNING under whatever name it is started
// as, takes stop, pause and continue, and ends with exit code 0 (also,
// without a report, when its machine folder is removed under it).
//
//   zelsvc            as a service's image (started by the manager)
//
// Started by hand it exits at once with 1 (no manager to serve).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/win32/service.h"
#include "platform/win32/sync.h"

namespace {

constexpr DWORD kFolderCheckMs = 1000;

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

void ServiceMain(DWORD argc, LPSTR* argv) {
  g_handle = RegisterServiceCtrlHandlerA(argc > 0 ? argv[0] : "", Handler);
  if (g_handle == nullptr) return;
  g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (g_stop == nullptr) {
    g_status.dwWin32ExitCode = GetLastError();
    Report(SERVICE_STOPPED);
    return;
  }
  Report(SERVICE_RUNNING);
  // A machine folder removed under it (a test's, after a failed run) ends
  // it too: nothing could reach it any more.
  const char* machine = std::getenv("ZEL_MACHINE");
  std::error_code ec;
  while (WaitForSingleObject(g_stop, kFolderCheckMs) == WAIT_TIMEOUT)
    // Nothing is reported then: a report would make the folder again.
    if (machine != nullptr && !std::filesystem::exists(machine, ec)) _exit(0);
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<LPSTR>(""), ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    std::fprintf(stderr, "zelsvc: runs only as a service (error %u)\n", GetLastError());
    return 1;
  }
  return 0;
}
