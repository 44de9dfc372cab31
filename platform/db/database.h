// The platform's databases: one SQLite file per store in the machine folder
// (registry.db, directory.db, store.db, services.db, eventlog.db).
//
//   Database               one file: the process's connection to it, opened
//                          on first use (WAL, busy timeout, schema and seed in
//                          one transaction), opened again after fork and when
//                          the machine folder changes
//   Database::Transaction  runs a body in one transaction under the process
//                          lock: Committed, Declined (the body said no, all
//                          rolled back) or Failed (the database failed)
//   Connection             what a body works on; records a failure
//   Stmt                   a prepared statement with binds and columns
//
// Any SQLite result other than a row, done or a constraint refusal counts as
// the database failing, wherever it happens: the transaction rolls back and
// answers Failed, so a damaged or unreadable file is never taken for missing
// data. The first failure of a file (and the first after it worked again)
// is told on standard error as one line naming the file and what SQLite
// said; the stores turn Failed into their own "database failed" codes, and
// AnyDatabaseFailed tells a program that went on with defaults.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace zel::db {

constexpr int kBusyTimeoutMs = 30000;
// What Stmt::Step answers for a row and for the end (SQLite's own values).
constexpr int kRow = 100;
constexpr int kDone = 101;

class Connection {
 public:
  Connection(sqlite3* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  sqlite3* handle() const { return handle_; }
  const std::string& path() const { return path_; }
  // Runs SQL without results; false (and recorded) when it fails.
  bool Exec(const char* sql);
  std::int64_t LastInsertId() const;
  int Changes() const;
  // Records that SQLite answered rc; true unless rc is a failure.
  bool Check(int rc);
  bool failed() const { return failed_; }
  const std::string& failure() const { return failure_; }
  void Clear() {
    failed_ = false;
    failure_.clear();
  }

 private:
  sqlite3* handle_;
  std::string path_;
  bool failed_ = false;
  std::string failure_;
};

class Stmt {
 public:
  Stmt(Connection& connection, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, std::int64_t v);
  Stmt& Bind(int i, std::string_view text);
  // A zero-length blob still binds as a blob, not as NULL.
  Stmt& BindBlob(int i, std::string_view bytes);
  // SQLITE_ROW, SQLITE_DONE, or an error (also for a failed prepare or bind).
  int Step();
  bool Run();  // stepped to its end
  bool Row();  // gave a row
  std::int64_t Int(int col);
  std::string Text(int col);
  std::string Blob(int col);

 private:
  Connection& connection_;
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// Whether any database of this process has failed since it started: a
// tool that went on over a failed database ends with a failure.
bool AnyDatabaseFailed();

enum class Mode { Read, Write };
enum class Outcome { Committed, Declined, Failed };

class Database {
 public:
  // Runs once in the transaction that creates the schema; false fails it.
  using Seed = bool (*)(Connection&);

  // file: the name in the machine folder; schema: CREATE ... IF NOT EXISTS
  // (and INSERT OR IGNORE) statements run on every new connection.
  Database(const char* file, const char* schema, int busyTimeoutMs = kBusyTimeoutMs, Seed seed = nullptr)
      : file_(file), schema_(schema), busyTimeoutMs_(busyTimeoutMs), seed_(seed) {}
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // body(Connection&) returns true to commit.
  template <typename Body>
  Outcome Transaction(Mode mode, Body&& body) {
    return Run(
        mode, [](void* b, Connection& c) { return (*static_cast<Body*>(b))(c); }, &body);
  }

  // Whether the body's work was committed: false when it said no or the
  // database failed.
  template <typename Body>
  bool Commits(Mode mode, Body&& body) {
    return Transaction(mode, std::forward<Body>(body)) == Outcome::Committed;
  }

  // The same for a body that answers a code (a Win32 code, an HRESULT): it
  // commits when committed(code) holds; the database failing answers
  // failure whatever the body said.
  template <typename Code, typename Committed, typename Body>
  Code Transaction(Mode mode, Code failure, Committed committed, Body&& body) {
    Code code = failure;
    Outcome outcome = Transaction(mode, [&](Connection& c) {
      code = body(c);
      return committed(code);
    });
    return outcome == Outcome::Failed ? failure : code;
  }

  // The file as the current machine folder places it.
  std::string Path() const;

 private:
  Outcome Run(Mode mode, bool (*call)(void*, Connection&), void* body);
  bool Connect();
  void Report(const std::string& failure);

  const char* file_;
  const char* schema_;
  int busyTimeoutMs_;
  Seed seed_;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  pid_t pid_ = 0;
  bool reported_ = false;
};

}  // namespace zel::db
