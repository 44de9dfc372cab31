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
//   ConnectFreeDrive         a share onto the first letter from D: to Z: not
//                            in use; 15 when there is none (nothing tried)
//   SetShareConnection / ShareConnection / CancelShareConnections
//                            the two share connections of an install, each
//                            cancelled (forced) and cleared at the exits
//   FNetworkRunning          FALSE only when the network reports
//                            ERROR_NO_NETWORK
//   FRunLodctr / FRunUnlodctr  "LODCTR %s" / "UNLODCTR %s" run hidden, in a
//                            process group of its own, waited for at most
//                            300,000 ms (a longer run is failed and goes on);
//                            FRunHiddenAndWait is the run itself
//   FGetCurrentAccount       the domain and user name of the process's token
//   FLoadRegistryEntryPoints  ADVAPI32's twelve registry entry points by
//                            name (six required), kept until the toolkit ends
//   HrReadVersionInfo        a file's version resource in a new fixed global
//                            block; a platform failure as 0x8007xxxx;
//                            FFixedFileVersion reads its file version
//
// The memory routines that setup gives the RPC run time for the System
// Attendant client (RpcUserAllocate, RpcUserFree) live with that client
// (setupapi/exchinst/sa_client.h).
#pragma once

#include <string>

#include "platform/win32/module.h"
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

// localName: at least 3 bytes; it gets the letter and a colon before the
// connection is made. Returns the connection call's result.
DWORD ConnectFreeDrive(const char* remoteName, char* localName);
void SetShareConnection(int index, const char* drive);  // index 0 or 1
std::string ShareConnection(int index);
void CancelShareConnection(const char* drive);
void CancelShareConnections();
BOOL FNetworkRunning();

BOOL FRunLodctr(const char* file);
BOOL FRunUnlodctr(const char* name);
// The command line (at most 260 characters) run as the counter loader is.
BOOL FRunHiddenAndWait(const char* commandLine, DWORD milliseconds);

// Sizes in characters: in, the buffers' sizes; out, the names' lengths (on
// failure the sizes needed). Non-zero on success.
BOOL FGetCurrentAccount(DWORD* domainSize, DWORD* nameSize, char* domain, char* name);

struct RegistryEntryPoints {
  FARPROC regCloseKey, regCreateKey, regDeleteKey, regOpenKey, regQueryValue, regSetValue;
  FARPROC regCreateKeyEx, regOpenKeyEx, regQueryValueEx, regSetValueEx, regEnumKey, regQueryInfoKey;
};
BOOL FLoadRegistryEntryPoints();
// The same from another library (the six required ones missing: FALSE,
// and the library is freed again).
BOOL FLoadEntryPointsFrom(const char* library);
const RegistryEntryPoints& RegistryEntries();
void FreeRegistryEntryPoints();

HRESULT HrReadVersionInfo(const char* file, LPVOID* buffer);
// The file version of a version resource's root block; FALSE when the
// resource has no root.
BOOL FFixedFileVersion(LPCVOID block, DWORD* versionMS, DWORD* versionLS);

}  // namespace zel::setup
