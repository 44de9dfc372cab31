// What setup gives a new gateway object: its first settings block
// "ZEL3Data" (17 values, identifiers 1 to 17), packed by the settings-block
// writer and carried to the installation library in a temporary file, and
// the site proxy of the gateway's address type.
//
//   FirstSettingsValues       the 17 values for an inbound and an outbound
//                             directory (each given its trailing backslash)
//   HrWriteExtensionDataA     HrWriteExtensionData with an ANSI block name
//   HrWriteExtensionDataFile  the packed block in a new temporary file
//                             "EXC....TMP" of the system's temporary
//                             directory; on failure no file is left and the
//                             name is empty
//   HrBuildSiteProxy          "ZEL:@ Site/Org" from the site's
//                             distinguished name /o=Org/ou=Site
#pragma once

#include <string>

#include "platform/mapi/types.h"

namespace zel::setup {

inline constexpr ULONG kFirstSettingsCount = 17;

// The values point into the texts it keeps: it outlives every use of them.
struct FirstSettings {
  FirstSettings() = default;
  FirstSettings(const FirstSettings&) = delete;
  FirstSettings& operator=(const FirstSettings&) = delete;
  std::string inbound, outbound;  // with their trailing backslashes
  SPropValue values[kFirstSettingsCount];
};
// E_FAIL when a directory with its backslash passes 260 characters.
HRESULT FirstSettingsValues(const std::string& inboundDirectory, const std::string& outboundDirectory,
                            FirstSettings* settings);

HRESULT HrWriteExtensionDataA(LPCSTR name, ULONG count, const SPropValue* values, ULONG* size, LPBYTE* block);
HRESULT HrWriteExtensionDataFile(const std::string& inboundDirectory, const std::string& outboundDirectory,
                                 std::string* fileName);

HRESULT HrBuildSiteProxy(const std::string& addressType, const std::string& site, std::string* proxy);

}  // namespace zel::setup
