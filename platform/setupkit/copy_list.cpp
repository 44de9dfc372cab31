// The copy list, its cost per drive and the copy.
#include "platform/setupkit/copy_list.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/fs/path.h"
#include "platform/setupkit/dialogs.h"
#include "platform/setupkit/inf.h"
#include "platform/setupkit/symbols.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"

namespace sfs = std::filesystem;
using zel::win32::HostPath;

namespace zel::setupkit {
namespace {

// Collects the files of INF sections into one list, works out how much space they need on each
// drive, and copies them. FAddSectionFilesToCopyList needs an opened INF and appends to the list,
// which stays until ResetCopyList. The cost and copy functions work on a snapshot from CopyList,
// so g_lock is not held during slow file access and later additions do not disturb a running loop.
// Per-drive figures are arrays of 26, index 0 for A, and go out as symbol lists in that order.
std::mutex g_lock;
std::vector<CopyEntry> g_list;
// Free space set by SetDriveFreeSpace in place of the real figure; keys are upper-case letters.
std::map<char, LONGLONG> g_freeSpace;

// Adds a backslash unless the directory is empty or ends in one or in a colon: "C:\APP" and
// "A.DLL" give "C:\APP\A.DLL", "C:" gives "C:A.DLL".
std::string Join(std::string directory, const std::string& name) {
  if (!directory.empty() && directory.back() != '\\' && directory.back() != ':') directory += '\\';
  return directory + name;
}

// "d:\x" gives 3; a path without a drive letter, such as \\SERVER\SHARE, gives -1.
int DriveIndex(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    return std::toupper(static_cast<unsigned char>(path[0])) - 'A';
  return -1;
}

// A figure that was set wins over the disk. The lock ends before the disk is asked, and a drive
// that cannot be read counts as having 0 bytes free.
LONGLONG FreeSpace(int drive) {
  char letter = static_cast<char>('A' + drive);
  {
    std::lock_guard lock(g_lock);
    auto it = g_freeSpace.find(letter);
    if (it != g_freeSpace.end()) return it->second;
  }
  std::error_code ec;
  auto info = sfs::space(HostPath(std::string(1, letter) + ":\\"), ec);
  return ec ? 0 : static_cast<LONGLONG>(info.available);
}

long long SizeOf(const std::string& path) {
  std::error_code ec;
  auto n = sfs::file_size(HostPath(path), ec);
  return ec ? -1 : static_cast<long long>(n);
}

// Clears the symbol first so that a repeated call does not lengthen the list. A failure midway
// leaves it partly filled.
bool WriteList(LPCSTR symbol, const std::array<LONGLONG, 26>& values) {
  if (!FSetSymbolValue(symbol, "")) return false;
  for (LONGLONG v : values)
    if (!FAddListItem(symbol, std::to_string(v).c_str())) return false;
  return true;
}

}  // namespace

std::vector<CopyEntry> CopyList() {
  std::lock_guard lock(g_lock);
  return g_list;
}

void SetDriveFreeSpace(char letter, LONGLONG bytes) {
  std::lock_guard lock(g_lock);
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // A negative size removes the set figure, and the real disk counts again.
  if (bytes < 0)
    g_freeSpace.erase(letter);
  else
    g_freeSpace[letter] = bytes;
}

}  // namespace zel::setupkit

using namespace zel::setupkit;

void ResetCopyList() {
  std::lock_guard lock(g_lock);
  g_list.clear();
}

BOOL FAddSectionFilesToCopyList(LPCSTR section, LPCSTR sourceDirectory, LPCSTR destinationDirectory) {
  const InfFile* inf = OpenedInf();
  const InfSection* s = inf && section ? inf->Section(section) : nullptr;
  if (s == nullptr || sourceDirectory == nullptr || destinationDirectory == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Entries are gathered here and appended only after the last line has passed, so a bad line
  // leaves the copy list as it was.
  std::vector<CopyEntry> added;
  for (const auto& line : s->lines) {
    auto entry = ParseFileLine(line);
    // A file name from the INF stays inside its directories.
    if (!entry || !zel::fs::IsPlainComponent(entry->source) ||
        (!entry->rename.empty() && !zel::fs::IsPlainComponent(entry->rename))) {
      SetLastError(ERROR_INVALID_NAME);
      return FALSE;
    }
    added.push_back(CopyEntry{Join(sourceDirectory, entry->source),
                              Join(destinationDirectory, entry->rename.empty() ? entry->source : entry->rename),
                              entry->size});
  }
  std::lock_guard lock(g_lock);
  g_list.insert(g_list.end(), added.begin(), added.end());
  return TRUE;
}

LONGLONG LcbGetCopyListCost(LPCSTR extraList, LPCSTR costList, LPCSTR needList) {
  std::array<LONGLONG, 26> extra{}, cost{}, need{};
  // Extra costs count only from a list of exactly 26 items; list items are numbered from 1. A list
  // of another length is taken as zeros and rewritten so below.
  if (extraList && UsGetListLength(extraList) == 26)
    for (USHORT i = 0; i < 26; ++i) {
      char item[32];
      CbGetListItem(extraList, static_cast<USHORT>(i + 1), item, sizeof item);
      extra[i] = std::strtoll(item, nullptr, 10);
    }
  for (const auto& e : CopyList()) {
    int drive = DriveIndex(e.destination);
    if (drive < 0) continue;  // a network path costs no local drive
    long long size = SizeOf(e.source);
    // The size from the INF stands in for a source that cannot be read, and 0 if that is negative
    // too.
    if (size < 0) size = e.size < 0 ? 0 : e.size;
    long long existing = SizeOf(e.destination);
    // Only growth counts: 100 bytes over an existing 60 cost 40, and a smaller file over a larger
    // one costs 0 and gives no credit.
    cost[drive] += existing < 0 ? size : std::max(0LL, size - existing);
  }
  LONGLONG total = 0;
  for (int d = 0; d < 26; ++d) {
    if (cost[d] == 0 && extra[d] == 0) continue;
    // Negative when there is room to spare: 50 + 10 with 100 free gives -40, which goes into
    // needList but not into the total, so one drive's surplus cannot hide another's shortage.
    need[d] = cost[d] + extra[d] - FreeSpace(d);
    if (need[d] > 0) total += need[d];
  }
  if (extraList && UsGetListLength(extraList) != 26 && !WriteList(extraList, extra)) return -1;
  if (costList && !WriteList(costList, cost)) return -1;
  if (needList && !WriteList(needList, need)) return -1;
  return total;
}

GRC GrcCopyFilesInCopyList(HINSTANCE) {
  BillboardShow shown;
  for (const auto& e : CopyList()) {
    std::error_code ec;
    sfs::path to = HostPath(e.destination);
    sfs::create_directories(to.parent_path(), ec);
    // Sets ec anew, so only the copy's own result decides. The first failure ends the loop; files
    // copied before it stay.
    sfs::copy_file(HostPath(e.source), to, sfs::copy_options::overwrite_existing, ec);
    if (ec) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return grcNotOkay;
    }
  }
  return grcOkay;
}
