// Entry identifiers of the store's objects.
//
// Layout (32 bytes):
//   offset 0   4 bytes  flags, zero
//   offset 4  16 bytes  kStoreProviderUid, the store's provider identifier
//   offset 20  4 bytes  object type, little-endian (MAPI_STORE, MAPI_FOLDER, MAPI_MESSAGE)
//   offset 24  8 bytes  object number in store.db, little-endian (0 for the store)
// A message's PR_RECORD_KEY is its entry identifier's bytes.
#pragma once

#include <optional>
#include <string>

#include "platform/mapi/store_db.h"

namespace zel::mapi::storeids {

inline constexpr MAPIUID kStoreProviderUid = {
    {0x5A, 0x45, 0x4C, 0x53, 0x54, 0x4F, 0x52, 0x45, 0x9E, 0x31, 0x4B, 0x07, 0xA1, 0x2C, 0x6D, 0x88}};
constexpr ULONG kEntryIdSize = 32;

struct Object {
  ULONG type = 0;
  storedb::ObjectId id = 0;
};

std::string Make(ULONG type, storedb::ObjectId id);
// The object an identifier names; nullopt for one that is not the store's.
std::optional<Object> Parse(ULONG size, const ENTRYID* entryId);
// Whether an identifier carries the store's provider identifier.
bool IsStoreEntryId(ULONG size, const ENTRYID* entryId);

}  // namespace zel::mapi::storeids
