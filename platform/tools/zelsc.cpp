// zelsc: the service control stand-in, like the platform's sc.
//
//   zelsc query NAME                 the last reported status
//   zelsc start NAME [ARG...]        starts it (waits until it listens)
//   zelsc stop|pause|continue|interrogate NAME [--wait]
//                                    sends the control; --wait waits (at
//                                    most 60 s) until the service reaches
//                                    STOPPED, PAUSED or RUNNING
//   zelsc create NAME BINPATH [DISPLAYNAME]   an own-process, demand-start entry
//   zelsc delete NAME
//
// The status is printed in sc's layout. Exit code 0 on success, 1 when the
// call fails (its Win32 code is printed), 2 for a bad command line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/service.h"

namespace {

// Runs one service command per process. main opens the manager, creates an entry, or opens the
// named service and carries out one action on it, keeping both handles in ScHandle objects.
// Failures go through Failed, which prints the thread's last error and gives exit code 1. Status
// structures filled by the service calls go to Print, which turns the state number into a word
// with StateName. The stop, pause, continue and interrogate commands share one table and one
// polling loop.
const char* StateName(DWORD state) {
  static const char* names[] = {"",        "STOPPED",          "START_PENDING", "STOP_PENDING",
                                "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  return state <= SERVICE_PAUSED ? names[state] : "UNKNOWN";
}

void Print(const std::string& name, const SERVICE_STATUS& s) {
  std::printf("SERVICE_NAME: %s\n", name.c_str());
  std::printf("        TYPE               : %x  %s\n", s.dwServiceType,
              s.dwServiceType == SERVICE_WIN32_OWN_PROCESS ? "WIN32_OWN_PROCESS" : "");
  std::printf("        STATE              : %u  %s\n", s.dwCurrentState, StateName(s.dwCurrentState));
  std::string accepts;
  if (s.dwControlsAccepted & SERVICE_ACCEPT_STOP) accepts += " STOPPABLE";
  if (s.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE) accepts += " PAUSABLE";
  // Each word was added with a blank in front, so substr(1) drops the first one: " STOPPABLE
  // PAUSABLE" prints as "(STOPPABLE PAUSABLE)".
  std::printf("                                (%s)\n", accepts.empty() ? "NOT_STOPPABLE" : accepts.substr(1).c_str());
  std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", s.dwWin32ExitCode, s.dwWin32ExitCode);
  std::printf("        SERVICE_EXIT_CODE  : %u  (0x%x)\n", s.dwServiceSpecificExitCode, s.dwServiceSpecificExitCode);
  std::printf("        CHECKPOINT         : 0x%x\n", s.dwCheckPoint);
  std::printf("        WAIT_HINT          : 0x%x\n", s.dwWaitHint);
}

// Reads the last error before printing, since later calls may overwrite it. In "return
// Failed(...)" it also runs before the ScHandle destructors, so closing handles cannot change the
// code that is shown.
int Failed(const char* call) {
  DWORD error = GetLastError();
  std::printf("[SC] %s FAILED %u\n", call, error);
  return 1;
}

// Owns a manager or service handle: every way out of a command closes it.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  // A copy would close the same handle a second time, so copying is ruled out.
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

int Usage() {
  std::fprintf(stderr,
               "usage: zelsc query|start|stop|pause|continue|interrogate|delete NAME\n"
               "       zelsc create NAME BINPATH [DISPLAYNAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Both argv[1] and argv[2] are read next, so a command without a name has to end here.
  if (argc < 3) return Usage();
  std::string command = argv[1], name = argv[2];
  // Declared before the service handle, so it is destroyed after it: the service closes first,
  // then the manager.
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (manager.get() == nullptr) return Failed("OpenSCManager");
  int rc = 0;
  if (command == "create") {
    // "create NAME BINPATH" makes argc 4, and a display name makes it 5. This branch comes before
    // OpenServiceA because the entry does not exist yet.
    if (argc < 4 || argc > 5) return Usage();
    ScHandle created(CreateServiceA(manager.get(), name.c_str(), argc == 5 ? argv[4] : nullptr, SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, argv[3],
                                    nullptr, nullptr, nullptr, nullptr, nullptr));
    if (created.get() == nullptr) return Failed("CreateService");
    std::printf("[SC] CreateService SUCCESS\n");
    return 0;
  }
  ScHandle service(OpenServiceA(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
  SC_HANDLE s = service.get();
  if (s == nullptr) return Failed("OpenService");
  SERVICE_STATUS status = {};
  struct Control {
    const char* command;
    DWORD code;
    // The state that --wait waits for; 0 means there is none, so interrogate returns at once even
    // with --wait.
    DWORD target;
  } controls[] = {{"stop", SERVICE_CONTROL_STOP, SERVICE_STOPPED},
                  {"pause", SERVICE_CONTROL_PAUSE, SERVICE_PAUSED},
                  {"continue", SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING},
                  {"interrogate", SERVICE_CONTROL_INTERROGATE, 0}};
  // Stays null when the word is not in the table, which is how the last branch below recognises an
  // unknown command.
  const Control* control = nullptr;
  for (const auto& c : controls)
    if (command == c.command) control = &c;
  if (command == "query") {
    if (argc != 3) return Usage();
    if (!QueryServiceStatus(s, &status)) return Failed("QueryServiceStatus");
    Print(name, status);
  } else if (command == "start") {
    // Words after NAME become the start arguments; the service name itself is not among them. With
    // argc 3 the vector is empty and the count passed is 0.
    std::vector<LPCSTR> args(argv + 3, argv + argc);
    if (!StartServiceA(s, static_cast<DWORD>(args.size()), args.data())) return Failed("StartService");
    // StartServiceA hands back no status, so it is fetched separately for printing.
    QueryServiceStatus(s, &status);
    Print(name, status);
  } else if (command == "delete") {
    if (argc != 3) return Usage();
    if (!DeleteService(s)) return Failed("DeleteService");
    std::printf("[SC] DeleteService SUCCESS\n");
  } else if (control != nullptr) {
    bool wait = argc == 4 && std::strcmp(argv[3], "--wait") == 0;
    // Checked before the control is sent, so a misspelt option leaves the service untouched.
    if (argc > 4 || (argc == 4 && !wait)) return Usage();
    // On success this also fills status, which the loop below tests first: a service already in
    // the target state is not polled at all.
    if (!ControlService(s, control->code, &status)) {
      rc = Failed("ControlService");
    } else {
      // The steady clock keeps the limit at 60 seconds even if the system time is changed
      // meanwhile.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (wait && control->target != 0 && status.dwCurrentState != control->target &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!QueryServiceStatus(s, &status)) break;
      }
      Print(name, status);
      // The control was accepted but the target was not reached in time, or polling failed: the
      // last status is still printed, and the exit code tells a script about it.
      if (wait && control->target != 0 && status.dwCurrentState != control->target) rc = 1;
    }
  } else {
    return Usage();
  }
  return rc;
}
