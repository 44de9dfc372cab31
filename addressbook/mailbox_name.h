// The MS Mail mailbox name the 16-bit editor gives a new entry: the kind's
// prefix letter and the alias's ASCII letters, shortened while the name is
// taken in the entry's post office.
//
//   FirstMailbox   prefix + the letters A-Z and a-z of the alias, in order
//                  and with their case, up to 10 characters
//   NextMailbox    after a taken name: its last character removed; a bare
//                  prefix then becomes prefix + "ZZZZZZZZZ"
//   ChooseMailbox  the first candidate that is not taken; nullopt when the
//                  alias has no letters (the bare prefix is no name of the
//                  entry) or when every candidate is taken (the sequence
//                  comes round to a name it tried already)
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zeladdr {

constexpr std::size_t kMailboxLength = 10;

std::string FirstMailbox(char prefix, std::string_view alias);
std::string NextMailbox(std::string_view taken);
std::optional<std::string> ChooseMailbox(char prefix, std::string_view alias,
                                         const std::function<bool(const std::string&)>& taken);

}  // namespace zeladdr
