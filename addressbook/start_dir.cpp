// The start directory of an editor started from a shell.
#include "addressbook/start_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dirs.h"

namespace zeladdr {
namespace {

// Finds the drive path for a host directory and makes it the current one. StartWhereTheUserStands
// passes the working directory to HostDirAsDosPath, which gathers candidate roots from the
// environment, resolves them, picks the closest one and splits the rest into components. Resolving
// both sides with RealDir lets them be compared as plain text.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The drives ZEL_DRIVES maps, in the order it lists them, with their roots.
std::vector<std::pair<char, std::string>> MappedRoots() {
  std::vector<std::pair<char, std::string>> roots;
  const char* env = std::getenv("ZEL_DRIVES");
  std::string_view rest(env == nullptr ? "" : env);
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // An item needs a letter, an equals sign and at least one character of root: "c=/data" gives C
    // and "/data". Anything else yields 0, which the letter test below rejects. A letter listed
    // twice keeps its first root.
    char up = item.size() >= 3 && item[1] == '=' ? UpperAscii(item[0]) : 0;
    bool known = std::any_of(roots.begin(), roots.end(), [up](const auto& r) { return r.first == up; });
    if (up >= 'A' && up <= 'Z' && !known) roots.emplace_back(up, std::string(item.substr(2)));
  }
  return roots;
}

std::optional<std::string> RealDir(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  struct stat st {};
  if (::stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::string(buf);
}

// A component DOS can name: no control character, separator, colon or wildcard.
bool Nameable(std::string_view part) {
  return !part.empty() && std::none_of(part.begin(), part.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' || c == ':' ||
           c == '\\';
  });
}

}  // namespace

std::optional<zel::fs::DosPath> HostDirAsDosPath(std::string_view hostDir) {
  auto dir = RealDir(std::string(hostDir));
  if (!dir) return std::nullopt;
  // The mapped letters first, then the default folders that exist already;
  // looking must create no folder.
  std::vector<std::pair<char, std::string>> roots = MappedRoots();
  const char* machine = std::getenv("ZEL_MACHINE");
  // An empty ZEL_MACHINE counts as unset.
  std::string drives = std::string(machine != nullptr && *machine != '\0' ? machine : "./machine") + "/drives/";
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (std::none_of(roots.begin(), roots.end(), [letter](const auto& r) { return r.first == letter; }))
      roots.emplace_back(letter, drives + static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));

  char best = 0;
  std::size_t bestLength = 0;
  for (const auto& [letter, root] : roots) {
    auto real = RealDir(root);
    if (!real) continue;
    // The root "/" counts as length 0, so that the character at that index is the leading slash of
    // the directory, as it is for other roots.
    std::size_t length = *real == "/" ? 0 : real->size();
    // The slash test keeps "/data/ab" from counting as inside "/data/a".
    bool inside = *dir == *real || (dir->compare(0, length, *real) == 0 && (*dir)[length] == '/');
    // Only a longer root replaces the best one, so on a tie the earlier entry stays. The test for
    // 0 lets the root "/" be chosen, whose length never exceeds the starting 0.
    if (inside && (best == 0 || length > bestLength)) {
      best = letter;
      bestLength = length;
    }
  }
  if (best == 0) return std::nullopt;
  zel::fs::DosPath out;
  out.drive = best;
  std::string_view below = std::string_view(*dir).substr(bestLength);
  while (!below.empty()) {
    // The rest begins with a slash, so the search starts behind it: "/a/b" gives "a" and leaves
    // "/b". A lone "/" gives an empty part and no component.
    std::size_t slash = below.find('/', 1);
    std::string_view part = below.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    below = slash == std::string_view::npos ? std::string_view() : below.substr(slash);
    if (part.empty()) continue;
    if (!Nameable(part)) return std::nullopt;
    out.components.emplace_back(part);
  }
  return out;
}

bool StartWhereTheUserStands() {
  const char* handed = std::getenv("ZEL_DOS_CWD");
  if (handed != nullptr && *handed != '\0') return false;
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return false;
  auto here = HostDirAsDosPath(buf);
  if (!here) return false;
  // The directory comes first, so the current drive is switched only after the directory was
  // accepted.
  if (zel::dos::ChangeDir(here->ToString()) != 0) return false;
  return zel::dos::SetCurrentDrive(here->drive) == 0;
}

}  // namespace zeladdr
