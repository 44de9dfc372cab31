// The Exchange server's shares on free drive letters, their cancelling,
// and whether the network runs.
#include <cstring>
#include <string>

#include "platform/win32/network.h"
#include "setupapi/system_helpers.h"

namespace zel::setup {
namespace {

// The two share connections of an install (local drive names, empty when
// not connected).
std::string g_connections[2];

}  // namespace

DWORD ConnectFreeDrive(const char* remoteName, char* localName) {
  DWORD inUse = GetLogicalDrives();
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    if (inUse & (1u << (letter - 'A'))) continue;
    localName[0] = letter;
    localName[1] = ':';
    localName[2] = '\0';
    NETRESOURCEA resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = localName;
    resource.lpRemoteName = const_cast<LPSTR>(remoteName);
    // The current user's credentials, no flags.
    return WNetAddConnection2A(&resource, nullptr, nullptr, 0);
  }
  return ERROR_INVALID_DRIVE;
}

void SetShareConnection(int index, const char* drive) {
  if (index < 0 || index > 1) return;
  g_connections[index] = drive ? drive : "";
}

std::string ShareConnection(int index) { return index < 0 || index > 1 ? std::string() : g_connections[index]; }

void CancelShareConnection(const char* drive) {
  if (drive != nullptr && *drive != '\0') WNetCancelConnection2A(drive, 0, TRUE);
}

void CancelShareConnections() {
  for (std::string& drive : g_connections) {
    CancelShareConnection(drive.c_str());
    drive.clear();
  }
}

BOOL FNetworkRunning() {
  HANDLE enumeration = nullptr;
  DWORD rc = WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &enumeration);
  if (rc == NO_ERROR) WNetCloseEnum(enumeration);
  return rc != ERROR_NO_NETWORK ? TRUE : FALSE;
}

}  // namespace zel::setup
