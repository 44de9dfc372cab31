// System helpers of the setup program.
#include "setupapi/system_helpers.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "gateway/service_state.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "platform/win32/registry.h"
#include "platform/win32/security.h"
#include "platform/win32/service.h"
#include "platform/win32/sync.h"

namespace zel::setup {
namespace {

namespace sfs = std::filesystem;
// Wraps file system, service, registry and account calls for the setup program. The helpers are
// largely independent: each closes the handles it opens before it returns, and FDirectoryEmpty
// builds on GetDirectoryPart. The directory helpers take Windows paths and convert them with
// HostPath before they use std::filesystem. The one shared value is this wait in milliseconds,
// which SetStopServiceWait changes and FStopService reads, so it has to be set before the stop.
DWORD g_stopWait = 30000;

}  // namespace

void SetStopServiceWait(DWORD milliseconds) { g_stopWait = milliseconds; }

// Keeps the separator: "C:\ZEL\*.*" gives "C:\ZEL\", "C:file" gives "C:", and a name without colon
// or backslash gives an empty string.
std::string GetDirectoryPart(const std::string& path) {
  size_t last = path.find_last_of(":\\");
  return last == std::string::npos ? std::string{} : path.substr(0, last + 1);
}

// Names that begin with a dot do not count as content. A path too long for the pattern is reported
// as not empty, while a directory that cannot be opened, for example because it does not exist, is
// reported as empty.
BOOL FDirectoryEmpty(const char* directory) {
  char pattern[MAX_PATH + 1];
  int n = std::snprintf(pattern, sizeof pattern, "%s\\*.*", directory ? directory : "");
  if (n < 0 || n > static_cast<int>(MAX_PATH)) return FALSE;
  std::error_code ec;
  sfs::directory_iterator it(zel::win32::HostPath(GetDirectoryPart(pattern)), ec), end;
  if (ec) return TRUE;  // nothing found
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    if (it->path().filename().string().front() != '.') return FALSE;
  }
  return TRUE;
}

// Works depth first, since a directory can only be removed once its contents are gone. The child
// path is built in Windows form because both the recursion and DeleteFileA take it that way.
void DeleteDirectoryTree(const char* directory) {
  if (directory == nullptr || *directory == '\0') return;
  std::error_code ec;
  sfs::path root = zel::win32::HostPath(directory);
  for (sfs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.front() == '.') continue;
    std::string child = std::string(directory) + "\\" + name;
    if (it->is_directory(ec))
      DeleteDirectoryTree(child.c_str());
    else
      DeleteFileA(child.c_str());
  }
  // Removes the directory only if it is empty by now. Entries skipped for their leading dot, or
  // files that could not be deleted, keep it in place, and the caller is not told.
  sfs::remove(root, ec);
}

// TRUE means that the service accepted the stop but had still not stopped after the wait. FALSE
// covers a stopped service as well as one that could not be opened, queried or told to stop.
BOOL FStopService(const char* serviceName) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return FALSE;
  SC_HANDLE service = OpenServiceA(manager, serviceName, SERVICE_STOP | SERVICE_QUERY_STATUS);
  BOOL running = FALSE;
  SERVICE_STATUS status{};
  if (service != nullptr && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
      ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    // The full wait is spent even if the service stops sooner. A service that is still stopping
    // afterwards counts as running.
    Sleep(g_stopWait);
    running = QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED ? TRUE : FALSE;
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return running;
}

BOOL FRegisterEventSource(const char* server, const char* source, const char* messageFile, DWORD types) {
  char machine[MAX_PATH + 1];
  int n = std::snprintf(machine, sizeof machine, "\\\\%s", server ? server : "");
  HKEY remote = nullptr, key = nullptr;
  // From here on ok carries the result: each step runs only if the ones before it succeeded, and
  // the handles are closed below in either case.
  bool ok = n >= 0 && n <= static_cast<int>(MAX_PATH) &&
            RegConnectRegistryA(machine, HKEY_LOCAL_MACHINE, &remote) == ERROR_SUCCESS;
  std::string path =
      std::string("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + (source ? source : "");
  DWORD disposition = 0;
  ok = ok && RegCreateKeyExA(remote, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                             &disposition) == ERROR_SUCCESS;
  // The size of a registry string includes its terminator, hence the + 1.
  ok = ok && RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(messageFile),
                            static_cast<DWORD>(std::strlen(messageFile) + 1)) == ERROR_SUCCESS;
  ok = ok && RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types) ==
                 ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  if (remote) RegCloseKey(remote);
  RegFlushKey(HKEY_LOCAL_MACHINE);
  RegFlushKey(HKEY_CURRENT_USER);
  return ok ? TRUE : FALSE;
}

// Both sizes are in and out: on entry they give the room in the buffers, and the lookup updates
// them.
BOOL FGetCurrentAccount(DWORD* domainSize, DWORD* nameSize, char* domain, char* name) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  alignas(8) BYTE information[1024];
  DWORD needed = 0;
  BOOL read = GetTokenInformation(token, TokenUser, information, sizeof information, &needed);
  CloseHandle(token);
  if (!read) return FALSE;
  SID_NAME_USE use{};
  // The Sid pointer leads into the information buffer, so the buffer must outlive the lookup,
  // whereas the token can already be closed.
  const auto* user = reinterpret_cast<const TOKEN_USER*>(information);
  return LookupAccountSidA(nullptr, user->User.Sid, name, nameSize, domain, domainSize, &use);
}

// The index counts from 1, so 1 is MSExchangeDS and 4 is MSExchangeSA. Only a running service
// gives S_OK; one that is still starting gives E_FAIL. state may be null.
HRESULT HrCheckExchangeServiceByIndex(const char* computer, int index, DWORD* state) {
  static const char* const kServices[] = {"MSExchangeDS", "MSExchangeIS", "MSExchangeMTA", "MSExchangeSA"};
  if (index < 1 || index > 4) {
    if (state) *state = 1;
    return E_INVALIDARG;
  }
  DWORD current = 0;
  GetServiceState(computer, kServices[index - 1], &current);
  if (state) *state = current;
  return current == SERVICE_RUNNING ? S_OK : E_FAIL;
}

}  // namespace zel::setup
