// Entry identifiers of the store's objects (store_ids.h).
#include "platform/mapi/store_ids.h"

#include <cstring>

namespace zel::mapi::storeids {

// Shifts take the bytes out lowest first, so the layout does not depend on the machine's byte
// order: a type of 5 becomes 05 00 00 00.
std::string Make(ULONG type, storedb::ObjectId id) {
  std::string out(4, '\0');
  out.append(reinterpret_cast<const char*>(kStoreProviderUid.ab), 16);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((type >> (8 * i)) & 0xFF));
  auto u = static_cast<std::uint64_t>(id);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
  return out;
}

// Tests size before touching bytes 4 to 19. An identifier of another length or object type still
// passes here; Parse is stricter.
bool IsStoreEntryId(ULONG size, const ENTRYID* entryId) {
  return entryId != nullptr && size >= 20 &&
         std::memcmp(reinterpret_cast<const BYTE*>(entryId) + 4, kStoreProviderUid.ab, 16) == 0;
}

std::optional<Object> Parse(ULONG size, const ENTRYID* entryId) {
  if (size != kEntryIdSize || !IsStoreEntryId(size, entryId)) return std::nullopt;
  const BYTE* p = reinterpret_cast<const BYTE*>(entryId);
  Object o;
  // Goes from the high byte down, shifting each in, which undoes Make.
  for (int i = 3; i >= 0; --i) o.type = (o.type << 8) | p[20 + i];
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = (u << 8) | p[24 + i];
  o.id = static_cast<storedb::ObjectId>(u);
  if (o.type != MAPI_STORE && o.type != MAPI_FOLDER && o.type != MAPI_MESSAGE) return std::nullopt;
  return o;
}

}  // namespace zel::mapi::storeids
