// Damaged database files for tests: a file cut short and a file of bytes
// that were never a database, made from a database left by a program that
// may not have closed it (its write-ahead log is folded in first).
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zel::db::testing {

enum class Damage { Truncated, Garbage };

inline const char* DamageName(Damage damage) { return damage == Damage::Truncated ? "truncated" : "garbage"; }

// Folds the log into the file and removes the log and its index.
inline bool Settle(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  std::error_code ec;
  std::filesystem::remove(file.string() + "-wal", ec);
  std::filesystem::remove(file.string() + "-shm", ec);
  return ok;
}

// Truncated: the first page and a little of the next stay. Garbage: the
// same size in a repeated text.
inline bool DamageFile(const std::filesystem::path& file, Damage damage) {
  if (!std::filesystem::exists(file) || !Settle(file)) return false;
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size < 8192) return false;
  if (damage == Damage::Truncated) {
    std::filesystem::resize_file(file, 4096 + 100, ec);
    return !ec;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (std::uintmax_t i = 0; i < size; i += 16) out << "no database here";
  return static_cast<bool>(out);
}

}  // namespace zel::db::testing
