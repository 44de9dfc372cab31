// Fuzzes MLSESS's readers of list files from outside: the user-list records
// of DIR_SYNC.TMP turned into directory blocks, and the per-gateway section
// of ZAVID.INI. The first byte splits the input between the two.
#include <cstdint>
#include <string>
#include <string_view>

#include "msmail/session/dir_export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cut = std::min<std::size_t>(size - 1, static_cast<std::size_t>(data[0]) * 4);
  std::string_view ini(reinterpret_cast<const char*>(data + 1), cut);
  const std::uint8_t* list = data + 1 + cut;
  std::size_t listSize = size - 1 - cut;

  mlsess::NameSelectors sel;
  mlsess::ApplyGatewaySection(mlsess::SplitTextLines(ini), "NET-PO", &sel);
  for (std::size_t off = 0; off + mlsess::kUserListRecordSize <= listSize; off += mlsess::kUserListRecordSize) {
    std::span<const std::uint8_t, mlsess::kUserListRecordSize> rec(list + off, mlsess::kUserListRecordSize);
    auto user = mlsess::DecodeUserListRecord(rec);
    if (user.mailbox.size() > 10 || user.fullName.size() > 30) __builtin_trap();
    auto lines = mlsess::DirSyncBlock(user, "NET-PO", sel);
    if (lines.size() < 4) __builtin_trap();
  }
  return 0;
}
