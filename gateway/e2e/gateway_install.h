// A gateway instance installed on the machine's Exchange server (made with
// zelexchange) the way setup installs one: the service with its
// parameters, the conversion registrations and the performance object
// through the installation library, and the site's proxy for the gateway's
// address type, the mailboxes' proxies of that type and the gateway's
// directory object with its first settings block through directory import
// files. One place, so that the setup program's own directory calls can
// take its place.
#pragma once

#include <string>

#include "platform/win32/types.h"

namespace gateway_e2e {

struct GatewayInstance {
  std::string server;                    // the Exchange server (HomeDSA): this computer
  std::string site = "/o=ORG/ou=SITE";   // the site's distinguished name
  std::string serviceDirectory = "C:\\zel3\\gates\\exchange";
  std::string image;                     // the service program
  // Overrides of the first settings block, for tests of the start's checks.
  long inboundIdle = -1, outboundIdle = -1;
  long inboundThreads = 4, outboundThreads = 4;
  long inboundPacing = 0, outboundPacing = 0;
};

// The gateway's directory object: site + "/cn=Configuration/cn=Connections/cn=ZEL Gateway".
std::string GatewayObjectDn(const GatewayInstance& instance);

// Installs the instance; the first failing step comes back in failure.
HRESULT InstallGateway(const GatewayInstance& instance, std::string* failure);

// The first settings block of the instance, as setup packs it.
HRESULT FirstSettingsBlock(const GatewayInstance& instance, std::string* block);

}  // namespace gateway_e2e
