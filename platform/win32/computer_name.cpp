// GetComputerNameA over the name the service manager and the registry use.
#include "platform/win32/computer_name.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32/registry_text.h"

namespace zel::win32 {

// Works out one upper-case name for this machine and uses it both to answer GetComputerNameA and
// to decide whether a server argument means the local machine.
std::string ThisComputerName() {
  const char* env = std::getenv("COMPUTERNAME");
  std::string name;
  if (env != nullptr && *env != '\0') {
    name = env;
  } else {
    char host[256] = {};
    // The last byte stays zero, so a name cut by gethostname is still terminated.
    if (gethostname(host, sizeof host - 1) == 0) name = host;
    name = name.substr(0, name.find('.'));
  }
  return text::UpperCp1252(name);
}

bool IsThisComputer(const char* server) {
  if (server == nullptr) return true;
  std::string name = server;
  while (!name.empty() && name.front() == '\\') name.erase(0, 1);
  return name.empty() || text::UpperCp1252(name) == ThisComputerName();
}

}  // namespace zel::win32

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name = zel::win32::ThisComputerName().substr(0, MAX_COMPUTERNAME_LENGTH);
  // A null buffer serves as a size query. For "HOST", *size becomes 5 here, NUL included, but 4 on
  // success.
  if (buffer == nullptr || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}
