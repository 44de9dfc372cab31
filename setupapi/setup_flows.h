// The setup program ZEL3ESET: its start, the install and remove flows of a
// gateway instance, and the fixed names of an installation.
//
//   SetupMain               the program: the single-instance lock "ZEL
//                           Exchange API", MAPI, the registry entry points
//                           and the dialog library zel3euis.dll by name
//                           (missing: the program ends silently), then
//                           RunSetup; always exit code 0
//   RunSetup                frame, INF file, administrator, account and
//                           network checks, then dialog 114: install or
//                           remove
//   InstallGatewayInstance  a gateway site (service, gateway object,
//                           registrations, counters, files) or a
//                           downstream site (what the site needs to address
//                           the gateway); ends setup
//   RemoveGatewayInstance   an installed instance, chosen in dialog 105;
//                           ends setup
//   FConverterRegistered    a conversion registration whose Point is one of
//                           the gateway's two
//   FConnectServerShare     a server share on a free drive letter, its root
//                           writable
//   HrCheckAdminExtensionVersion / HrCheckAddressTypeVersion
//                           whether the source file's version goes in, and
//                           whether it replaces an installed object
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace zel::setup {

inline constexpr const char* kGatewayCommonName = "ZEL Gateway";
inline constexpr const char* kGatewayServiceName = "ZEL Gateway Service";
inline constexpr const char* kProductKey = "ZEL Exchange API";
inline constexpr const char* kPerformanceObject = "ZEL Exchange API";
inline constexpr const char* kObjectGuid = "61DF5950-E40A-11ce-A2C9-00AA0040E865";
inline constexpr const char* kAddressType = "ZEL";
inline constexpr const char* kMachineType = "i386";
inline constexpr const char* kSetupMutex = "ZEL Exchange API";
inline constexpr const char* kInfFile = "zel3eset.inf";

int SetupMain(const char* commandLine);
void RunSetup();
[[noreturn]] void InstallGatewayInstance();
[[noreturn]] void RemoveGatewayInstance();

BOOL FConverterRegistered(const char* library);

struct ServerShare {
  std::string network;    // \\SERVER\SHARE
  std::string drive;      // X:
  std::string root;       // X:\ (the drive's root)
  std::string directory;  // X:\ZEL\i386
};
// index: the share connection (0 ADD-INS, 1 ADDRESS) that the exits cancel.
BOOL FConnectServerShare(const std::string& server, const char* share, int index, ServerShare* out);

struct VersionCheck {
  DWORD high = 0, low = 0;
  BOOL install = TRUE, replace = FALSE;
};
HRESULT HrCheckAdminExtensionVersion(const std::string& sourceFile, const std::string& server, const std::string& site,
                                     VersionCheck* check);
HRESULT HrCheckAddressTypeVersion(const std::string& sourceFile, const std::string& server, const std::string& site,
                                  VersionCheck* check);

}  // namespace zel::setup
