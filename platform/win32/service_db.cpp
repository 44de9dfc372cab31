// SQLite connections of the service control manager and the event log.
#include "platform/win32/service_db.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/win32/registry_text.h"

#include "platform/win32/files.h"

namespace zel::win32 {

// Prepared SQLite statements and the per-process connections they run on, plus the computer's own
// name. A Stmt carries one flag from prepare through its chained Bind calls: after the first
// failure the rest are skipped and Step returns SQLITE_ERROR, so checking Step is enough.
// MachineDb opens its file in Connect, which must succeed before Exec or a Stmt uses the
// connection.
Stmt::Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt& Stmt::Bind(int i, std::int64_t v) {
  ok_ = ok_ && sqlite3_bind_int64(stmt_, i, v) == SQLITE_OK;
  return *this;
}
Stmt& Stmt::Bind(int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may be a temporary.
  ok_ = ok_ && sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
  return *this;
}
Stmt& Stmt::BindBlob(int i, const std::string& v) {
  ok_ = ok_ && sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
  return *this;
}
int Stmt::Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
std::int64_t Stmt::Int(int col) { return sqlite3_column_int64(stmt_, col); }
std::string Stmt::Text(int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
}
std::string Stmt::Blob(int col) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
}

std::string ThisComputerName() {
  const char* env = std::getenv("COMPUTERNAME");
  std::string name;
  if (env != nullptr && *env != '\0') {
    name = env;
  } else {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) name = host;
    // Keeps the host part only: "box.lan" becomes "box", and without a dot npos keeps the whole
    // name.
    name = name.substr(0, name.find('.'));
  }
  return text::UpperCp1252(name);
}

bool IsThisComputer(const char* server) {
  if (server == nullptr) return true;
  std::string name = server;
  while (!name.empty() && name.front() == '\\') name.erase(0, 1);
  return name.empty() || text::UpperCp1252(name) == ThisComputerName();
}

MachineDb::~MachineDb() {
  // A child made by fork leaves the parent's connection alone.
  if (db_ != nullptr && pid_ == getpid()) sqlite3_close(db_);
}

bool MachineDb::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool MachineDb::Connect() {
  std::string path = (MachineFolder() / file_).string();
  if (db_ != nullptr && pid_ == getpid() && path == path_) return true;
  if (db_ != nullptr && pid_ == getpid()) sqlite3_close(db_);
  // After a fork the pid differs, so the inherited handle is dropped without closing it; SQLite
  // connections must not be carried across a fork.
  db_ = nullptr;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it must still be closed.
    sqlite3_close(db);
    return false;
  }
  // Set before the journal and schema statements so that they too wait up to 30 s for another
  // process's lock.
  sqlite3_busy_timeout(db, 30000);
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, schema_, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  db_ = db;
  pid_ = getpid();
  path_ = path;
  return true;
}

}  // namespace zel::win32
