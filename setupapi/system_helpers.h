// The setup program's own system helpers (results only; the flows choose
// the messages):
//
//   GetDirectoryPart         a path up to and including its last ':' or '\'
//   FDirectoryEmpty          TRUE when "dir\*.*" finds no entry other than
//                            those beginning with '.'; FALSE when it finds
//                            one or the pattern passes 260 characters
//   DeleteDirectoryTree      files and subdirectories, then the directory;
//                            failures ignored
//   FStopService             TRUE only when the service is still running
//                            30 s after a stop control it accepted
//   FRegisterEventSource     an event source under the server's
//                            ...\EventLog\Application, with its message file
//                            and types
//   HrCheckExchangeServiceByIndex  1 DS, 2 IS, 3 MTA, 4 SA running: S_OK
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace zel::setup {

std::string GetDirectoryPart(const std::string& path);
BOOL FDirectoryEmpty(const char* directory);
void DeleteDirectoryTree(const char* directory);
BOOL FStopService(const char* serviceName);
BOOL FRegisterEventSource(const char* server, const char* source, const char* messageFile, DWORD types);
HRESULT HrCheckExchangeServiceByIndex(const char* computer, int index, DWORD* state);

// The wait of FStopService after the stop control (30,000 ms; tests shorten it).
void SetStopServiceWait(DWORD milliseconds);

}  // namespace zel::setup
