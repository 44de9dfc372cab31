// FRunningAsAdministrator over the process token's group list.
#include "setupapi/exchinst/admin_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/files.h"

#include "setupapi/exchinst/exchinst.h"

namespace zel::exchinst {

namespace {

// Decides whether the process counts as an administrator by writing a token group list as raw
// bytes and parsing it back. ProcessTokenGroups writes a count and then attribute and SID pairs,
// with BuildSid making each SID; FGroupsHoldAdministrators walks the same layout and compares
// whole SIDs byte for byte. Writer and parser must agree on the layout, so a change to one needs
// the same change in the other.
void PutLe32(std::string* out, DWORD v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

DWORD GetLe32(const std::string& in, size_t at) {
  DWORD v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<DWORD>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

}  // namespace

// S-1-5-32-544 comes out as 16 bytes: 01 02, then 00 00 00 00 00 05, then 20 00 00 00 and 20 02 00
// 00.
std::string BuildSid(std::uint64_t authority, std::initializer_list<DWORD> subAuthorities) {
  std::string sid;
  sid.push_back(1);
  sid.push_back(static_cast<char>(subAuthorities.size()));
  for (int i = 5; i >= 0; --i) sid.push_back(static_cast<char>((authority >> (8 * i)) & 0xFF));
  for (DWORD s : subAuthorities) PutLe32(&sid, s);
  return sid;
}

std::string ProcessTokenGroups() {
  // Administrators stays last, because a count of 2 leaves it out by stopping short of the end of
  // the array.
  std::string sids[3] = {BuildSid(1, {0}), BuildSid(5, {32, 545}), BuildSid(5, {32, 544})};
  // The machine is its folder: whoever owns the folder administers it, as
  // the host's administrator does.
  struct stat machine {};
  bool owner = stat(zel::win32::MachineFolder().c_str(), &machine) == 0 && machine.st_uid == geteuid();
  DWORD count = geteuid() == 0 || owner ? 3 : 2;
  std::string groups;
  PutLe32(&groups, count);
  for (DWORD i = 0; i < count; ++i) {
    PutLe32(&groups, kGroupEnabled);
    groups += sids[i];
  }
  return groups;
}

bool FGroupsHoldAdministrators(const std::string& groups) {
  if (groups.size() > kTokenGroupsBuffer || groups.size() < 4) return false;
  const std::string administrators = BuildSid(5, {32, 544});
  DWORD count = GetLe32(groups, 0);
  size_t at = 4;
  for (DWORD i = 0; i < count; ++i) {
    // The 8 fixed bytes of the SID must be present before the sub-authority count inside them is
    // read; the next check covers the variable part.
    if (at + 4 + 8 > groups.size()) return false;
    size_t sidSize = 8 + 4 * static_cast<unsigned char>(groups[at + 4 + 1]);
    if (at + 4 + sidSize > groups.size()) return false;
    if (groups.compare(at + 4, sidSize, administrators) == 0) return true;
    at += 4 + sidSize;
  }
  return false;
}

}  // namespace zel::exchinst

BOOL FRunningAsAdministrator() {
  return zel::exchinst::FGroupsHoldAdministrators(zel::exchinst::ProcessTokenGroups()) ? TRUE : FALSE;
}
