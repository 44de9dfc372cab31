// MLINST's configuration transactions (FC_): install, update and remove one
// gateway service in a post office, and the checks that decide whether the
// post office and the service allow it.
//
// A transaction validates its arguments, runs its read-only checks, takes
// the FLAG.GLB lock, runs the checks again under the lock (another program
// may have changed the post office meanwhile), then makes its changes one by
// one, each existing file backed up before its first change. At the end it
// commits (backups deleted, FLAG.GLB counter plus one) or rolls back
// (backups copied back, files it created deleted), unlocks and stops the
// file manager. A backup that cannot be restored stays as <name>.BK, and
// every later run answers 12 until someone restores by hand.
//
// The commit writes a marker before it deletes the backups: a run stopped
// before the marker leaves backups that answer 12 (restore them), one
// stopped after it leaves a finished change whose backups the installation
// check of the next run deletes (FC_ChkInstall, under the lock).
//
// Names are upper-cased in place by the name check, hence the pointers.
#pragma once

#include <cstdint>
#include <string>

#include "msmail/poinstall/result_codes.h"

namespace mlinst {

// Longest data path: the longest file name MLINST builds under it
// ("GLB\<10-character service>.GLB" after a separator) must fit in 260.
constexpr std::size_t FC_MAX_DATA_PATH = 240;

int FC_IsPo(const std::string& dataPath);
// 0 not installed, 1 installed (outputs filled when given), else a failure.
Result FC_ChkInstall(const std::string& dataPath, std::string* service, int* routeIndirect, std::string* downPo,
                     std::string* downNet, std::string* gateName);
Result FC_GtwInstall(const std::string& dataPath, std::string* service, std::uint16_t indirect, std::string* network,
                     std::string* postOffice, std::string* gateName);
Result FC_GtwUpdate(const std::string& dataPath, std::string* service, std::uint16_t indirect, std::string* network,
                    std::string* postOffice, std::string* gateName);
Result FC_GtwRemove(const std::string& dataPath, std::string* service, std::string* gateName,
                    std::uint16_t deleteQueue);
Result FC_TemplateInstall(const std::string& templatePath, const std::string& dataPath, const std::string& service);

}  // namespace mlinst
