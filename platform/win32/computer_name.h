// This computer's name, as the network knows it.
//
//   GetComputerNameA  COMPUTERNAME, else the host name's first label, upper
//                     case, at most MAX_COMPUTERNAME_LENGTH characters; a
//                     buffer too small fails with ERROR_BUFFER_OVERFLOW and
//                     the size needed (NUL included) in *size
//   ThisComputerName  the same name before the length cut
//   IsThisComputer    the server-name check of the A and W calls: true when
//                     server is null, empty, or names this computer (with or
//                     without leading backslashes)
#pragma once

#include <string>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);

namespace zel::win32 {
std::string ThisComputerName();
bool IsThisComputer(const char* server);
}  // namespace zel::win32
