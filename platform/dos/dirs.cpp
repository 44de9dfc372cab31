// DOS directory services over the host file system.
#include "platform/dos/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "platform/dos/fault.h"
#include "platform/dos/sharing.h"

namespace zel::dos {
namespace {

// Carries out DOS directory calls on the host file system and answers DOS error codes, 0 for
// success. Paths are resolved against the current drive and the per-drive directories held here
// under a mutex, then mapped to a host path. Delete and Rename also open the file through Probe,
// which locks it and looks for handles still open. FindFirst collects its matches in one pass, and
// FindNext hands them out one by one.
class DosDirs : public fs::CurrentDirectories {
 public:
  char CurrentDrive() const override {
    std::lock_guard<std::mutex> lock(m_);
    return drive_;
  }
  std::vector<std::string> CurrentDirOf(char drive) const override {
    std::lock_guard<std::mutex> lock(m_);
    auto it = dirs_.find(drive);
    // A drive without an entry stands at its root, which is an empty component list. The list is
    // returned as a copy, so it stays valid after the lock is released.
    return it == dirs_.end() ? std::vector<std::string>{} : it->second;
  }
  void SetDrive(char d) {
    std::lock_guard<std::mutex> lock(m_);
    drive_ = d;
  }
  void SetDir(char d, std::vector<std::string> components) {
    std::lock_guard<std::mutex> lock(m_);
    dirs_[d] = std::move(components);
  }

 private:
  mutable std::mutex m_;
  char drive_ = 'C';
  std::map<char, std::vector<std::string>> dirs_;
};

DosDirs& Dirs() {
  static DosDirs dirs;
  return dirs;
}

// Folds ASCII letters only; other bytes must match exactly in MatchPart.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Tells a missing file from a missing directory. For /a/b/c.txt it looks at /a/b: if that is a
// directory the file is missing, otherwise the path is.
WORD MissingError(const std::string& host) {
  auto slash = host.rfind('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st {};
  return (::stat(host.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND
                                                                                  : ERROR_PATH_NOT_FOUND;
}

WORD AttributesOf(const struct stat& st) {
  WORD a = 0;
  if (S_ISDIR(st.st_mode))
    a |= kAttrDirectory;
  else
    a |= kAttrArchive;
  // Read-only follows the owner's write bit alone, the same bit that Delete and Rename test.
  if ((st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  return a;
}

// Packs a local time into the two DOS words. 2024-03-15 13:45:30 gives the date 44<<9 | 3<<5 | 15
// = 0x586F and the time 13<<11 | 45<<5 | 15 = 0x6DAF. Seconds are stored halved, so odd ones lose
// one.
void DosTime(time_t t, WORD* time, WORD* date) {
  struct tm tmv {};
  ::localtime_r(&t, &tmv);
  int year = tmv.tm_year + 1900 - 1980;
  // The year field counts from 1980 and cannot be negative.
  if (year < 0) year = 0;
  *date = static_cast<WORD>((year << 9) | ((tmv.tm_mon + 1) << 5) | tmv.tm_mday);
  *time = static_cast<WORD>((tmv.tm_hour << 11) | (tmv.tm_min << 5) | (tmv.tm_sec / 2));
}

// Opens a file only to take its gate and look for open handles.
class Probe {
 public:
  explicit Probe(const std::string& host) : fd_(::open(host.c_str(), O_RDONLY | O_CLOEXEC)) {}
  // The explicit unlock matters because a flock belongs to the open file description: a forked
  // child's copy would keep it held after close alone.
  ~Probe() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  bool ok() const { return fd_ >= 0; }
  bool TryGate() { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  // Waits for the lock, and starts over when a signal interrupts the wait.
  bool Gate() {
    int rc;
    do rc = ::flock(fd_, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
  }
  // Callers ask this only once they hold the gate, and keep the gate until their change is made.
  bool Busy() const { return detail::AnyOpen(fd_); }

 private:
  int fd_;
};

bool MatchPart(std::string_view pat, std::string_view s) {
  // Iterative glob with backtracking on the last "*".
  std::size_t p = 0, i = 0, star = std::string_view::npos, mark = 0;
  while (i < s.size()) {
    if (p < pat.size() && (pat[p] == '?' || Upper(pat[p]) == Upper(s[i]))) {
      ++p;
      ++i;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = i;
    } else if (star != std::string_view::npos) {
      // Lets the last star swallow one more character and tries again. With "*ab" on "aab", the b
      // fails against the second a, the star takes the first a, and "ab" then matches.
      p = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && (pat[p] == '*' || pat[p] == '?')) ++p;
  return p == pat.size();
}

// Splits at the last dot: "a.tar.gz" gives "a.tar" and "gz". A leading dot does not split, so
// ".profile" is all base, while "name." has a dot and an empty extension.
void SplitExt(std::string_view name, std::string_view* base, std::string_view* ext, bool* dot) {
  auto at = name.rfind('.');
  *dot = at != std::string_view::npos && at != 0;
  if (!*dot) {
    *base = name;
    *ext = {};
  } else {
    *base = name.substr(0, at);
    *ext = name.substr(at + 1);
  }
}

}  // namespace

// The result list and position of one search, reached through FindData's search pointer. Copies of
// a FindData that share the pointer also share the position.
struct FindData::Search {
  std::vector<FindData> matches;
  std::size_t next = 0;
};

char GetCurrentDrive() { return Dirs().CurrentDrive(); }

WORD SetCurrentDrive(char letter) {
  char up = Upper(letter);
  if (up < 'A' || up > 'Z' || !fs::DriveRoot(up)) return kErrInvalidDrive;
  Dirs().SetDrive(up);
  return 0;
}

WORD GetCurrentDir(char drive, std::string* out) {
  // Drive 0 stands for the current drive. The answer has no drive letter: "\DOS\BIN", or "\" at
  // the root.
  char d = drive == 0 ? Dirs().CurrentDrive() : Upper(drive);
  if (d < 'A' || d > 'Z') return kErrInvalidDrive;
  std::string s;
  for (const auto& c : Dirs().CurrentDirOf(d)) s += "\\" + c;
  if (s.empty()) s = "\\";
  if (out) *out = s;
  return 0;
}

WORD ChangeDir(std::string_view path) {
  auto parsed = fs::ParseDosPath(path, Dirs());
  if (!parsed || parsed->drive == 0) return ERROR_PATH_NOT_FOUND;
  auto host = fs::MapToHost(*parsed);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  // Sets the directory of the drive named in the path; the current drive stays as it was.
  Dirs().SetDir(parsed->drive, parsed->components);
  return 0;
}

const fs::CurrentDirectories& CurrentDirs() { return Dirs(); }

std::optional<std::string> ResolvePath(std::string_view path) { return fs::MapToHost(path, Dirs()); }

WORD GetAttributes(std::string_view path, WORD* attributes) {
  auto host = ResolvePath(path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  struct stat st {};
  if (::stat(host->c_str(), &st) != 0) return MissingError(*host);
  if (attributes) *attributes = AttributesOf(st);
  return 0;
}

WORD SetAttributes(std::string_view path, WORD attributes) {
  auto host = ResolvePath(path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  struct stat st {};
  if (::stat(host->c_str(), &st) != 0) return MissingError(*host);
  mode_t mode = st.st_mode & 07777;
  // Setting read-only takes away all three write bits, while clearing it gives back only the
  // owner's: 0664 becomes 0444 and then 0644. Other attribute bits are ignored.
  mode = (attributes & kAttrReadOnly) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  return ::chmod(host->c_str(), mode) == 0 ? 0 : ERROR_ACCESS_DENIED;
}

bool Exists(std::string_view path) { return GetAttributes(path, nullptr) == 0; }

bool IsPlainFile(std::string_view path) {
  // lstat does not follow links, so a symbolic link is not a plain file even when its target is.
  auto host = ResolvePath(path);
  struct stat st {};
  return host && ::lstat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

WORD Delete(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  if (WORD f = detail::CheckFault(FaultOp::Delete, *host, nullptr)) return f;
  struct stat st {};
  if (::lstat(host->c_str(), &st) != 0) return MissingError(*host);
  // The host's unlink goes by the directory's permissions, not the file's, so the read-only rule
  // has to be applied here.
  if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return ERROR_ACCESS_DENIED;
  // Lives until the return, so the gate is still held during the unlink.
  Probe probe(*host);
  if (!probe.ok() || !probe.Gate()) return ERROR_ACCESS_DENIED;
  if (probe.Busy()) return ERROR_SHARING_VIOLATION;
  return ::unlink(host->c_str()) == 0 ? 0 : static_cast<WORD>(Win32ErrorFromErrno(errno));
}

WORD Rename(std::string_view from, std::string_view to, bool replace) {
  auto src = ResolvePath(from);
  auto dst = ResolvePath(to);
  if (!src || !dst) return ERROR_PATH_NOT_FOUND;
  if (WORD f = detail::CheckFault(FaultOp::Rename, *src, nullptr)) return f;
  struct stat st {};
  if (::lstat(src->c_str(), &st) != 0) return MissingError(*src);
  struct stat dt {};
  bool targetExists = ::lstat(dst->c_str(), &dt) == 0;
  // Equal device and inode mean both names lead to the same file, so the target does not count as
  // occupied and is not gated a second time.
  if (targetExists && !(st.st_dev == dt.st_dev && st.st_ino == dt.st_ino)) {
    if (!replace || S_ISDIR(dt.st_mode) || (dt.st_mode & S_IWUSR) == 0) return ERROR_ACCESS_DENIED;
  }
  if (S_ISDIR(st.st_mode)) {
    // Directories are renamed without gates or a look for open handles.
    return ::rename(src->c_str(), dst->c_str()) == 0 ? 0 : ERROR_ACCESS_DENIED;
  }
  // Both names are gated; the target's gate is only tried, so two renames
  // crossing each other back off instead of waiting forever.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Made anew in each attempt, so that continue releases the source's gate and a crossing rename
    // can take it.
    Probe source(*src);
    if (!source.ok() || !source.Gate()) return ERROR_ACCESS_DENIED;
    if (source.Busy()) return ERROR_SHARING_VIOLATION;
    std::optional<Probe> target;
    if (targetExists && !(st.st_dev == dt.st_dev && st.st_ino == dt.st_ino)) {
      target.emplace(*dst);
      // A target that cannot be opened is not checked; the rename itself then decides.
      if (target->ok()) {
        if (!target->TryGate()) {
          target.reset();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        if (target->Busy()) return ERROR_SHARING_VIOLATION;
      }
    }
    return ::rename(src->c_str(), dst->c_str()) == 0 ? 0 : static_cast<WORD>(Win32ErrorFromErrno(errno));
  }
  // Reached after 1000 attempts, each with a pause of at least a millisecond.
  return ERROR_SHARING_VIOLATION;
}

WORD MakeDir(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  if (::mkdir(host->c_str(), 0777) == 0) return 0;
  if (errno == EEXIST) return ERROR_ACCESS_DENIED;
  return errno == ENOENT ? ERROR_PATH_NOT_FOUND : static_cast<WORD>(Win32ErrorFromErrno(errno));
}

WORD RemoveDir(std::string_view path) {
  auto host = ResolvePath(path);
  if (!host) return ERROR_PATH_NOT_FOUND;
  if (::rmdir(host->c_str()) == 0) return 0;
  // A directory that is not empty ends here too, as access denied.
  return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // "*.*" has to take names without a dot as well, such as README.
  if (pattern == "*" || pattern == "*.*") return true;
  std::string_view pb, pe, nb, ne;
  bool pdot, ndot;
  SplitExt(pattern, &pb, &pe, &pdot);
  SplitExt(name, &nb, &ne, &ndot);
  // A pattern without a dot takes only names without one: "README*" matches README1 but not
  // README.TXT.
  if (!pdot) return !ndot && MatchPart(pb, nb);
  // The name need not have a dot here: "*." has an empty extension and matches README, and so does
  // "README.*".
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

WORD FindFirst(std::string_view pattern, WORD attributes, FindData* found) {
  if (found == nullptr) return ERROR_INVALID_PARAMETER;
  // Drops any earlier search first, so after a refusal FindNext has nothing to go on with.
  found->search.reset();
  std::size_t cut = pattern.find_last_of("\\/");
  std::string dir;
  std::string_view mask;
  if (cut != std::string_view::npos) {
    // The separator stays with the directory: "C:\*.*" must search "C:\", as "C:" alone means the
    // drive's current directory.
    dir = std::string(pattern.substr(0, cut + 1));
    mask = pattern.substr(cut + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    dir = std::string(pattern.substr(0, 2));
    mask = pattern.substr(2);
  } else {
    dir = ".";
    mask = pattern;
  }
  if (mask.empty()) return ERROR_NO_MORE_FILES;
  auto host = ResolvePath(dir);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  DIR* d = ::opendir(host->c_str());
  if (d == nullptr) return ERROR_PATH_NOT_FOUND;
  auto search = std::make_shared<FindData::Search>();
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (!WildcardMatch(mask, name)) continue;
    struct stat es {};
    // Follows links, and skips an entry that is gone or whose link leads nowhere.
    if (::stat((*host + "/" + std::string(name)).c_str(), &es) != 0) continue;
    // Directories are listed only on request, plain files whatever attributes says.
    if (S_ISDIR(es.st_mode) && (attributes & kAttrDirectory) == 0) continue;
    if (!S_ISDIR(es.st_mode) && !S_ISREG(es.st_mode)) continue;
    FindData entry;
    entry.name = std::string(name);
    entry.attributes = AttributesOf(es);
    // The size field has 32 bits, so larger files report 0xFFFFFFFF.
    entry.size = es.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(es.st_size);
    DosTime(es.st_mtime, &entry.time, &entry.date);
    search->matches.push_back(std::move(entry));
  }
  ::closedir(d);
  // readdir promises no order; sorting by name makes the sequence repeatable.
  std::sort(search->matches.begin(), search->matches.end(),
            [](const FindData& a, const FindData& b) { return a.name < b.name; });
  found->search = search;
  return FindNext(found);
}

WORD FindNext(FindData* found) {
  if (found == nullptr || !found->search) return ERROR_NO_MORE_FILES;
  auto search = found->search;
  if (search->next >= search->matches.size()) return ERROR_NO_MORE_FILES;
  const FindData& m = search->matches[search->next++];
  // Copied field by field: assigning the whole entry would replace found->search with the entry's
  // own unset pointer and end the search.
  found->name = m.name;
  found->attributes = m.attributes;
  found->size = m.size;
  found->time = m.time;
  found->date = m.date;
  return 0;
}

}  // namespace zel::dos
