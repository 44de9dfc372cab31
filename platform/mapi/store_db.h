// The store's database: folders and messages in $ZEL_MACHINE/store.db.
//
// Used by the store objects (store.cpp, folder.cpp, store_message.cpp) and
// the notification thread (notify.cpp). Every call that changes something
// is one SQLite transaction (WAL, busy timeout), so another process sees a
// message whole or not at all. A message is kept as two blobs in the
// layout of store_format.h: its values (read for contents tables) and its
// contents (recipients, attachments, embedded messages).
//
// Each folder counts its changes (any message saved, moved, copied or
// deleted) and its new mail (a message coming into it); contents tables
// and the notification thread poll these counters, also for changes made
// by other processes. Message identifiers are never reused.
//
// Errors: MAPI_E_NOT_FOUND for a folder or message that is not there,
// MAPI_E_OBJECT_DELETED for saving a message deleted meanwhile,
// MAPI_E_COLLISION for a folder name taken, MAPI_E_DISK_ERROR when the
// database fails (a damaged or unreadable store.db too; platform/db).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/types.h"

namespace zel::mapi::storedb {

using ObjectId = std::int64_t;
constexpr ObjectId kRootFolder = 1;
constexpr ObjectId kMtsInFolder = 2;
constexpr ObjectId kMtsOutFolder = 3;

struct Folder {
  ObjectId id = 0;
  ObjectId parent = 0;
  std::string name;
  ULONG type = 0;
};

struct Message {
  ObjectId id = 0;
  ObjectId folder = 0;
  bool submitted = false;
  std::string props;
  std::string content;  // empty when only the values were read
};

struct Counters {
  std::int64_t changes = 0;
  std::int64_t mail = 0;
  ObjectId lastMail = 0;
};

HRESULT GetFolder(ObjectId id, Folder* folder);
HRESULT ListFolders(ObjectId parent, std::vector<Folder>* folders);
// A folder name is unique among its siblings without regard to case.
HRESULT CreateFolder(ObjectId parent, std::string_view name, ULONG type, bool openIfExists, ObjectId* id);
HRESULT CountMessages(ObjectId folder, ULONG* count);
// The folder's messages in order, values only.
HRESULT ListMessages(ObjectId folder, std::vector<Message>* messages);
HRESULT LoadMessage(ObjectId id, Message* message);
// *id 0 inserts a new message into the folder and sets *id.
HRESULT SaveMessage(ObjectId folder, ObjectId* id, std::string_view props, std::string_view content, bool submit);
// The message must be in the folder.
HRESULT DeleteMessage(ObjectId folder, ObjectId id);
HRESULT MoveMessage(ObjectId from, ObjectId id, ObjectId to);
HRESULT CopyMessage(ObjectId from, ObjectId id, ObjectId to, ObjectId* copy);
HRESULT GetCounters(ObjectId folder, Counters* counters);

// A connection of its own, for a thread that must not wait on the process's
// connection (the notification thread). Closed by destruction.
class PrivateConnection {
 public:
  PrivateConnection();
  ~PrivateConnection();
  PrivateConnection(const PrivateConnection&) = delete;
  PrivateConnection& operator=(const PrivateConnection&) = delete;
  HRESULT GetCounters(ObjectId folder, Counters* counters);

 private:
  void* db_ = nullptr;
};

}  // namespace zel::mapi::storedb
