// GetComputerNameA over the name the service manager and the registry use.
#include "platform/win32/computer_name.h"

#include <cstring>
#include <string>

#include "platform/win32/service_db.h"

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name = zel::win32::ThisComputerName().substr(0, MAX_COMPUTERNAME_LENGTH);
  if (buffer == nullptr || *size < name.size() + 1) {
    *size = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}
