// Drive mapping and case-blind lookup of DOS and Windows paths.
#include "platform/fs/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace zel::fs {
namespace {

// Turns DOS and Windows paths into host paths and back. ParseDosPath reduces a path to a drive and
// components without looking at the host's files; MapToHost then takes the drive's root and looks
// up each component in the directory resolved so far. HostToDosPath goes the other way by
// comparing link-free directory names. DriveRoot tries the connection map, then ZEL_DRIVES, then a
// folder under ZEL_MACHINE. The environment is read again on each call, while the connections live
// in one map guarded by one mutex.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Characters that no DOS path component may hold.
bool IsBadPathChar(char c) {
  // Without the cast, bytes from 0x80 up could be negative where char is signed and would be
  // refused as control characters.
  auto u = static_cast<unsigned char>(c);
  return u < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

// Value of the letter's entry in ZEL_DRIVES ("C=/srv/zel/c;M=/srv/po"), if any.
std::optional<std::string> MappedRoot(char letter) {
  // letter must already be upper case, because only the letter in the list is raised before the
  // comparison.
  const char* env = std::getenv("ZEL_DRIVES");
  if (env == nullptr) return std::nullopt;
  std::string_view rest(env);
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // An entry needs at least one character after the "=", so "C=" is passed over; of two entries
    // for one letter the first wins.
    if (item.size() >= 3 && item[1] == '=' && UpperAscii(item[0]) == letter) return std::string(item.substr(2));
  }
  return std::nullopt;
}

// Every letter ZEL_DRIVES maps, in the order it lists them.
std::vector<char> MappedLetters() {
  std::vector<char> letters;
  const char* env = std::getenv("ZEL_DRIVES");
  std::string_view rest(env == nullptr ? "" : env);
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // A malformed entry becomes 0, which the range test on the next line drops.
    char up = item.size() >= 3 && item[1] == '=' ? UpperAscii(item[0]) : 0;
    if (up >= 'A' && up <= 'Z' && std::find(letters.begin(), letters.end(), up) == letters.end()) letters.push_back(up);
  }
  return letters;
}

// Gives the absolute name with links resolved, so that two names for one directory compare equal;
// a missing path or one that is not a directory gives nullopt.
std::optional<std::string> RealDir(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  struct stat st {};
  if (::stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::string(buf);
}

bool MakeDirs(const std::string& path) {
  std::string partial;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    // For "./machine/drives/q" this tries ".", "./machine", "./machine/drives" and then the whole
    // path. A leading slash gives an empty prefix, which is skipped. EEXIST is also what a plain
    // file answers, so the stat at the end decides whether the result is a directory.
    if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    pos = next + 1;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Finds the entry of dir that equals name ignoring case; exact first.
std::string LookupComponent(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still counts as an exact match.
  if (::lstat(exact.c_str(), &st) == 0) return name;
  // An empty dir stands for the host's root, the form in which MapToHost passes it.
  DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (d == nullptr) return name;
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    // readdir promises no order, so the smallest match is kept to make the choice repeatable: with
    // "Glb" and "GLB" on disk, "glb" finds "GLB".
    if (EqualNoCase(entry, name) && (!best || entry < *best)) best = std::string(entry);
  }
  ::closedir(d);
  return best ? *best : name;
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string DosPath::ToString() const {
  std::string out;
  if (drive != 0) {
    out += drive;
    out += ":\\";
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (i) out += '\\';
      out += components[i];
    }
  } else {
    for (const auto& c : components) out += "/" + c;
    if (out.empty()) out = "/";
  }
  return out;
}

namespace {

std::mutex& ConnectionLock() {
  static std::mutex lock;
  return lock;
}

std::map<char, std::string>& Connections() {
  static std::map<char, std::string> connections;
  return connections;
}

std::string DefaultRoot(char up) {
  const char* machine = std::getenv("ZEL_MACHINE");
  std::string root = (machine != nullptr && *machine != '\0') ? machine : "./machine";
  root += "/drives/";
  root += static_cast<char>(std::tolower(static_cast<unsigned char>(up)));
  return root;
}

}  // namespace

bool ConnectDrive(char letter, const std::string& hostRoot) {
  char up = UpperAscii(letter);
  if (up < 'A' || up > 'Z' || hostRoot.empty() || DriveInUse(up)) return false;
  std::lock_guard<std::mutex> hold(ConnectionLock());
  Connections()[up] = hostRoot;
  return true;
}

bool DisconnectDrive(char letter) {
  std::lock_guard<std::mutex> hold(ConnectionLock());
  return Connections().erase(UpperAscii(letter)) == 1;
}

std::optional<std::string> DriveConnection(char letter) {
  // The mutex is not recursive, so code that holds it must not call this, either directly or
  // through DriveInUse.
  std::lock_guard<std::mutex> hold(ConnectionLock());
  auto it = Connections().find(UpperAscii(letter));
  if (it == Connections().end()) return std::nullopt;
  return it->second;
}

bool DriveInUse(char letter) {
  char up = UpperAscii(letter);
  if (up < 'A' || up > 'Z') return false;
  if (DriveConnection(up) || MappedRoot(up)) return true;
  struct stat st {};
  // Only looks at the default folder; going through DriveRoot would create it and so make every
  // letter count as in use.
  return ::stat(DefaultRoot(up).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> DriveRoot(char letter) {
  char up = UpperAscii(letter);
  if (up < 'A' || up > 'Z') return std::nullopt;
  if (auto connected = DriveConnection(up)) return *connected;
  if (auto mapped = MappedRoot(up)) {
    std::string root = *mapped;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
  }
  std::string root = DefaultRoot(up);
  if (!MakeDirs(root)) return std::nullopt;
  return root;
}

std::optional<DosPath> ParseDosPath(std::string_view path, const CurrentDirectories& cwd) {
  if (path.empty()) return std::nullopt;
  DosPath out;
  std::string_view rest = path;
  bool fromRoot = false;
  // The forward slash is tested first: "/GLB" is a host path, whereas "\GLB" falls through to the
  // last branch and starts at the current drive's root.
  if (rest.front() == '/') {
    out.drive = 0;
    fromRoot = true;
  } else if (rest.size() >= 2 && rest[1] == ':') {
    char up = UpperAscii(rest[0]);
    if (up < 'A' || up > 'Z') return std::nullopt;
    out.drive = up;
    rest.remove_prefix(2);
    // "M:\X" starts at the root, while "M:X" and a bare "M:" start at M's current directory.
    fromRoot = !rest.empty() && IsSeparator(rest.front());
  } else {
    out.drive = cwd.CurrentDrive();
    fromRoot = IsSeparator(rest.front());
  }
  if (out.drive != 0 && !fromRoot) out.components = cwd.CurrentDirOf(out.drive);

  while (!rest.empty()) {
    std::size_t i = 0;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    std::string_view part = rest.substr(0, i);
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to remove, so "M:\..\GLB" gives GLB; after a relative start,
      // ".." also takes away components of the current directory.
      if (!out.components.empty()) out.components.pop_back();
      continue;
    }
    if (std::any_of(part.begin(), part.end(), IsBadPathChar)) return std::nullopt;
    // A host path may hold a colon in a name; in a drive path it could only be a misplaced drive
    // letter.
    if (out.drive != 0 && part.find(':') != std::string_view::npos) return std::nullopt;
    out.components.emplace_back(part);
  }
  return out;
}

std::optional<std::string> MapToHost(const DosPath& path) {
  std::string host;
  if (path.drive != 0) {
    auto root = DriveRoot(path.drive);
    if (!root) return std::nullopt;
    // A root of "/" is held as an empty string, otherwise the first join would give "//name".
    host = *root == "/" ? "" : *root;
  }
  // The lookup runs on host before the new component is added, so each name is sought in the real
  // spelling of its parent. Below a component that does not exist the directory cannot be opened,
  // and the remaining names stay as given.
  for (const auto& c : path.components) host += "/" + LookupComponent(host, c);
  if (host.empty()) host = "/";
  return host;
}

std::optional<std::string> MapToHost(std::string_view path, const CurrentDirectories& cwd) {
  auto parsed = ParseDosPath(path, cwd);
  if (!parsed) return std::nullopt;
  return MapToHost(*parsed);
}

std::optional<DosPath> HostToDosPath(std::string_view hostDir) {
  auto dir = RealDir(std::string(hostDir));
  if (!dir) return std::nullopt;
  // Candidate roots without creating any: the mapped letters, then the
  // default folders that exist already.
  std::vector<std::pair<char, std::string>> roots;
  std::vector<char> mapped = MappedLetters();
  for (char letter : mapped)
    if (auto root = MappedRoot(letter)) roots.emplace_back(letter, *root);
  const char* machine = std::getenv("ZEL_MACHINE");
  std::string drives = std::string((machine != nullptr && *machine != '\0') ? machine : "./machine") + "/drives/";
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (std::find(mapped.begin(), mapped.end(), letter) == mapped.end())
      roots.emplace_back(letter, drives + static_cast<char>(std::tolower(static_cast<unsigned char>(letter))));

  char best = 0;
  std::size_t bestLength = 0;
  for (const auto& [letter, root] : roots) {
    auto real = RealDir(root);
    if (!real) continue;
    std::size_t length = *real == "/" ? 0 : real->size();
    // The character after the prefix must be a slash, or "/srv/po2" would pass as lying inside
    // "/srv/po".
    bool inside = *dir == *real || (dir->compare(0, length, *real) == 0 && (*dir)[length] == '/');
    // Only a strictly longer root replaces the best one, so on a tie the earlier candidate stays.
    // With M on /srv/po and N on /srv/po/Glb, the directory /srv/po/Glb/Sub goes to N.
    if (inside && (best == 0 || length > bestLength)) {
      best = letter;
      bestLength = length;
    }
  }
  if (best == 0) return std::nullopt;
  DosPath out;
  out.drive = best;
  std::string_view rest = std::string_view(*dir).substr(bestLength);
  while (!rest.empty()) {
    // rest begins with a slash, so the search starts at 1: "/Glb/Sub" yields the part "Glb" and
    // leaves "/Sub".
    std::size_t slash = rest.find('/', 1);
    std::string_view part = rest.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (part.empty()) continue;
    // A host name may hold a colon or a backslash, but read back as a DOS path it would split
    // differently and name something else.
    if (std::any_of(part.begin(), part.end(), IsBadPathChar) || part.find(':') != std::string_view::npos ||
        part.find('\\') != std::string_view::npos)
      return std::nullopt;
    out.components.emplace_back(part);
  }
  return out;
}

bool IsPlainComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Taken as unsigned, so bytes from 0x80 up pass instead of falling below 0x20.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace zel::fs
