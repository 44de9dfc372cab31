// Directory export of MLSESS (trigger OUT\EXPORT.TXT): the users of every
// gateway post office into DIR\DIR_SYNC.NEW, one block of lines a user,
// each user's full name split into first name, last name and organisation
// by word selectors.
//
//   CreateDirSync          the export; false when DIR_SYNC.NEW cannot be
//                          created (the trigger then stays). Written as
//                          DIR\DIR_SYNC.$$$ and renamed over DIR_SYNC.NEW
//                          when complete: its taker sees a whole export
//                          or the previous one, never half of one
//   NameSelectors          LASTNAME, FIRSTNAME, ORGANIZATION
//   ApplyGatewaySection    a gateway's section of DIR\ZAVID.INI over the selectors
//   SplitName, NameValues  the word split and the three values
//
// MLCFG writes each post office's users into DIR\DIR_SYNC.TMP as 42-byte
// user-list records; the export reads and then deletes that file. Other
// file errors throw zel::dos::RuntimeError.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "msmail/session/programs.h"
#include "msmail/session/user_list.h"

namespace mlsess {

struct NameSelectors {
  std::string lastName = "1";
  std::string firstName = "2";
  std::string organization = "0";
};

// Lines of ZAVID.INI as read; the section "[" + gateName + "]" changes the
// selectors it names.
void ApplyGatewaySection(const std::vector<std::string>& lines, const std::string& gateName, NameSelectors* selectors);

using NameWords = std::array<std::string, 5>;
NameWords SplitName(std::string_view fullName, const NameSelectors& selectors);

struct NameValues {
  std::string firstName;
  std::string lastName;
  std::string organization;
};
NameValues ComputeNameValues(std::string_view fullName, const NameSelectors& selectors);

// The lines of one user's block, without line ends.
std::vector<std::string> DirSyncBlock(const UserListRecord& user, const std::string& gateName,
                                      const NameSelectors& selectors);

bool CreateDirSync(const SessionContext& ctx);

}  // namespace mlsess
