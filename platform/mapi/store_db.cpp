// The store's database (store_db.h).
#include "platform/mapi/store_db.h"

#include "platform/db/database.h"
#include "platform/mapi/errors.h"

namespace zel::mapi::storedb {
namespace {

// Keeps folders and messages as rows of one SQLite database and answers its callers with HRESULTs.
// A call puts its statements in a lambda that Read or Write runs as one transaction, so a check
// such as FolderExists and the change that relies on it stand or fall together. Calls that change
// a message also run Bump on the folders concerned, and ReadCounters hands those counters to
// whoever polls. The three seeded rows carry the identifiers 1, 2 and 3 that the header's
// constants name, and INSERT OR IGNORE leaves them alone when the schema runs again.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS folders(
  id INTEGER PRIMARY KEY,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  changes INTEGER NOT NULL DEFAULT 0,
  mail INTEGER NOT NULL DEFAULT 0,
  last_mail INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS messages(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  folder INTEGER NOT NULL,
  position INTEGER NOT NULL,
  submitted INTEGER NOT NULL DEFAULT 0,
  props BLOB NOT NULL,
  content BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS messages_by_folder ON messages(folder, position);
INSERT OR IGNORE INTO folders(id, parent, name, fold, type) VALUES
  (1, 0, '', '', 0),
  (2, 1, 'MTS-IN', 'MTS-IN', 1),
  (3, 1, 'MTS-OUT', 'MTS-OUT', 1);
)sql";

// Folds ASCII letters only and leaves other bytes, such as those of UTF-8 letters, unchanged.
// Archive and ARCHIVE both give ARCHIVE and so clash under UNIQUE(parent, fold). Stored rows hold
// folded names, so a different folding would no longer match them.
std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

using db::Connection;
using db::Stmt;

// The notification thread polls with a connection of its own and waits less
// for a lock than the registry and the directory do.
constexpr int kBusyTimeoutMs = 10000;

db::Database* NewDatabase() { return new db::Database("store.db", kSchema, kBusyTimeoutMs); }

// A function-local static is initialised once, even when several threads make the first call
// together.
db::Database& Database() {
  static db::Database* database = NewDatabase();  // outlives static destruction
  return *database;
}

// One transaction whose body answers an HRESULT; a failure rolls back, and
// the database failing answers MAPI_E_DISK_ERROR whatever the body said.
template <typename Body>
HRESULT Transact(db::Database& database, db::Mode mode, Body&& body) {
  // SUCCEEDED on the body's result decides between commit and rollback, so a body must return a
  // failure code to undo statements it has already run.
  return database.Transaction(
      mode, static_cast<HRESULT>(MAPI_E_DISK_ERROR), [](HRESULT hr) { return SUCCEEDED(hr); },
      std::forward<Body>(body));
}
template <typename Body>
HRESULT Read(Body&& body) {
  return Transact(Database(), db::Mode::Read, std::forward<Body>(body));
}
template <typename Body>
HRESULT Write(Body&& body) {
  return Transact(Database(), db::Mode::Write, std::forward<Body>(body));
}

HRESULT Failed() { return MAPI_E_DISK_ERROR; }

// Runs in the caller's transaction, so a counter and the change it announces become visible
// together. A nonzero newMail records an arrival as well as a change; 0 is for edits and
// departures. From changes 4 and mail 2, the arrival of message 9 gives 5, 3 and last_mail 9,
// while an edit gives 5 and leaves the other two.
bool Bump(Connection& db, ObjectId folder, ObjectId newMail) {
  if (newMail != 0) {
    Stmt s(db, "UPDATE folders SET changes = changes + 1, mail = mail + 1, last_mail = ?2 WHERE id = ?1");
    return s.Bind(1, folder).Bind(2, newMail).Run();
  }
  Stmt s(db, "UPDATE folders SET changes = changes + 1 WHERE id = ?1");
  return s.Bind(1, folder).Run();
}

HRESULT FolderExists(Connection& db, ObjectId id) {
  Stmt s(db, "SELECT 1 FROM folders WHERE id = ?1");
  int rc = s.Bind(1, id).Step();
  return rc == db::kRow ? S_OK : rc == db::kDone ? MAPI_E_NOT_FOUND : Failed();
}

// Writes *folder only when the message is found. Callers compare it with the folder they were
// given, or use it to count the change in the right place.
HRESULT MessageFolder(Connection& db, ObjectId id, ObjectId* folder) {
  Stmt s(db, "SELECT folder FROM messages WHERE id = ?1");
  int rc = s.Bind(1, id).Step();
  if (rc == db::kDone) return MAPI_E_NOT_FOUND;
  if (rc != db::kRow) return Failed();
  *folder = s.Int(0);
  return S_OK;
}

HRESULT ReadCounters(Connection& db, ObjectId folder, Counters* counters) {
  Stmt s(db, "SELECT changes, mail, last_mail FROM folders WHERE id = ?1");
  int rc = s.Bind(1, folder).Step();
  if (rc == db::kDone) return MAPI_E_NOT_FOUND;
  if (rc != db::kRow) return Failed();
  counters->changes = s.Int(0);
  counters->mail = s.Int(1);
  counters->lastMail = s.Int(2);
  return S_OK;
}

// The maximum runs over the messages of all folders, so the result puts a message last wherever it
// goes. With positions 3, 7 and 9 stored the next is 10; in an empty table COALESCE turns the null
// maximum into 0 and the next is 1.
constexpr const char* kNextPosition = "(SELECT COALESCE(MAX(position), 0) + 1 FROM messages)";

}  // namespace

HRESULT GetFolder(ObjectId id, Folder* folder) {
  return Read([&](Connection& db) -> HRESULT {
    Stmt s(db, "SELECT id, parent, name, type FROM folders WHERE id = ?1");
    int rc = s.Bind(1, id).Step();
    if (rc == db::kDone) return MAPI_E_NOT_FOUND;
    if (rc != db::kRow) return Failed();
    *folder = {s.Int(0), s.Int(1), s.Text(2), static_cast<ULONG>(s.Int(3))};
    return S_OK;
  });
}

HRESULT ListFolders(ObjectId parent, std::vector<Folder>* folders) {
  folders->clear();
  return Read([&](Connection& db) -> HRESULT {
    Stmt s(db, "SELECT id, parent, name, type FROM folders WHERE parent = ?1 AND id <> ?1 ORDER BY id");
    s.Bind(1, parent);
    int rc;
    while ((rc = s.Step()) == db::kRow)
      folders->push_back({s.Int(0), s.Int(1), s.Text(2), static_cast<ULONG>(s.Int(3))});
    // The loop ends on any code but a row, so only kDone proves the list complete; after another
    // code it may hold part of the folders.
    return rc == db::kDone ? S_OK : Failed();
  });
}

HRESULT CreateFolder(ObjectId parent, std::string_view name, ULONG type, bool openIfExists, ObjectId* id) {
  return Write([&](Connection& db) -> HRESULT {
    // The table declares no foreign key, so without this check a folder could be inserted under a
    // parent that is not there.
    HRESULT hr = FolderExists(db, parent);
    if (FAILED(hr)) return hr;
    Stmt find(db, "SELECT id FROM folders WHERE parent = ?1 AND fold = ?2");
    int rc = find.Bind(1, parent).Bind(2, Fold(name)).Step();
    if (rc == db::kRow) {
      // Looking first lets a taken name answer a collision or the existing identifier; left to the
      // UNIQUE constraint, it would show up as a failed insert and a disk error.
      if (!openIfExists) return MAPI_E_COLLISION;
      *id = find.Int(0);
      return S_OK;
    }
    if (rc != db::kDone) return Failed();
    Stmt insert(db, "INSERT INTO folders(parent, name, fold, type) VALUES(?1, ?2, ?3, ?4)");
    if (!insert.Bind(1, parent).Bind(2, name).Bind(3, Fold(name)).Bind(4, type).Run()) return Failed();
    *id = db.LastInsertId();
    return S_OK;
  });
}

HRESULT CountMessages(ObjectId folder, ULONG* count) {
  return Read([&](Connection& db) -> HRESULT {
    Stmt s(db, "SELECT COUNT(*) FROM messages WHERE folder = ?1");
    // COUNT(*) yields a row even when nothing matches, so an unknown folder answers 0 messages,
    // not MAPI_E_NOT_FOUND.
    if (s.Bind(1, folder).Step() != db::kRow) return Failed();
    *count = static_cast<ULONG>(s.Int(0));
    return S_OK;
  });
}

HRESULT ListMessages(ObjectId folder, std::vector<Message>* messages) {
  messages->clear();
  return Read([&](Connection& db) -> HRESULT {
    Stmt s(db, "SELECT id, submitted, props FROM messages WHERE folder = ?1 ORDER BY position");
    s.Bind(1, folder);
    int rc;
    while ((rc = s.Step()) == db::kRow) messages->push_back({s.Int(0), folder, s.Int(1) != 0, s.Blob(2), {}});
    return rc == db::kDone ? S_OK : Failed();
  });
}

HRESULT LoadMessage(ObjectId id, Message* message) {
  return Read([&](Connection& db) -> HRESULT {
    Stmt s(db, "SELECT folder, submitted, props, content FROM messages WHERE id = ?1");
    int rc = s.Bind(1, id).Step();
    if (rc == db::kDone) return MAPI_E_NOT_FOUND;
    if (rc != db::kRow) return Failed();
    *message = {id, s.Int(0), s.Int(1) != 0, s.Blob(2), s.Blob(3)};
    return S_OK;
  });
}

HRESULT SaveMessage(ObjectId folder, ObjectId* id, std::string_view props, std::string_view content, bool submit) {
  return Write([&](Connection& db) -> HRESULT {
    HRESULT hr = FolderExists(db, folder);
    if (FAILED(hr)) return hr;
    // A new message is inserted and then bumped with its own identifier, which counts it as new
    // mail. Saving it again takes the path below and counts as a change only.
    if (*id == 0) {
      std::string sql = std::string("INSERT INTO messages(folder, position, submitted, props, content) VALUES(?1, ") +
                        kNextPosition + ", ?2, ?3, ?4)";
      Stmt insert(db, sql.c_str());
      if (!insert.Bind(1, folder).Bind(2, submit ? 1 : 0).BindBlob(3, props).BindBlob(4, content).Run())
        return Failed();
      ObjectId created = db.LastInsertId();
      if (!Bump(db, folder, created)) return Failed();
      *id = created;
      return S_OK;
    }
    ObjectId where = 0;
    hr = MessageFolder(db, *id, &where);
    // A nonzero identifier means the message was stored before, so a missing row means it was
    // deleted since then.
    if (hr == MAPI_E_NOT_FOUND) return MAPI_E_OBJECT_DELETED;
    if (FAILED(hr)) return hr;
    // MAX keeps the submitted mark once it is set: a stored 1 saved with submit false stays 1.
    Stmt update(db, "UPDATE messages SET props = ?2, content = ?3, submitted = MAX(submitted, ?4) WHERE id = ?1");
    if (!update.Bind(1, *id).BindBlob(2, props).BindBlob(3, content).Bind(4, submit ? 1 : 0).Run()) return Failed();
    // The change is counted in the folder that holds the message now, which may differ from the
    // folder argument after a move.
    return Bump(db, where, 0) ? S_OK : Failed();
  });
}

HRESULT DeleteMessage(ObjectId folder, ObjectId id) {
  return Write([&](Connection& db) -> HRESULT {
    ObjectId where = 0;
    HRESULT hr = MessageFolder(db, id, &where);
    if (FAILED(hr)) return hr;
    // A message that has moved elsewhere counts as not found, so a caller with an outdated folder
    // cannot delete it there.
    if (where != folder) return MAPI_E_NOT_FOUND;
    Stmt s(db, "DELETE FROM messages WHERE id = ?1");
    if (!s.Bind(1, id).Run()) return Failed();
    return Bump(db, folder, 0) ? S_OK : Failed();
  });
}

HRESULT MoveMessage(ObjectId from, ObjectId id, ObjectId to) {
  return Write([&](Connection& db) -> HRESULT {
    ObjectId where = 0;
    HRESULT hr = MessageFolder(db, id, &where);
    if (FAILED(hr)) return hr;
    if (where != from) return MAPI_E_NOT_FOUND;
    if ((hr = FolderExists(db, to)) != S_OK) return hr;
    // The message keeps its identifier but takes a fresh position, so it comes last in the target
    // instead of sorting by its old place.
    std::string sql = std::string("UPDATE messages SET folder = ?2, position = ") + kNextPosition + " WHERE id = ?1";
    Stmt s(db, sql.c_str());
    if (!s.Bind(1, id).Bind(2, to).Run()) return Failed();
    // The source sees a change and the target an arrival. With from equal to to, that one folder
    // gains two changes and one new mail.
    return Bump(db, from, 0) && Bump(db, to, id) ? S_OK : Failed();
  });
}

HRESULT CopyMessage(ObjectId from, ObjectId id, ObjectId to, ObjectId* copy) {
  return Write([&](Connection& db) -> HRESULT {
    ObjectId where = 0;
    HRESULT hr = MessageFolder(db, id, &where);
    if (FAILED(hr)) return hr;
    if (where != from) return MAPI_E_NOT_FOUND;
    if ((hr = FolderExists(db, to)) != S_OK) return hr;
    // The copy takes both blobs unchanged but starts with submitted 0, even when its source was
    // submitted.
    std::string sql = std::string("INSERT INTO messages(folder, position, submitted, props, content) SELECT ?2, ") +
                      kNextPosition + ", 0, props, content FROM messages WHERE id = ?1";
    Stmt s(db, sql.c_str());
    if (!s.Bind(1, id).Bind(2, to).Run()) return Failed();
    *copy = db.LastInsertId();
    return Bump(db, to, *copy) ? S_OK : Failed();
  });
}

HRESULT GetCounters(ObjectId folder, Counters* counters) {
  return Read([&](Connection& db) { return ReadCounters(db, folder, counters); });
}

PrivateConnection::PrivateConnection() : db_(NewDatabase()) {}
// db_ is a void pointer in the header, so it must be cast back before delete for the destructor to
// run.
PrivateConnection::~PrivateConnection() { delete static_cast<db::Database*>(db_); }

HRESULT PrivateConnection::GetCounters(ObjectId folder, Counters* counters) {
  // Goes through this object's own database instead of Read, which would use the process-wide one.
  return Transact(*static_cast<db::Database*>(db_), db::Mode::Read,
                  [&](Connection& db) { return ReadCounters(db, folder, counters); });
}

}  // namespace zel::mapi::storedb
