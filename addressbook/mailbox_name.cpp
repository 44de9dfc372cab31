// Mailbox names of new entries.
#include "addressbook/mailbox_name.h"

#include <set>

namespace zeladdr {

std::string FirstMailbox(char prefix, std::string_view alias) {
  std::string name(1, prefix);
  for (char c : alias) {
    if (name.size() >= kMailboxLength) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) name += c;
  }
  return name;
}

std::string NextMailbox(std::string_view taken) {
  std::string name(taken.substr(0, taken.empty() ? 0 : taken.size() - 1));
  if (name.size() == 1) name += "ZZZZZZZZZ";
  return name;
}

std::optional<std::string> ChooseMailbox(char prefix, std::string_view alias,
                                         const std::function<bool(const std::string&)>& taken) {
  std::string name = FirstMailbox(prefix, alias);
  if (name.size() < 2) return std::nullopt;
  // The candidates run down to the bare prefix and then round the Z names
  // for ever; a name met twice means every one of them is taken.
  std::set<std::string> tried;
  while (taken(name)) {
    if (!tried.insert(name).second) return std::nullopt;
    name = NextMailbox(name);
  }
  return name;
}

}  // namespace zeladdr
