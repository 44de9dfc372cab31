// The directory's storage in SQLite: one row per object, one row per value.
#include "platform/dapi/directory.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/win32/errors.h"
#include "platform/win32/files.h"

namespace zel::dapi {
namespace {

constexpr int kBusyTimeoutMs = 30000;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS ds_objects(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  dn TEXT NOT NULL,
  fold TEXT NOT NULL UNIQUE,
  class TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ds_values(
  object INTEGER NOT NULL,
  attr TEXT NOT NULL,
  fold TEXT NOT NULL,
  seq INTEGER NOT NULL,
  binary INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(object, fold, seq));
)sql";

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
  Stmt& Bind(int i, std::string_view v) {
    ok_ = ok_ && sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  Stmt& BindBlob(int i, std::string_view v) {
    // A zero-length blob still binds as a blob, not as NULL.
    ok_ = ok_ && sqlite3_bind_blob(stmt_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  int Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  bool Run() { return Step() == SQLITE_DONE; }
  std::int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
  }
  std::string Blob(int col) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The process's connection; a child made by fork opens its own, and a
// changed machine folder opens the new database.
class Database {
 public:
  static Database& Instance() {
    static Database db;
    return db;
  }

  template <typename Body>
  LONG Transaction(bool write, Body&& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Connect()) return ERROR_WRITE_FAULT;
    if (!Exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN")) return ERROR_WRITE_FAULT;
    LONG rc = body(db_);
    if (rc == ERROR_SUCCESS && !Exec(db_, "COMMIT")) rc = ERROR_WRITE_FAULT;
    if (rc != ERROR_SUCCESS) Exec(db_, "ROLLBACK");
    return rc;
  }

 private:
  bool Connect() {
    std::string path = (zel::win32::MachineFolder() / "directory.db").string();
    if (db_ != nullptr && pid_ == getpid() && path == path_) return true;
    if (db_ != nullptr && pid_ == getpid()) sqlite3_close(db_);
    db_ = nullptr;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      sqlite3_close(db);
      return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (!Exec(db, "PRAGMA journal_mode=WAL") || !Exec(db, kSchema)) {
      sqlite3_close(db);
      return false;
    }
    db_ = db;
    pid_ = getpid();
    path_ = path;
    return true;
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  pid_t pid_ = 0;
  std::string path_;
};

// The object's row id, 0 when there is none, -1 when the database fails.
std::int64_t FindObject(sqlite3* db, std::string_view dn) {
  Stmt find(db, "SELECT id FROM ds_objects WHERE fold = ?1");
  find.Bind(1, DirFoldName(dn));
  int rc = find.Step();
  if (rc == SQLITE_ROW) return find.Int(0);
  return rc == SQLITE_DONE ? 0 : -1;
}

}  // namespace

std::string DirFoldName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

const DirAttribute* DirObject::Find(std::string_view name) const {
  const std::string fold = DirFoldName(name);
  for (const DirAttribute& a : attributes)
    if (DirFoldName(a.name) == fold) return &a;
  return nullptr;
}

LONG DirCreateObject(std::string_view dn, std::string_view objectClass) {
  if (dn.empty() || objectClass.empty()) return ERROR_INVALID_PARAMETER;
  return Database::Instance().Transaction(true, [&](sqlite3* db) -> LONG {
    std::int64_t id = FindObject(db, dn);
    if (id < 0) return ERROR_WRITE_FAULT;
    if (id > 0) return ERROR_ALREADY_EXISTS;
    Stmt insert(db, "INSERT INTO ds_objects(dn, fold, class) VALUES(?1, ?2, ?3)");
    return insert.Bind(1, dn).Bind(2, DirFoldName(dn)).Bind(3, objectClass).Run() ? ERROR_SUCCESS
                                                                                   : ERROR_WRITE_FAULT;
  });
}

LONG DirDeleteObject(std::string_view dn) {
  return Database::Instance().Transaction(true, [&](sqlite3* db) -> LONG {
    std::int64_t id = FindObject(db, dn);
    if (id < 0) return ERROR_WRITE_FAULT;
    if (id == 0) return ERROR_FILE_NOT_FOUND;
    Stmt values(db, "DELETE FROM ds_values WHERE object = ?1");
    Stmt object(db, "DELETE FROM ds_objects WHERE id = ?1");
    return values.Bind(1, id).Run() && object.Bind(1, id).Run() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
  });
}

namespace {

// Reads the attributes of the object with row id into object.
LONG ReadAttributes(sqlite3* db, std::int64_t id, DirObject* object) {
  Stmt values(db, "SELECT attr, fold, binary, data FROM ds_values WHERE object = ?1 ORDER BY fold, seq");
  values.Bind(1, id);
  std::string lastFold;
  int step;
  while ((step = values.Step()) == SQLITE_ROW) {
    std::string fold = values.Text(1);
    if (object->attributes.empty() || fold != lastFold) {
      object->attributes.push_back({values.Text(0), {}});
      lastFold = fold;
    }
    object->attributes.back().values.push_back({values.Int(2) != 0, values.Blob(3)});
  }
  return step == SQLITE_DONE ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

}  // namespace

LONG DirGetObject(std::string_view dn, DirObject* object) {
  if (!object) return ERROR_INVALID_PARAMETER;
  DirObject result;
  LONG rc = Database::Instance().Transaction(false, [&](sqlite3* db) -> LONG {
    Stmt find(db, "SELECT id, dn, class FROM ds_objects WHERE fold = ?1");
    find.Bind(1, DirFoldName(dn));
    int step = find.Step();
    if (step == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (step != SQLITE_ROW) return ERROR_WRITE_FAULT;
    result.dn = find.Text(1);
    result.objectClass = find.Text(2);
    return ReadAttributes(db, find.Int(0), &result);
  });
  if (rc == ERROR_SUCCESS) *object = std::move(result);
  return rc;
}

LONG DirGetObjectsOfClasses(const std::vector<std::string>& classes, std::vector<DirObject>* objects) {
  if (!objects) return ERROR_INVALID_PARAMETER;
  std::vector<DirObject> result;
  LONG rc = Database::Instance().Transaction(false, [&](sqlite3* db) -> LONG {
    Stmt list(db, "SELECT id, dn, class FROM ds_objects ORDER BY fold");
    std::vector<std::pair<std::int64_t, DirObject>> found;
    int step;
    while ((step = list.Step()) == SQLITE_ROW) {
      std::string cls = list.Text(2);
      bool wanted = false;
      for (const std::string& c : classes) wanted = wanted || DirFoldName(c) == DirFoldName(cls);
      if (wanted) found.push_back({list.Int(0), DirObject{list.Text(1), cls, {}}});
    }
    if (step != SQLITE_DONE) return ERROR_WRITE_FAULT;
    for (auto& [id, object] : found) {
      LONG r = ReadAttributes(db, id, &object);
      if (r != ERROR_SUCCESS) return r;
      result.push_back(std::move(object));
    }
    return ERROR_SUCCESS;
  });
  if (rc == ERROR_SUCCESS) *objects = std::move(result);
  return rc;
}

LONG DirSetAttributes(std::string_view dn, const std::vector<DirAttribute>& attributes) {
  for (const DirAttribute& a : attributes)
    if (a.name.empty()) return ERROR_INVALID_PARAMETER;
  return Database::Instance().Transaction(true, [&](sqlite3* db) -> LONG {
    std::int64_t id = FindObject(db, dn);
    if (id < 0) return ERROR_WRITE_FAULT;
    if (id == 0) return ERROR_FILE_NOT_FOUND;
    for (const DirAttribute& a : attributes) {
      const std::string fold = DirFoldName(a.name);
      // An attribute keeps the spelling it was first given.
      std::string spelling = a.name;
      Stmt old(db, "SELECT attr FROM ds_values WHERE object = ?1 AND fold = ?2 LIMIT 1");
      if (old.Bind(1, id).Bind(2, fold).Step() == SQLITE_ROW) spelling = old.Text(0);
      Stmt clear(db, "DELETE FROM ds_values WHERE object = ?1 AND fold = ?2");
      if (!clear.Bind(1, id).Bind(2, fold).Run()) return ERROR_WRITE_FAULT;
      for (std::size_t seq = 0; seq < a.values.size(); ++seq) {
        Stmt insert(db, "INSERT INTO ds_values(object, attr, fold, seq, binary, data) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        insert.Bind(1, id).Bind(2, spelling).Bind(3, fold).Bind(4, static_cast<std::int64_t>(seq));
        insert.Bind(5, a.values[seq].binary ? 1 : 0).BindBlob(6, a.values[seq].bytes);
        if (!insert.Run()) return ERROR_WRITE_FAULT;
      }
    }
    return ERROR_SUCCESS;
  });
}

LONG DirListObjects(std::string_view container, std::vector<std::string>* dns) {
  if (!dns) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> result;
  const std::string prefix = DirFoldName(container) + "/";
  LONG rc = Database::Instance().Transaction(false, [&](sqlite3* db) -> LONG {
    // substr rather than LIKE, so names holding % or _ match only themselves.
    Stmt list(db, "SELECT dn FROM ds_objects WHERE substr(fold, 1, length(?1)) = ?1 ORDER BY fold");
    list.Bind(1, prefix);
    int step;
    while ((step = list.Step()) == SQLITE_ROW) result.push_back(list.Text(0));
    return step == SQLITE_DONE ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
  });
  if (rc == ERROR_SUCCESS) *dns = std::move(result);
  return rc;
}

}  // namespace zel::dapi
