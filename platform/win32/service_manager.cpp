// The manager side of the service stand-in: entries, start, controls, status.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/computer_name.h"
#include "platform/win32/files.h"
#include "platform/win32/handle.h"
#include "platform/win32/registry.h"
#include "platform/win32/registry_text.h"
#include "platform/win32/service.h"
#include "platform/win32/service_store.h"

// Hands out handles to the service manager and to single services, and creates, starts, controls,
// queries and deletes those services. A service handle holds only a name, so calls that work on a
// service load its entry afresh through CurrentEntry, which corrects the status of one whose
// process died. The lasting state is in the store and the registry, shared with other processes.
// Start launches the ImagePath program with the service name and arguments in its environment, and
// ControlService then talks to that process over its Unix socket.
extern char** environ;

namespace zel::win32::services {
namespace {

constexpr int kStartTimeoutMs = 30000;

class Manager final : public KernelObject {};
class ServiceRef final : public KernelObject {
 public:
  std::string name;
};

std::string Cp(const char16_t* s) { return s ? text::Utf16ToCp1252(s) : std::string(); }

// The status as the manager knows it: what was reported last, unless the
// process behind it is gone.
bool CurrentEntry(const std::string& name, Entry* entry) {
  bool found = false;
  if (!LoadEntry(name, entry, &found)) {
    SetLastError(found ? ERROR_DATABASE_DOES_NOT_EXIST : ERROR_SERVICE_DOES_NOT_EXIST);
    return false;
  }
  // A pid of kStarting is exempt: it names no process to look for, and taking it as dead would
  // mark a service stopped in the middle of its start.
  if (entry->status.dwCurrentState != SERVICE_STOPPED && entry->pid != kStarting && !IsProcessAlive(entry->pid)) {
    entry->status = {entry->status.dwServiceType, SERVICE_STOPPED, 0, ERROR_PROCESS_ABORTED, 0, 0, 0};
    // Written back with pid 0, so later calls see the service as stopped without looking for the
    // old pid, which the system may have given to another process.
    SaveStatus(name, entry->status, 0);
    // The dead process can no longer finish a pending deletion in SetServiceStatus, so it is done
    // here; the caller still gets the final status this once.
    if (entry->deletePending) {
      RemoveConfiguration(name);  // first: once the entry is gone, so is its key
      RemoveEntry(name);
    }
  }
  return true;
}

int Connect(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The program and arguments of an ImagePath: a quoted or a plain first
// word, then words separated by blanks (quotes group).
std::vector<std::string> SplitCommand(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // any tells an empty quoted word from no word: "" yields an empty argument, while two blanks in
  // a row yield nothing. For example, "C:\My App\svc.exe" -p 80 gives C:\My App\svc.exe, -p and
  // 80, without the quotes. A quote left open runs to the end of the line.
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Maps the path to one on this host and returns it if it exists; otherwise tries again without a
// final .EXE in either letter case, so C:\svc\app.exe may run a host program named app. Returns an
// empty string if neither exists.
std::string ProgramOf(const std::string& imagePath) {
  std::string host = HostPath(imagePath);
  if (std::filesystem::exists(host)) return host;
  if (imagePath.size() > 4 && text::UpperCp1252(imagePath.substr(imagePath.size() - 4)) == ".EXE") {
    host = HostPath(imagePath.substr(0, imagePath.size() - 4));
    if (std::filesystem::exists(host)) return host;
  }
  return {};
}

bool ReadImagePath(const std::string& name, std::string* image) {
  HKEY key = nullptr;
  std::string path = "SYSTEM\\CurrentControlSet\\Services\\" + name;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char data[1024] = {};
  // One byte less than the array, which starts zeroed, so the text ends in a NUL even if the
  // stored value has none.
  DWORD size = sizeof data - 1, type = 0;
  LONG rc = RegQueryValueExA(key, "ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  *image = data;
  return true;
}

// Loops because a pipe or socket may deliver less than asked for. False means an error or an end
// of file before size bytes arrived; Spawn relies on the latter to tell that the exec succeeded.
bool ReadAll(int fd, void* buffer, size_t size) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Starts the program detached from the caller (a grandchild, so that no
// zombie is left to the caller) and returns its process id, or 0 with the
// last error set.
long long Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
                const std::string& dir) {
  // The arrays are built before the fork, since the child must not allocate memory: another thread
  // could have held the allocator's lock at that moment. The pointers refer into argv and env,
  // which stay unchanged until the exec.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int channel[2];
  // O_CLOEXEC closes the write end when execve succeeds, so the parent then reads end of file
  // instead of an errno.
  if (pipe2(channel, O_CLOEXEC) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return 0;
  }
  pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    setsid();
    pid_t grandchild = fork();
    // The middle process reports the grandchild's pid and exits at once, so the grandchild is
    // adopted by init or a subreaper, which reaps it.
    if (grandchild != 0) {
      int pid = static_cast<int>(grandchild);
      [[maybe_unused]] ssize_t n = write(channel[1], &pid, sizeof pid);
      _exit(0);
    }
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    [[maybe_unused]] int rc = chdir(dir.c_str());
    execve(args[0], args.data(), envp.data());
    int err = errno;
    [[maybe_unused]] ssize_t n = write(channel[1], &err, sizeof err);
    _exit(127);
  }
  // The parent must close its own write end, or the second read below would not see end of file.
  close(channel[1]);
  int status = 0;
  waitpid(child, &status, 0);
  int pid = 0, err = 0;
  bool gotPid = ReadAll(channel[0], &pid, sizeof pid);
  bool execFailed = gotPid && ReadAll(channel[0], &err, sizeof err);
  close(channel[0]);
  if (!gotPid || execFailed) {
    SetLastError(execFailed ? Win32ErrorFromErrno(err) : ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return pid;
}

// Launches the program and waits until its dispatcher accepts connections. The order matters: the
// checks come first, then ClaimStart, then Spawn, so that a failed check leaves no claimed entry
// behind.
BOOL Start(ServiceRef* service, const std::vector<std::string>& arguments) {
  Entry entry;
  if (!CurrentEntry(service->name, &entry)) return FALSE;
  if (entry.deletePending) {
    SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
    return FALSE;
  }
  if (entry.startType == SERVICE_DISABLED) {
    SetLastError(ERROR_SERVICE_DISABLED);
    return FALSE;
  }
  std::string image;
  if (!ReadImagePath(entry.name, &image)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::vector<std::string> argv = SplitCommand(image);
  if (argv.empty() || (argv[0] = ProgramOf(argv[0])).empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Made absolute because the child changes its directory to this folder and also finds the
  // machine through ZEL_MACHINE; a relative path would be resolved a second time from there.
  std::string machine = std::filesystem::absolute(MachineFolder()).string();
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string v = *e;
    // A caller that is itself a service has these set for its own name; a second entry under the
    // same key would leave it open which one getenv finds.
    if (v.rfind("ZEL_SERVICE_NAME=", 0) == 0 || v.rfind("ZEL_SERVICE_ARGS=", 0) == 0 || v.rfind("ZEL_MACHINE=", 0) == 0)
      continue;
    env.push_back(v);
  }
  std::string joined;
  // Arguments a and b become a\x1fb, which StartArguments in the new process splits again; no
  // separator comes before the first.
  for (size_t i = 0; i < arguments.size(); ++i) joined += (i ? "\x1f" : "") + arguments[i];
  env.push_back("ZEL_SERVICE_NAME=" + entry.name);
  env.push_back("ZEL_SERVICE_ARGS=" + joined);
  env.push_back("ZEL_MACHINE=" + machine);

  bool claimed = false;
  // Claims the start before any process exists, so that of two callers starting the service at the
  // same time one gets ERROR_SERVICE_ALREADY_RUNNING instead of a second process.
  bool stored = ClaimStart(entry.name, &claimed);
  if (!stored || !claimed) {
    SetLastError(stored ? ERROR_SERVICE_ALREADY_RUNNING : ERROR_DATABASE_DOES_NOT_EXIST);
    return FALSE;
  }
  long long pid = Spawn(argv, env, LogPath(entry.name), machine);
  if (pid == 0) {
    // Read before SaveStatus and set again after it, so the caller gets the reason Spawn failed.
    // Storing SERVICE_STOPPED gives up the claim, with the same error as the exit code.
    DWORD error = GetLastError();
    SaveStatus(entry.name, {entry.status.dwServiceType, SERVICE_STOPPED, 0, error, 0, 0, 0}, 0);
    SetLastError(error);
    return FALSE;
  }
  SetStartedPid(entry.name, pid);
  // The start is complete when the dispatcher listens for controls.
  std::string socketPath = ControlSocketPath(entry.name);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = Connect(socketPath);
    if (fd >= 0) {
      close(fd);
      return TRUE;
    }
    if (!IsProcessAlive(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A service that failed its start at once has reported its stop itself
  // and is gone before it could be seen listening: that start succeeded.
  if (CurrentEntry(entry.name, &entry) && entry.status.dwCurrentState == SERVICE_STOPPED &&
      entry.status.dwWin32ExitCode != ERROR_PROCESS_ABORTED)
    return TRUE;
  SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
  return FALSE;
}

SC_HANDLE Create(SC_HANDLE manager, const std::string& name, const std::string& display, DWORD type, DWORD startType,
                 DWORD errorControl, const std::string& binaryPath, const std::vector<std::string>& dependencies,
                 const std::string& startName) {
  if (FromHandle<Manager>(manager) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The name becomes a single registry key and part of a log file name, so neither kind of slash
  // may occur in it. A length of 256 is allowed, 257 is not.
  if (name.empty() || name.size() > 256 || name.find_first_of("/\\") != std::string::npos || binaryPath.empty()) {
    SetLastError(name.empty() || binaryPath.empty() ? ERROR_INVALID_PARAMETER : ERROR_INVALID_NAME);
    return nullptr;
  }
  Entry existing;
  bool found = false;
  // A missing entry is the normal case here, so a failed load is not an error; only a pending
  // deletion stops the call. A name already in use is reported by InsertEntry below.
  if (LoadEntry(name, &existing, &found) && existing.deletePending) {
    SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
    return nullptr;
  }
  Entry entry;
  entry.name = name;
  entry.display = display.empty() ? name : display;
  entry.startType = startType;
  entry.status.dwServiceType = type;
  bool exists = false;
  if (!InsertEntry(entry, &exists)) {
    SetLastError(exists ? ERROR_SERVICE_EXISTS : ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  HKEY key = nullptr;
  std::string path = "SYSTEM\\CurrentControlSet\\Services\\" + name;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    RemoveEntry(name);
    SetLastError(ERROR_REGISTRY_IO_FAILED);
    return nullptr;
  }
  auto dword = [key](const char* value, DWORD v) {
    BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                 static_cast<BYTE>(v >> 24)};
    return RegSetValueExA(key, value, 0, REG_DWORD, b, 4) == ERROR_SUCCESS;
  };
  auto string = [key](const char* value, DWORD t, const std::string& s) {
    return RegSetValueExA(key, value, 0, t, reinterpret_cast<const BYTE*>(s.c_str()),
                          static_cast<DWORD>(s.size() + 1)) == ERROR_SUCCESS;
  };
  // REG_MULTI_SZ layout: a NUL after each string and one more at the end, so RpcSs and Tcpip
  // become RpcSs\0Tcpip\0\0, 13 bytes.
  std::string multi;
  for (const auto& d : dependencies) multi += d + std::string(1, '\0');
  multi.push_back('\0');
  bool ok = dword("Type", type) && dword("Start", startType) && dword("ErrorControl", errorControl) &&
            string("ImagePath", REG_EXPAND_SZ, binaryPath) && string("DisplayName", REG_SZ, entry.display) &&
            string("ObjectName", REG_SZ, startName.empty() ? "LocalSystem" : startName);
  if (ok && !dependencies.empty())
    ok = RegSetValueExA(key, "DependOnService", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                        static_cast<DWORD>(multi.size())) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!ok) {
    RemoveConfiguration(name);  // first: once the entry is gone, so is its key
    RemoveEntry(name);
    SetLastError(ERROR_REGISTRY_IO_FAILED);
    return nullptr;
  }
  auto* ref = new ServiceRef;
  ref->name = name;
  return ToHandle(ref);
}

std::vector<std::string> MultiStrings(const char* list) {
  std::vector<std::string> out;
  // Steps from string to string past each NUL and stops at an empty one, so the list must end in
  // an extra NUL; a null pointer gives no strings.
  for (const char* p = list; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}
std::vector<std::string> MultiStrings(const char16_t* list) {
  std::vector<std::string> out;
  for (const char16_t* p = list; p != nullptr && *p != 0; p += text::Length(p) + 1) out.push_back(Cp(p));
  return out;
}

SC_HANDLE Open(SC_HANDLE manager, const std::string& name) {
  if (FromHandle<Manager>(manager) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Entry entry;
  if (!CurrentEntry(name, &entry)) return nullptr;
  auto* ref = new ServiceRef;
  ref->name = entry.name;
  return ToHandle(ref);
}

SC_HANDLE OpenManager(const char* machine, const char* database) {
  if (!IsThisComputer(machine)) {
    SetLastError(ERROR_BAD_NETPATH);
    return nullptr;
  }
  if (database != nullptr && text::UpperCp1252(database) != "SERVICESACTIVE") {
    SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  return ToHandle(new Manager);
}

}  // namespace
}  // namespace zel::win32::services

using namespace zel::win32;
using namespace zel::win32::services;

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD) { return OpenManager(machine, database); }
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD) {
  std::string m = Cp(machine), d = Cp(database);
  // Cp turns null into an empty string, so null is passed on by hand: a null database means the
  // default one, while an empty name is an error.
  return OpenManager(machine ? m.c_str() : nullptr, database ? d.c_str() : nullptr);
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  if (FromHandle<Manager>(handle) == nullptr && FromHandle<ServiceRef>(handle) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(handle);
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD, DWORD serviceType, DWORD startType,
                         DWORD errorControl, LPCSTR binaryPath, LPCSTR, LPDWORD, LPCSTR dependencies, LPCSTR startName,
                         LPCSTR) {
  return Create(manager, name ? name : "", displayName ? displayName : "", serviceType, startType, errorControl,
                binaryPath ? binaryPath : "", MultiStrings(dependencies), startName ? startName : "");
}
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD, DWORD serviceType,
                         DWORD startType, DWORD errorControl, LPCWSTR binaryPath, LPCWSTR, LPDWORD,
                         LPCWSTR dependencies, LPCWSTR startName, LPCWSTR) {
  return Create(manager, Cp(name), Cp(displayName), serviceType, startType, errorControl, Cp(binaryPath),
                MultiStrings(dependencies), Cp(startName));
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD) { return Open(manager, name ? name : ""); }
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD) { return Open(manager, Cp(name)); }

BOOL DeleteService(SC_HANDLE handle) {
  auto* service = FromHandle<ServiceRef>(handle);
  if (service == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Entry entry;
  if (!CurrentEntry(service->name, &entry)) return FALSE;
  if (entry.deletePending) {
    SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
    return FALSE;
  }
  if (entry.status.dwCurrentState == SERVICE_STOPPED) {
    RemoveConfiguration(entry.name);  // first: once the entry is gone, so is its key
    RemoveEntry(entry.name);
  } else {
    // A service that has not stopped keeps its entry; SetServiceStatus removes it at the reported
    // stop, or CurrentEntry once the process is found dead.
    MarkForDelete(entry.name);
  }
  return TRUE;
}

BOOL StartServiceA(SC_HANDLE handle, DWORD argc, LPCSTR* argv) {
  auto* service = FromHandle<ServiceRef>(handle);
  if (service == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::vector<std::string> args;
  // A null argv gives no arguments whatever argc says, and a null element becomes an empty one.
  // The service name is not added here, since StartArguments puts it first.
  for (DWORD i = 0; i < argc && argv != nullptr; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return Start(service, args);
}
BOOL StartServiceW(SC_HANDLE handle, DWORD argc, LPCWSTR* argv) {
  auto* service = FromHandle<ServiceRef>(handle);
  if (service == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::vector<std::string> args;
  for (DWORD i = 0; i < argc && argv != nullptr; ++i) args.push_back(Cp(argv[i]));
  return Start(service, args);
}

BOOL ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status) {
  auto* service = FromHandle<ServiceRef>(handle);
  if (service == nullptr || status == nullptr) {
    SetLastError(service == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (control < SERVICE_CONTROL_STOP || control > SERVICE_CONTROL_INTERROGATE) {
    SetLastError(ERROR_INVALID_SERVICE_CONTROL);
    return FALSE;
  }
  Entry entry;
  if (!CurrentEntry(service->name, &entry)) return FALSE;
  *status = entry.status;
  // A stopped service has no dispatcher to ask, so the caller gets the stored status copied above
  // along with the error.
  int fd = entry.status.dwCurrentState == SERVICE_STOPPED ? -1 : Connect(ControlSocketPath(entry.name));
  if (fd < 0) {
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return FALSE;
  }
  unsigned char request[4] = {static_cast<unsigned char>(control), 0, 0, 0};
  unsigned char answer[kAnswerSize];
  bool sent = write(fd, request, 4) == 4;
  bool ok = sent && ReadAll(fd, answer, kAnswerSize);
  close(fd);
  if (!ok) {
    // The service ended while it handled the control.
    CurrentEntry(entry.name, &entry);
    *status = entry.status;
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return FALSE;
  }
  DWORD error = 0;
  // The answer replaces the stored status even when the service refused the control, so the caller
  // sees the state that went with the refusal.
  DecodeAnswer(answer, &error, status);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status) {
  auto* service = FromHandle<ServiceRef>(handle);
  if (service == nullptr || status == nullptr) {
    SetLastError(service == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Entry entry;
  if (!CurrentEntry(service->name, &entry)) return FALSE;
  *status = entry.status;
  return TRUE;
}
