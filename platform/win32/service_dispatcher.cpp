// The service side of the service stand-in: the control dispatcher, the
// handler and the status reports of a process the manager started.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/registry_text.h"
#include "platform/win32/service.h"
#include "platform/win32/service_store.h"

namespace zel::win32::services {
namespace {

// The one service of this process (own-process services only).
struct Running {
  std::string name;
  LPHANDLER_FUNCTION handler = nullptr;
  // Starts as SERVICE_START_PENDING with no controls accepted, so Serve refuses controls until
  // ServiceMain reports another state.
  SERVICE_STATUS status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
  bool registered = false;
};

// Guards g_service, which the ServiceMain thread and the dispatcher's thread share. It is not
// recursive, so the handler and ServiceMain must not be called while it is held.
std::mutex g_lock;
Running g_service;
std::atomic<bool> g_dispatching{false};
// A pipe: the ServiceMain thread writes one byte to g_wake[1] when it is done, and Dispatch polls
// g_wake[0] to end its loop.
int g_wake[2] = {-1, -1};

// The handle RegisterServiceCtrlHandler gives out.
SERVICE_STATUS_HANDLE ServiceHandle() { return static_cast<SERVICE_STATUS_HANDLE>(&g_service); }

// Undoes the joining done by the manager's Start: the name svc with a\x1fb gives svc, a, b. Empty
// fields between separators stay as empty arguments, but an empty variable yields the name alone.
std::vector<std::string> StartArguments(const std::string& name) {
  std::vector<std::string> args = {name};
  const char* joined = std::getenv("ZEL_SERVICE_ARGS");
  if (joined == nullptr || *joined == '\0') return args;
  std::string all = joined;
  size_t at = 0;
  for (;;) {
    size_t end = all.find('\x1f', at);
    args.push_back(all.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return args;
}

int Listen(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A socket left by a service process that died is in the way.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool Accepts(const SERVICE_STATUS& s, DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      return (s.dwControlsAccepted & SERVICE_ACCEPT_STOP) != 0;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      return (s.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0;
    // Interrogation has no accept bit. With dwControlsAccepted = 1, STOP passes and PAUSE does
    // not.
    default:
      return true;
  }
}

// One control: read it, run the handler here, on the dispatcher's thread,
// and answer with the status the service has reported since.
void Serve(int client) {
  unsigned char request[4];
  ssize_t n = 0;
  size_t got = 0;
  while (got < 4 && ((n = read(client, request + got, 4 - got)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) got += static_cast<size_t>(n);
  // The manager's Start connects and closes at once to see that the dispatcher listens; such a
  // client sends no bytes and gets no answer.
  if (got < 4) return;
  DWORD control = request[0] | (request[1] << 8) | (request[2] << 16) | (static_cast<DWORD>(request[3]) << 24);
  LPHANDLER_FUNCTION handler = nullptr;
  SERVICE_STATUS status;
  {
    std::lock_guard lock(g_lock);
    handler = g_service.registered ? g_service.handler : nullptr;
    status = g_service.status;
  }
  DWORD error = ERROR_SUCCESS;
  if (handler == nullptr || status.dwCurrentState == SERVICE_STOPPED) {
    error = ERROR_SERVICE_NOT_ACTIVE;
  } else if (!Accepts(status, control) || status.dwCurrentState == SERVICE_START_PENDING ||
             (status.dwCurrentState == SERVICE_STOP_PENDING && control != SERVICE_CONTROL_INTERROGATE)) {
    error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  } else {
    // Called with g_lock released, because a handler normally calls SetServiceStatus, which takes
    // that lock. The status is read again afterwards so that the answer carries what the handler
    // reported.
    handler(control);
    std::lock_guard lock(g_lock);
    status = g_service.status;
  }
  unsigned char answer[kAnswerSize];
  EncodeAnswer(error, status, answer);
  [[maybe_unused]] ssize_t w = write(client, answer, kAnswerSize);
}

void Dispatch(int listener) {
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    int rc = poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    // The wake pipe is checked before the listener: once ServiceMain has returned, a connection
    // still waiting is not served.
    if (rc < 0 || (fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) != 0) {
      int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        Serve(client);
        close(client);
      }
    }
  }
}

// Runs one service from start to end on two threads: ServiceMain on a new one, controls on the
// caller's. Blocks until ServiceMain returns; FALSE means that ServiceMain was not started.
BOOL RunDispatcher(void (*start)(const std::vector<std::string>&)) {
  const char* name = std::getenv("ZEL_SERVICE_NAME");
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  if (g_dispatching.exchange(true)) {
    SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
    return FALSE;
  }
  {
    std::lock_guard lock(g_lock);
    g_service = Running{};
    g_service.name = name;
  }
  std::string path = ControlSocketPath(name);
  // The socket and the wake pipe must exist before ServiceMain starts: the manager takes a
  // successful connect as the end of the start, and the new thread writes to the pipe as it ends.
  int listener = Listen(path);
  if (listener < 0 || pipe2(g_wake, O_CLOEXEC) != 0) {
    if (listener >= 0) close(listener);
    g_dispatching = false;
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  std::vector<std::string> args = StartArguments(name);
  std::thread main([start, args] {
    start(args);
    char c = 0;
    [[maybe_unused]] ssize_t n = write(g_wake[1], &c, 1);
  });
  Dispatch(listener);
  // Dispatch also returns when poll fails, so the join may still have to wait for ServiceMain. It
  // must come before the pipe is closed, since that thread writes to it.
  main.join();
  close(listener);
  unlink(path.c_str());
  close(g_wake[0]);
  close(g_wake[1]);
  {
    // A service that returned without reporting SERVICE_STOPPED is stopped now.
    std::lock_guard lock(g_lock);
    if (g_service.status.dwCurrentState != SERVICE_STOPPED) {
      g_service.status = {g_service.status.dwServiceType, SERVICE_STOPPED, 0, ERROR_PROCESS_ABORTED, 0, 0, 0};
      SaveStatus(g_service.name, g_service.status, 0);
    }
  }
  g_dispatching = false;
  return TRUE;
}

LPSERVICE_MAIN_FUNCTIONA g_mainA = nullptr;
LPSERVICE_MAIN_FUNCTIONW g_mainW = nullptr;

void StartA(const std::vector<std::string>& args) {
  // ServiceMain takes writable strings, so it gets copies, which live until it returns. argc
  // leaves out the closing null pointer: svc and a give argc 2 and three pointers.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  g_mainA(static_cast<DWORD>(copies.size()), argv.data());
}

void StartW(const std::vector<std::string>& args) {
  std::vector<std::u16string> copies;
  for (const auto& a : args) copies.push_back(text::Cp1252ToUtf16(a));
  std::vector<char16_t*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  g_mainW(static_cast<DWORD>(copies.size()), argv.data());
}

SERVICE_STATUS_HANDLE Register(const std::string& name, LPHANDLER_FUNCTION handler) {
  std::lock_guard lock(g_lock);
  if (!g_dispatching || handler == nullptr) {
    SetLastError(handler == nullptr ? ERROR_INVALID_PARAMETER : ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return nullptr;
  }
  // A null name arrives as an empty string and fails this test, since RunDispatcher refuses an
  // empty service name.
  if (Fold(name) != Fold(g_service.name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  g_service.handler = handler;
  g_service.registered = true;
  return ServiceHandle();
}

}  // namespace
}  // namespace zel::win32::services

using namespace zel::win32;
using namespace zel::win32::services;

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table) {
  if (table == nullptr || table[0].lpServiceProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_mainA = table[0].lpServiceProc;
  return RunDispatcher(StartA);
}

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
  if (table == nullptr || table[0].lpServiceProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_mainW = table[0].lpServiceProc;
  return RunDispatcher(StartW);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR name, LPHANDLER_FUNCTION handler) {
  return Register(name ? name : "", handler);
}
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR name, LPHANDLER_FUNCTION handler) {
  return Register(name ? text::Utf16ToCp1252(name) : std::string(), handler);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  if (handle != ServiceHandle() || status == nullptr) {
    SetLastError(handle != ServiceHandle() ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The states run from 1 to 7 without a gap, so this range test refuses 0 and 8.
  if (status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name;
  {
    std::lock_guard lock(g_lock);
    // The handle is the address of g_service and stays the same, so it alone does not show that a
    // handler was registered in this run.
    if (!g_service.registered) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    g_service.status = *status;
    name = g_service.name;
  }
  bool stopped = status->dwCurrentState == SERVICE_STOPPED;
  // The pid lets the manager notice a service that died without reporting; a stopped one stores 0,
  // because its state is not checked against a process.
  if (!SaveStatus(name, *status, stopped ? 0 : static_cast<long long>(getpid()))) {
    SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
    return FALSE;
  }
  // DeleteService only marks a service that has not stopped; the entry and its configuration go
  // here, when the stop is reported.
  if (stopped) {
    Entry entry;
    bool found = false;
    if (LoadEntry(name, &entry, &found) && entry.deletePending) {
      RemoveConfiguration(name);  // first: once the entry is gone, so is its key
      RemoveEntry(name);
    }
  }
  return TRUE;
}
