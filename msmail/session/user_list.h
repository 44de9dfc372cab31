// UserListRecord: one user of an MS Mail user list, 42 bytes, in a file of
// them with no header. Written by MLCFG's user-list export and by MLDSYNC's
// list mode; read by the directory export and MLCFG's user-list import.
//
// Layout (offset, size): mailbox 0/10, NUL-padded, read up to its first
// NUL; NUL 10/1; full name 11/30, NUL-padded, read up to its first NUL;
// NUL 41/1.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace mlsess {

constexpr std::size_t kUserListRecordSize = 42;
constexpr std::size_t kUserMailboxOffset = 0;
constexpr std::size_t kUserMailboxSize = 10;
constexpr std::size_t kUserNameOffset = 11;
constexpr std::size_t kUserNameSize = 30;

struct UserListRecord {
  std::string mailbox;   // up to 10 characters
  std::string fullName;  // up to 30 characters
};

using UserListBytes = std::array<std::uint8_t, kUserListRecordSize>;

UserListRecord DecodeUserListRecord(std::span<const std::uint8_t, kUserListRecordSize> bytes);
// Longer strings are cut; every byte not taken by a character is NUL.
UserListBytes EncodeUserListRecord(const UserListRecord& record);

}  // namespace mlsess
