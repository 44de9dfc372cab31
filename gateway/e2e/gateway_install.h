// A gateway instance installed on the machine's Exchange server (made with
// zelexchange) by the kit's own setup: ZEL3ESET run from the setup folder
// with an answer file, as a person scripts it, for a gateway site with the
// defaults of every dialog. The tests' own settings (pool threads, pacing,
// idle intervals) then replace the first settings block in the gateway's
// directory object, as the Administrator page would.
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace gateway_e2e {

struct GatewayInstance {
  std::string site = "/o=ORG/ou=SITE";  // the site's distinguished name
  std::string serviceDirectory = "c:\\zel3\\gates\\exchange";
  // Settings the tests give the gateway instead of setup's first ones.
  long inboundIdle = -1, outboundIdle = -1;
  long inboundThreads = 4, outboundThreads = 4;
  long inboundPacing = 0, outboundPacing = 0;
};

// The gateway's directory object: site + "/cn=Configuration/cn=Connections/cn=ZEL Gateway".
std::string GatewayObjectDn(const GatewayInstance& instance);

// Installs the instance; what setup said when it failed comes back in failure.
HRESULT InstallGateway(const GatewayInstance& instance, std::string* failure);

// The settings block of the instance: setup's first block with the
// instance's settings.
HRESULT FirstSettingsBlock(const GatewayInstance& instance, std::string* block);

}  // namespace gateway_e2e
