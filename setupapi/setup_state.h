// What one run of the setup program knows, from its start to its exit:
// where it was started, the installing account, the server and site chosen,
// the service parameters of dialog 103 and, for a removal, the instance
// chosen. One run a process; ResetSetupState begins a new one (tests).
#pragma once

#include <string>

namespace zel::setup {

enum class SiteKind { kGateway, kDownstream };

struct ServiceParameters {
  std::string directoryName;  // directory display name
  std::string serviceName;    // service display name
  std::string account;
  std::string password;
  std::string directory;  // service directory
};

struct RemovalChoice {
  std::string serviceName, displayName, commonName, homeServer, site, directory;
  bool deleteDirectory = false;
};

struct SetupState {
  std::string sourceDirectory;  // with its trailing backslash
  std::string systemDirectory;
  std::string installingAccount;  // DOMAIN\user
  std::string server;
  std::string site;
  SiteKind kind = SiteKind::kGateway;
  ServiceParameters parameters;
  RemovalChoice removal;
};

SetupState& State();
void ResetSetupState();
// Overwrites the service password where it was kept, then empties it.
void ForgetPassword(std::string* password);

}  // namespace zel::setup
