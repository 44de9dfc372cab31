// The 42-byte user-list record.
#include "msmail/session/user_list.h"

#include <algorithm>

namespace mlsess {
namespace {

// Converts a user record to and from its 42 fixed bytes. A field that fills its whole width has no
// NUL inside it, so reading also stops at the field's size.
std::string UpToNul(std::span<const std::uint8_t, kUserListRecordSize> b, std::size_t off, std::size_t size) {
  std::string s;
  for (std::size_t i = off; i < off + size && b[i] != 0; ++i) s += static_cast<char>(b[i]);
  return s;
}

}  // namespace

UserListRecord DecodeUserListRecord(std::span<const std::uint8_t, kUserListRecordSize> bytes) {
  return {UpToNul(bytes, kUserMailboxOffset, kUserMailboxSize), UpToNul(bytes, kUserNameOffset, kUserNameSize)};
}

UserListBytes EncodeUserListRecord(const UserListRecord& record) {
  // Zeroed first because the copies below write characters only; a 12-letter mailbox is cut to 10
  // and byte 10 stays NUL.
  UserListBytes b{};
  std::copy_n(record.mailbox.begin(), std::min(record.mailbox.size(), kUserMailboxSize),
              b.begin() + kUserMailboxOffset);
  std::copy_n(record.fullName.begin(), std::min(record.fullName.size(), kUserNameSize), b.begin() + kUserNameOffset);
  return b;
}

}  // namespace mlsess
