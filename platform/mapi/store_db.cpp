// The store's database (store_db.h).
#include "platform/mapi/store_db.h"

#include <sqlite3.h>
#include <unistd.h>

#include <mutex>

#include "platform/mapi/errors.h"
#include "platform/win32/files.h"

namespace zel::mapi::storedb {
namespace {

constexpr int kBusyTimeoutMs = 10000;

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

std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, std::int64_t v) {
    ok_ = ok_ && sqlite3_bind_int64(stmt_, i, v) == SQLITE_OK;
    return *this;
  }
  Stmt& Bind(int i, std::string_view text) {
    ok_ = ok_ && sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  Stmt& Blob(int i, std::string_view bytes) {
    ok_ = ok_ && sqlite3_bind_blob(stmt_, i, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE, or an error (also for a failed prepare or bind).
  int Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  bool Run() { return Step() == SQLITE_DONE; }
  std::int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

sqlite3* OpenDatabase() {
  std::string path = (win32::MachineFolder() / "store.db").string();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  bool ok = Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, "BEGIN IMMEDIATE") && Exec(db, kSchema) &&
            Exec(db, "COMMIT");
  if (!ok) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// The process's connection. A child made by fork opens its own and leaves
// the parent's alone; a changed machine folder opens the new database.
class Database {
 public:
  static Database& Instance() {
    static Database* db = new Database();  // outlives static destruction
    return *db;
  }

  // Runs body (returning an HRESULT) in one transaction; a failure rolls back.
  template <typename Body>
  HRESULT Transaction(bool write, Body&& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Connect()) return MAPI_E_DISK_ERROR;
    if (!Exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN")) return MAPI_E_DISK_ERROR;
    HRESULT hr = body(db_);
    if (SUCCEEDED(hr) && !Exec(db_, "COMMIT")) hr = MAPI_E_DISK_ERROR;
    if (FAILED(hr)) Exec(db_, "ROLLBACK");
    return hr;
  }

 private:
  bool Connect() {
    std::string path = (win32::MachineFolder() / "store.db").string();
    if (db_ != nullptr && pid_ == getpid() && path == path_) return true;
    if (db_ != nullptr && pid_ == getpid()) sqlite3_close(db_);
    db_ = OpenDatabase();
    if (db_ == nullptr) return false;
    pid_ = getpid();
    path_ = path;
    return true;
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  pid_t pid_ = 0;
  std::string path_;
};

HRESULT Failed() { return MAPI_E_DISK_ERROR; }

bool Bump(sqlite3* db, ObjectId folder, ObjectId newMail) {
  if (newMail != 0) {
    Stmt s(db, "UPDATE folders SET changes = changes + 1, mail = mail + 1, last_mail = ?2 WHERE id = ?1");
    return s.Bind(1, folder).Bind(2, newMail).Run();
  }
  Stmt s(db, "UPDATE folders SET changes = changes + 1 WHERE id = ?1");
  return s.Bind(1, folder).Run();
}

HRESULT FolderExists(sqlite3* db, ObjectId id) {
  Stmt s(db, "SELECT 1 FROM folders WHERE id = ?1");
  int rc = s.Bind(1, id).Step();
  return rc == SQLITE_ROW ? S_OK : rc == SQLITE_DONE ? MAPI_E_NOT_FOUND : Failed();
}

HRESULT MessageFolder(sqlite3* db, ObjectId id, ObjectId* folder) {
  Stmt s(db, "SELECT folder FROM messages WHERE id = ?1");
  int rc = s.Bind(1, id).Step();
  if (rc == SQLITE_DONE) return MAPI_E_NOT_FOUND;
  if (rc != SQLITE_ROW) return Failed();
  *folder = s.Int(0);
  return S_OK;
}

HRESULT ReadCounters(sqlite3* db, ObjectId folder, Counters* counters) {
  Stmt s(db, "SELECT changes, mail, last_mail FROM folders WHERE id = ?1");
  int rc = s.Bind(1, folder).Step();
  if (rc == SQLITE_DONE) return MAPI_E_NOT_FOUND;
  if (rc != SQLITE_ROW) return Failed();
  counters->changes = s.Int(0);
  counters->mail = s.Int(1);
  counters->lastMail = s.Int(2);
  return S_OK;
}

constexpr const char* kNextPosition = "(SELECT COALESCE(MAX(position), 0) + 1 FROM messages)";

}  // namespace

HRESULT GetFolder(ObjectId id, Folder* folder) {
  return Database::Instance().Transaction(false, [&](sqlite3* db) -> HRESULT {
    Stmt s(db, "SELECT id, parent, name, type FROM folders WHERE id = ?1");
    int rc = s.Bind(1, id).Step();
    if (rc == SQLITE_DONE) return MAPI_E_NOT_FOUND;
    if (rc != SQLITE_ROW) return Failed();
    *folder = {s.Int(0), s.Int(1), s.Text(2), static_cast<ULONG>(s.Int(3))};
    return S_OK;
  });
}

HRESULT ListFolders(ObjectId parent, std::vector<Folder>* folders) {
  folders->clear();
  return Database::Instance().Transaction(false, [&](sqlite3* db) -> HRESULT {
    Stmt s(db, "SELECT id, parent, name, type FROM folders WHERE parent = ?1 AND id <> ?1 ORDER BY id");
    s.Bind(1, parent);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) folders->push_back({s.Int(0), s.Int(1), s.Text(2), static_cast<ULONG>(s.Int(3))});
    return rc == SQLITE_DONE ? S_OK : Failed();
  });
}

HRESULT CreateFolder(ObjectId parent, std::string_view name, ULONG type, bool openIfExists, ObjectId* id) {
  return Database::Instance().Transaction(true, [&](sqlite3* db) -> HRESULT {
    HRESULT hr = FolderExists(db, parent);
    if (FAILED(hr)) return hr;
    Stmt find(db, "SELECT id FROM folders WHERE parent = ?1 AND fold = ?2");
    int rc = find.Bind(1, parent).Bind(2, Fold(name)).Step();
    if (rc == SQLITE_ROW) {
      if (!openIfExists) return MAPI_E_COLLISION;
      *id = find.Int(0);
      return S_OK;
    }
    if (rc != SQLITE_DONE) return Failed();
    Stmt insert(db, "INSERT INTO folders(parent, name, fold, type) VALUES(?1, ?2, ?3, ?4)");
    if (!insert.Bind(1, parent).Bind(2, name).Bind(3, Fold(name)).Bind(4, type).Run()) return Failed();
    *id = sqlite3_last_insert_rowid(db);
    return S_OK;
  });
}

HRESULT CountMessages(ObjectId folder, ULONG* count) {
  return Database::Instance().Transaction(false, [&](sqlite3* db) -> HRESULT {
    Stmt s(db, "SELECT COUNT(*) FROM messages WHERE folder = ?1");
    if (s.Bind(1, folder).Step() != SQLITE_ROW) return Failed();
    *count = static_cast<ULONG>(s.Int(0));
    return S_OK;
  });
}

HRESULT ListMessages(ObjectId folder, std::vector<Message>* messages) {
  messages->clear();
  return Database::Instance().Transaction(false, [&](sqlite3* db) -> HRESULT {
    Stmt s(db, "SELECT id, submitted, props FROM messages WHERE folder = ?1 ORDER BY position");
    s.Bind(1, folder);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) messages->push_back({s.Int(0), folder, s.Int(1) != 0, s.Text(2), {}});
    return rc == SQLITE_DONE ? S_OK : Failed();
  });
}

HRESULT LoadMessage(ObjectId id, Message* message) {
  return Database::Instance().Transaction(false, [&](sqlite3* db) -> HRESULT {
    Stmt s(db, "SELECT folder, submitted, props, content FROM messages WHERE id = ?1");
    int rc = s.Bind(1, id).Step();
    if (rc == SQLITE_DONE) return MAPI_E_NOT_FOUND;
    if (rc != SQLITE_ROW) return Failed();
    *message = {id, s.Int(0), s.Int(1) != 0, s.Text(2), s.Text(3)};
    return S_OK;
  });
}

HRESULT SaveMessage(ObjectId folder, ObjectId* id, std::string_view props, std::string_view content, bool submit) {
  return Database::Instance().Transaction(true, [&](sqlite3* db) -> HRESULT {
    HRESULT hr = FolderExists(db, folder);
    if (FAILED(hr)) return hr;
    if (*id == 0) {
      std::string sql = std::string("INSERT INTO messages(folder, position, submitted, props, content) VALUES(?1, ") +
                        kNextPosition + ", ?2, ?3, ?4)";
      Stmt insert(db, sql.c_str());
      if (!insert.Bind(1, folder).Bind(2, submit ? 1 : 0).Blob(3, props).Blob(4, content).Run()) return Failed();
      ObjectId created = sqlite3_last_insert_rowid(db);
      if (!Bump(db, folder, created)) return Failed();
      *id = created;
      return S_OK;
    }
    ObjectId where = 0;
    hr = MessageFolder(db, *id, &where);
    if (hr == MAPI_E_NOT_FOUND) return MAPI_E_OBJECT_DELETED;
    if (FAILED(hr)) return hr;
    Stmt update(db, "UPDATE messages SET props = ?2, content = ?3, submitted = MAX(submitted, ?4) WHERE id = ?1");
    if (!update.Bind(1, *id).Blob(2, props).Blob(3, content).Bind(4, submit ? 1 : 0).Run()) return Failed();
    return Bump(db, where, 0) ? S_OK : Failed();
  });
}

HRESULT DeleteMessage(ObjectId folder, ObjectId id) {
  return Database::Instance().Transaction(true, [&](sqlite3* db) -> HRESULT {
    ObjectId where = 0;
    HRESULT hr = MessageFolder(db, id, &where);
    if (FAILED(hr)) return hr;
    if (where != folder) return MAPI_E_NOT_FOUND;
    Stmt s(db, "DELETE FROM messages WHERE id = ?1");
    if (!s.Bind(1, id).Run()) return Failed();
    return Bump(db, folder, 0) ? S_OK : Failed();
  });
}

HRESULT MoveMessage(ObjectId from, ObjectId id, ObjectId to) {
  return Database::Instance().Transaction(true, [&](sqlite3* db) -> HRESULT {
    ObjectId where = 0;
    HRESULT hr = MessageFolder(db, id, &where);
    if (FAILED(hr)) return hr;
    if (where != from) return MAPI_E_NOT_FOUND;
    if ((hr = FolderExists(db, to)) != S_OK) return hr;
    std::string sql = std::string("UPDATE messages SET folder = ?2, position = ") + kNextPosition + " WHERE id = ?1";
    Stmt s(db, sql.c_str());
    if (!s.Bind(1, id).Bind(2, to).Run()) return Failed();
    return Bump(db, from, 0) && Bump(db, to, id) ? S_OK : Failed();
  });
}

HRESULT CopyMessage(ObjectId from, ObjectId id, ObjectId to, ObjectId* copy) {
  return Database::Instance().Transaction(true, [&](sqlite3* db) -> HRESULT {
    ObjectId where = 0;
    HRESULT hr = MessageFolder(db, id, &where);
    if (FAILED(hr)) return hr;
    if (where != from) return MAPI_E_NOT_FOUND;
    if ((hr = FolderExists(db, to)) != S_OK) return hr;
    std::string sql = std::string("INSERT INTO messages(folder, position, submitted, props, content) SELECT ?2, ") +
                      kNextPosition + ", 0, props, content FROM messages WHERE id = ?1";
    Stmt s(db, sql.c_str());
    if (!s.Bind(1, id).Bind(2, to).Run()) return Failed();
    *copy = sqlite3_last_insert_rowid(db);
    return Bump(db, to, *copy) ? S_OK : Failed();
  });
}

HRESULT GetCounters(ObjectId folder, Counters* counters) {
  return Database::Instance().Transaction(false, [&](sqlite3* db) { return ReadCounters(db, folder, counters); });
}

PrivateConnection::PrivateConnection() : db_(OpenDatabase()) {}
PrivateConnection::~PrivateConnection() { sqlite3_close(static_cast<sqlite3*>(db_)); }

HRESULT PrivateConnection::GetCounters(ObjectId folder, Counters* counters) {
  if (db_ == nullptr) {
    db_ = OpenDatabase();
    if (db_ == nullptr) return MAPI_E_DISK_ERROR;
  }
  return ReadCounters(static_cast<sqlite3*>(db_), folder, counters);
}

}  // namespace zel::mapi::storedb
