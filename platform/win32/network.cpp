// Disk shares of this computer on drive letters, over the drive mapping of
// platform/fs and the server's share list in the registry.
#include "platform/win32/network.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/fs/path.h"
#include "platform/win32/computer_name.h"
#include "platform/win32/files.h"
#include "platform/win32/handle.h"
#include "platform/win32/registry.h"

namespace {

// Answers the WNet calls from local state: the registry names a share's directory, and the drive
// mapping of platform/fs ties it to a letter. WNetAddConnection2A checks its request step by step,
// from the arguments through the server and share to the directory on disk, and changes the
// mapping only at the end. The WNet functions return their error code directly and do not set it
// as the last error. An enumeration is an object without state of its own, whose type lets
// WNetCloseEnum recognise its handle.
class Enumeration : public zel::win32::KernelObject {};

// Reads the environment on each call. An unset variable means the network runs, and so does any
// value other than exactly "none".
bool NetworkRuns() {
  const char* network = std::getenv("ZEL_NETWORK");
  return network == nullptr || std::strcmp(network, "none") != 0;
}

// "X:" -> 'X', or 0.
char DriveLetter(LPCSTR name) {
  // The length must be exactly two: "x:" gives 'X', while "X:\" gives 0.
  if (name == nullptr || std::strlen(name) != 2 || name[1] != ':') return 0;
  char up = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return up >= 'A' && up <= 'Z' ? up : 0;
}

// The share's directory from the server's list, or empty.
std::string ShareDirectory(const std::string& share) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char data[2048] = {};
  // The last two bytes stay zero whatever the query writes, so the walk below finds its end even
  // in a value stored without terminators.
  DWORD type = 0, size = sizeof data - 2;
  LONG rc = RegQueryValueExA(key, share.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_MULTI_SZ) return {};
  // Steps from string to string until an empty one. With "MaxUses=5", "Path=C:\Data" the first
  // entry is passed over and the second returns "C:\Data".
  for (const char* entry = data; *entry != '\0'; entry += std::strlen(entry) + 1)
    if (std::strncmp(entry, "Path=", 5) == 0) return entry + 5;
  return {};
}

}  // namespace

DWORD WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR, LPCSTR, DWORD) {
  if (resource == nullptr || resource->lpRemoteName == nullptr) return ERROR_INVALID_PARAMETER;
  if (resource->dwType != RESOURCETYPE_DISK) return ERROR_BAD_DEVICE;
  if (!NetworkRuns()) return ERROR_NO_NETWORK;
  char letter = DriveLetter(resource->lpLocalName);
  if (letter == 0) return ERROR_BAD_DEVICE;
  std::string_view remote(resource->lpRemoteName);
  // For "\\SRV\DATA" the prefix goes, the next backslash is at 3, the server is "SRV" and the
  // share "DATA".
  if (remote.size() < 3 || remote.substr(0, 2) != "\\\\") return ERROR_BAD_NET_NAME;
  remote.remove_prefix(2);
  size_t slash = remote.find('\\');
  if (slash == std::string_view::npos || slash == 0) return ERROR_BAD_NET_NAME;
  std::string server(remote.substr(0, slash));
  std::string share(remote.substr(slash + 1));
  if (!zel::win32::IsThisComputer(server.c_str())) return ERROR_BAD_NETPATH;
  // A share name is one component: "\\SRV\" and "\\SRV\DATA\SUB" are both refused.
  if (share.empty() || share.find('\\') != std::string::npos) return ERROR_BAD_NET_NAME;
  std::string directory = ShareDirectory(share);
  if (directory.empty()) return ERROR_BAD_NET_NAME;
  std::string host = zel::win32::HostPath(directory);
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_BAD_NET_NAME;
  // Checked last, so a bad share is reported as such even when the letter is taken.
  if (zel::fs::DriveInUse(letter)) return ERROR_ALREADY_ASSIGNED;
  return zel::fs::ConnectDrive(letter, host) ? NO_ERROR : ERROR_ALREADY_ASSIGNED;
}

DWORD WNetCancelConnection2A(LPCSTR name, DWORD, BOOL) {
  // Does not ask NetworkRuns, so a letter can be disconnected while the network is off.
  char letter = DriveLetter(name);
  if (letter == 0) return ERROR_NOT_CONNECTED;
  return zel::fs::DisconnectDrive(letter) ? NO_ERROR : ERROR_NOT_CONNECTED;
}

DWORD WNetOpenEnumA(DWORD, DWORD, DWORD, LPNETRESOURCEA, HANDLE* enumeration) {
  if (enumeration == nullptr) return ERROR_INVALID_PARAMETER;
  *enumeration = nullptr;
  // The output is already null here, so a caller that ignores the error holds no stale handle.
  if (!NetworkRuns()) return ERROR_NO_NETWORK;
  *enumeration = zel::win32::ToHandle(new Enumeration());
  return NO_ERROR;
}

DWORD WNetCloseEnum(HANDLE enumeration) {
  if (zel::win32::FromHandle<Enumeration>(enumeration) == nullptr) return ERROR_INVALID_HANDLE;
  // Drops the reference the handle stood for.
  static_cast<zel::win32::KernelObject*>(enumeration)->Release();
  return NO_ERROR;
}

DWORD GetLogicalDrives() {
  DWORD drives = 0;
  // With C and X in use, bits 2 and 23 are set: 0x00800004.
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (zel::fs::DriveInUse(letter)) drives |= 1u << (letter - 'A');
  return drives;
}
