// One SQLite database of the machine folder, for the service control
// manager (services.db) and the event log (eventlog.db).
//
//   MachineDb::Transaction   runs a body in one transaction under the
//                            process lock; a false result rolls back
//   Stmt                     a prepared statement with binds and columns
//   IsThisComputer           the server-name check of the A and W calls
//
// Each process opens its own connection (WAL, busy timeout), reopened after
// fork and when the machine folder changes, so that every process sees each
// change whole and a process that dies loses nothing it was told was stored.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace zel::win32 {

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, std::int64_t v);
  Stmt& Bind(int i, const std::string& v);
  Stmt& BindBlob(int i, const std::string& v);
  // SQLITE_ROW, SQLITE_DONE, or an error.
  int Step();
  bool Run() { return Step() == SQLITE_DONE; }
  std::int64_t Int(int col);
  std::string Text(int col);
  std::string Blob(int col);

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// This computer's name, upper case: COMPUTERNAME, else the host name's
// first label. True when server is null, empty, or names this computer
// (with or without leading backslashes).
std::string ThisComputerName();
bool IsThisComputer(const char* server);

class MachineDb {
 public:
  // file: the database's name in the machine folder; schema: run once per
  // connection (CREATE ... IF NOT EXISTS).
  MachineDb(const char* file, const char* schema) : file_(file), schema_(schema) {}
  ~MachineDb();
  MachineDb(const MachineDb&) = delete;
  MachineDb& operator=(const MachineDb&) = delete;

  template <typename Body>
  bool Transaction(bool write, Body&& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Connect()) return false;
    if (!Exec(write ? "BEGIN IMMEDIATE" : "BEGIN")) return false;
    bool ok = body(db_);
    if (ok && !Exec("COMMIT")) ok = false;
    if (!ok) Exec("ROLLBACK");
    return ok;
  }

 private:
  bool Connect();
  bool Exec(const char* sql);

  const char* file_;
  const char* schema_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  pid_t pid_ = 0;
  std::string path_;
};

}  // namespace zel::win32
