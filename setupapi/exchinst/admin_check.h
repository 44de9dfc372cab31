// The administrator test: does the process token's group list hold the
// built-in Administrators group (S-1-5-32-544)?
//
// Security identifier, as bytes:
//   offset 0  1 byte   revision (1)
//   offset 1  1 byte   number of sub-authorities n
//   offset 2  6 bytes  identifier authority, big-endian (5: NT authority)
//   offset 8  4n bytes sub-authorities, little-endian (32, 544)
// Token group list, as this host's process token gives it:
//   offset 0  4 bytes  number of groups, little-endian
//   then per group: 4 bytes attributes (little-endian), then one SID
// The list must fit the 1024-byte buffer the test reads it into.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/win32/types.h"

namespace zel::exchinst {

inline constexpr size_t kTokenGroupsBuffer = 1024;
inline constexpr DWORD kGroupEnabled = 0x4;

std::string BuildSid(std::uint64_t authority, std::initializer_list<DWORD> subAuthorities);

// The process token's groups: Everyone and Users always, Administrators
// when the process runs with the host's administrator rights (effective
// user 0) or as the owner of the machine folder.
std::string ProcessTokenGroups();

// True when a group SID equals S-1-5-32-544, in the groups' order; false
// for a list that is damaged or larger than the buffer.
bool FGroupsHoldAdministrators(const std::string& groups);

}  // namespace zel::exchinst
