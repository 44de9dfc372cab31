// zelgwinstall: installs the gateway instance on the machine's Exchange
// server (made with zelexchange) as setup installs one, for a person who
// wants the gateway running before the setup program does it: the service
// "ZEL Gateway Service" with its parameters, the conversion registrations,
// the performance object, the site's ZEL proxy and the mailboxes' ZEL
// addresses, the gateway's directory object with its first settings block,
// and the gateway directories.
//
//   zelgwinstall [SERVICE-DIRECTORY]    default C:\zel3\gates\exchange
//
// The service program is ZEL3EAPI beside this one. Exit code 0, 1 when a
// step fails (it is named), 2 for a bad command line.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gateway/e2e/gateway_install.h"
#include "platform/dapi/directory.h"
#include "platform/win32/errors.h"
#include "platform/win32/service_db.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: zelgwinstall [SERVICE-DIRECTORY]\n");
    return 2;
  }
  gateway_e2e::GatewayInstance instance;
  instance.server = zel::win32::ThisComputerName();
  if (argc == 2) instance.serviceDirectory = argv[1];
  std::vector<zel::dapi::DirObject> sites;
  if (zel::dapi::DirGetObjectsOfClasses({"Site-Addressing"}, &sites) != ERROR_SUCCESS || sites.empty()) {
    std::fprintf(stderr, "zelgwinstall: no Exchange site on this machine (run zelexchange install)\n");
    return 1;
  }
  std::string dn = sites.front().dn;
  instance.site = dn.substr(0, zel::dapi::DirFoldName(dn).find("/cn="));
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  instance.image = (std::filesystem::path(self).parent_path() / "ZEL3EAPI").string();
  std::string failure;
  if (FAILED(gateway_e2e::InstallGateway(instance, &failure))) {
    std::fprintf(stderr, "zelgwinstall: %s\n", failure.c_str());
    return 1;
  }
  std::printf("The gateway \"ZEL Gateway Service\" is installed in %s for site %s; start it with\n"
              "  zelsc start \"ZEL Gateway Service\"\n",
              instance.serviceDirectory.c_str(), instance.site.c_str());
  return 0;
}
