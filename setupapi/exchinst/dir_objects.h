// Names of a gateway instance's directory objects: the containers below a
// site, composed within the 2048-byte name buffer.
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace zel::exchinst {

inline constexpr char kConnections[] = "/cn=Configuration/cn=Connections";
inline constexpr char kAddressTypes[] = "/cn=Configuration/cn=Addressing/cn=Address-Types";
inline constexpr char kAddressTemplates[] = "/cn=Configuration/cn=Addressing/cn=Address-Templates";
inline constexpr char kAddIns[] = "/cn=Configuration/cn=Add-Ins";
inline constexpr char kConfiguration[] = "/cn=Configuration";
inline constexpr char kSiteAddressing[] = "/cn=Configuration/cn=Site-Addressing";
inline constexpr char kServers[] = "/cn=Configuration/cn=Servers";

// The File-Version text of a version given as two halves: the low half's
// four bytes from the least significant up, then the high half's, each as
// two lower-case hexadecimal digits.
std::string FileVersionText(DWORD high, DWORD low);
// The version back from an exported field: two characters, then the 16
// digits in the order FileVersionText wrote them.
void ParseFileVersion(const char* field, DWORD* high, DWORD* low);

}  // namespace zel::exchinst
