// Directory search over a snapshot of the matching names.
#include "platform/win32/find.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/errors.h"
#include "platform/win32/handle.h"

namespace zel::win32 {
namespace {

// Runs a directory search in two stages. FindFirstFileA splits the pattern into directory and
// mask, reads the directory once and keeps the matching names in a FindSearch, whose pointer
// becomes the handle. NextEntry then walks those names for the first call and the later ones, and
// Describe reads an entry's details just before it is returned. The position is kept in the
// FindSearch without a lock, so calls on one handle must not overlap; FindClose drops the
// reference that FindFirstFileA left with the handle.
class FindSearch final : public KernelObject {
 public:
  std::string directory;  // host path
  std::vector<std::string> names;
  size_t next = 0;
};

bool MatchFrom(std::string_view m, std::string_view n) {
  while (!m.empty()) {
    if (m[0] == '*') {
      m.remove_prefix(1);
      // The star is tried against every remainder of the name, the empty one included, so it can
      // also stand for nothing. With "*.txt" and "a.TXT", i = 0 fails on 'a' against '.', and i =
      // 1 matches.
      for (size_t i = 0; i <= n.size(); ++i)
        if (MatchFrom(m, n.substr(i))) return true;
      return false;
    }
    if (n.empty()) return false;
    if (m[0] != '?' && std::tolower(static_cast<unsigned char>(m[0])) != std::tolower(static_cast<unsigned char>(n[0])))
      return false;
    m.remove_prefix(1);
    n.remove_prefix(1);
  }
  return n.empty();
}

// The result counts 100 ns units, split into low and high halves: 1 s and 500 ns give
// 116444736000000000 + 10000000 + 5.
FILETIME ToFileTime(const struct timespec& t) {
  constexpr unsigned long long kEpochDifference = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
  unsigned long long v = kEpochDifference + static_cast<unsigned long long>(t.tv_sec) * 10000000ULL +
                         static_cast<unsigned long long>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Fills found from the entry; false when it is gone.
bool Describe(const FindSearch& s, const std::string& name, LPWIN32_FIND_DATAA found) {
  std::string host = s.directory + "/" + name;
  struct stat st {};
  if (::lstat(host.c_str(), &st) != 0) return false;
  DWORD attributes = 0;
  if (S_ISLNK(st.st_mode)) {
    // A link is reported as what it is, with its own size (none), never as
    // the file it points to.
    struct stat target {};
    attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    if (::stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // lstat gives the length of the target's path as a link's size, so it is cleared.
    st.st_size = 0;
  } else {
    attributes = GetFileAttributesA(host.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  }
  std::memset(found, 0, sizeof *found);
  found->dwFileAttributes = attributes;
  found->ftCreationTime = ToFileTime(st.st_ctim);
  found->ftLastAccessTime = ToFileTime(st.st_atim);
  found->ftLastWriteTime = ToFileTime(st.st_mtim);
  if (!S_ISDIR(st.st_mode) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    auto size = static_cast<unsigned long long>(st.st_size);
    // A 5 GiB file (5368709120 bytes) gives high 1 and low 1073741824; for directories both stay 0
    // from the memset.
    found->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    found->nFileSizeLow = static_cast<DWORD>(size);
  }
  std::memcpy(found->cFileName, name.c_str(), name.size() + 1);
  return true;
}

BOOL NextEntry(FindSearch* s, LPWIN32_FIND_DATAA found) {
  while (s->next < s->names.size()) {
    // The position moves on before Describe runs, so an entry that has vanished is skipped once
    // and not tried again.
    if (Describe(*s, s->names[s->next++], found)) return TRUE;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

}  // namespace

bool MatchFileMask(std::string_view mask, std::string_view name) {
  // MatchFrom would demand a dot here and miss a name such as "README".
  if (mask == "*.*") return true;
  return MatchFrom(mask, name);
}

}  // namespace zel::win32

using namespace zel::win32;

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
  if (pattern == nullptr || found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string_view p(pattern);
  size_t cut = p.find_last_of("\\/");
  std::string dir;
  std::string_view mask;
  if (cut != std::string_view::npos) {
    // The separator stays with the directory, so the pattern "\*" searches the root and not an
    // empty path.
    dir = std::string(p.substr(0, cut + 1));
    mask = p.substr(cut + 1);
  } else if (p.size() >= 2 && p[1] == ':') {
    dir = std::string(p.substr(0, 2));
    mask = p.substr(2);
  } else {
    dir = ".";
    mask = p;
  }
  if (mask.empty() || mask.size() >= MAX_PATH) {
    SetLastError(mask.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  auto search = new FindSearch;
  search->directory = HostPath(dir);
  DIR* d = ::opendir(search->directory.c_str());
  if (d == nullptr) {
    search->Release();
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    // Names stop at 259 characters so that Describe's copy, NUL included, fits the 260 bytes of
    // cFileName.
    if (name == "." || name == ".." || name.size() >= MAX_PATH) continue;
    if (MatchFileMask(mask, name)) search->names.emplace_back(name);
  }
  ::closedir(d);
  if (!NextEntry(search, found)) {
    search->Release();
    // Replaces the ERROR_NO_MORE_FILES that NextEntry has just set.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return ToHandle(search);
}

BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA found) {
  auto* s = FromHandle<FindSearch>(search);
  if (s == nullptr || found == nullptr) {
    SetLastError(s == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return NextEntry(s, found);
}

BOOL FindClose(HANDLE search) {
  auto* s = FromHandle<FindSearch>(search);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->Release();
  return TRUE;
}
