// SQLite connections of the platform's stores (database.h).
#include "platform/db/database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/win32/files.h"

namespace zel::db {

// Runs transaction bodies over a SQLite connection that is opened when first needed. Run takes the
// lock, has Connect reuse or open the connection, and hands it to the body, whose statements pass
// their result codes to Connection::Check. The first failure stays recorded until Run clears it
// for the next transaction, so a body that ignores a failed statement still cannot commit. Report
// turns failures into one line on standard error.
static_assert(kRow == SQLITE_ROW && kDone == SQLITE_DONE);

namespace {
// Atomic because each Database has its own mutex, so two of them may report at the same time.
// Nothing sets it back to false.
std::atomic<bool> g_anyFailed{false};
}  // namespace

bool AnyDatabaseFailed() { return g_anyFailed.load(); }

// The low byte is the primary code: an extended code such as 1555 (primary key taken) masks to 19,
// SQLITE_CONSTRAINT. Only the first failure's text is kept, copied at once because the next SQLite
// call may overwrite it.
bool Connection::Check(int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE || (rc & 0xFF) == SQLITE_CONSTRAINT) return true;
  if (!failed_) {
    failed_ = true;
    const char* said = handle_ != nullptr ? sqlite3_errmsg(handle_) : nullptr;
    failure_ = said != nullptr && *said != '\0' ? said : sqlite3_errstr(rc);
  }
  return false;
}

bool Connection::Exec(const char* sql) { return Check(sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr)); }
std::int64_t Connection::LastInsertId() const { return sqlite3_last_insert_rowid(handle_); }
int Connection::Changes() const { return sqlite3_changes(handle_); }

Stmt::Stmt(Connection& connection, const char* sql) : connection_(connection) {
  ok_ = connection_.Check(sqlite3_prepare_v2(connection_.handle(), sql, -1, &stmt_, nullptr));
}
Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt& Stmt::Bind(int i, std::int64_t v) {
  // After a failed prepare or bind the later binds are skipped, so calls can be chained unchecked
  // and Step gives the error.
  ok_ = ok_ && connection_.Check(sqlite3_bind_int64(stmt_, i, v));
  return *this;
}
Stmt& Stmt::Bind(int i, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before Step. A null pointer
  // would bind NULL, hence "" for an empty view.
  ok_ = ok_ && connection_.Check(sqlite3_bind_text(stmt_, i, text.empty() ? "" : text.data(),
                                                   static_cast<int>(text.size()), SQLITE_TRANSIENT));
  return *this;
}
Stmt& Stmt::BindBlob(int i, std::string_view bytes) {
  ok_ = ok_ && connection_.Check(sqlite3_bind_blob(stmt_, i, bytes.empty() ? "" : bytes.data(),
                                                   static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  return *this;
}
int Stmt::Step() {
  if (!ok_) return SQLITE_ERROR;
  int rc = sqlite3_step(stmt_);
  // A constraint refusal passes Check but is still returned, so Run() is false while the
  // connection is not failed.
  connection_.Check(rc);
  return rc;
}
bool Stmt::Run() { return Step() == SQLITE_DONE; }
bool Stmt::Row() { return Step() == SQLITE_ROW; }
std::int64_t Stmt::Int(int col) { return sqlite3_column_int64(stmt_, col); }
std::string Stmt::Text(int col) {
  // The length is asked after the text, which may be converted first. It keeps embedded NULs; NULL
  // reads as an empty string.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}
std::string Stmt::Blob(int col) {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
}

Database::~Database() {
  // A child made by fork leaves the parent's connection alone.
  if (connection_ && pid_ == getpid()) sqlite3_close(connection_->handle());
}

std::string Database::Path() const { return (win32::MachineFolder() / file_).string(); }

bool Database::Connect() {
  std::string path = Path();
  if (connection_ && pid_ == getpid() && path == connection_->path()) return true;
  if (connection_ && pid_ == getpid()) sqlite3_close(connection_->handle());
  connection_.reset();
  sqlite3* handle = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Wrapped before rc is looked at, since a failed open usually still yields a handle that holds
  // the error text and must be closed.
  auto connection = std::make_unique<Connection>(handle, path);
  if (connection->Check(rc)) {
    sqlite3_busy_timeout(handle, busyTimeoutMs_);
    // The schema and the seed go in whole or not at all.
    if (connection->Exec("PRAGMA journal_mode=WAL") && connection->Exec("BEGIN IMMEDIATE")) {
      // Schema and seed run for each newly opened connection, also on a file that already has
      // rows, so both must tolerate existing data.
      bool ok = connection->Exec(schema_) && (seed_ == nullptr || seed_(*connection)) && !connection->failed();
      if (ok && connection->Exec("COMMIT")) {
        // Kept only after the commit; after a failure connection_ stays empty and the next call
        // tries to open again.
        connection_ = std::move(connection);
        pid_ = getpid();
        return true;
      }
      sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  Report(connection->failed() ? connection->failure() : "the database cannot be prepared");
  sqlite3_close(handle);
  return false;
}

void Database::Report(const std::string& failure) {
  g_anyFailed = true;
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "%s: cannot use the database %s: %s\n", program_invocation_short_name, Path().c_str(),
               failure.c_str());
  std::fflush(stderr);
}

// The mutex is held while the body runs and is not recursive, so a body must not start another
// transaction on the same Database.
Outcome Database::Run(Mode mode, bool (*call)(void*, Connection&), void* body) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Connect()) return Outcome::Failed;
  Connection& c = *connection_;
  c.Clear();
  Outcome outcome = Outcome::Failed;
  if (c.Exec(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN")) {
    bool commit = call(body, c);
    if (c.failed())
      outcome = Outcome::Failed;
    else if (!commit)
      outcome = Outcome::Declined;
    else
      outcome = c.Exec("COMMIT") ? Outcome::Committed : Outcome::Failed;
    // Bypasses Check so that the rollback cannot record a failure of its own. It also ends a
    // transaction whose COMMIT failed.
    if (outcome != Outcome::Committed) sqlite3_exec(c.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  if (outcome == Outcome::Failed)
    Report(c.failure());
  else
    reported_ = false;
  return outcome;
}

}  // namespace zel::db
