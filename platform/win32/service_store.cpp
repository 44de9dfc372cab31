// Service entries in $ZEL_MACHINE/services.db.
#include "platform/win32/service_store.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/db/database.h"
#include "platform/win32/files.h"
#include "platform/win32/registry.h"
#include "platform/win32/registry_text.h"

namespace zel::win32::services {
namespace {

// Keeps one database row per service and runs each read or change of it as one transaction through
// Commits. Rows are keyed by the folded name, and the socket and log paths are hashed from that
// same folded form, so a name typed in another letter case reaches the same row and files. A start
// goes through ClaimStart and then SetStartedPid, and SaveStatus may come in between. Removing a
// service takes RemoveEntry for the row and RemoveConfiguration for the registry keys.
// EncodeAnswer and DecodeAnswer must agree byte for byte.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS services(
  fold TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  display TEXT NOT NULL,
  start_type INTEGER NOT NULL,
  type INTEGER NOT NULL,
  state INTEGER NOT NULL,
  controls INTEGER NOT NULL DEFAULT 0,
  win32_exit INTEGER NOT NULL DEFAULT 0,
  specific_exit INTEGER NOT NULL DEFAULT 0,
  check_point INTEGER NOT NULL DEFAULT 0,
  wait_hint INTEGER NOT NULL DEFAULT 0,
  pid INTEGER NOT NULL DEFAULT 0,
  delete_pending INTEGER NOT NULL DEFAULT 0);
)sql";

using db::Connection;
using db::Stmt;

// The local static is built on the first call, and only once even when several threads arrive
// together.
db::Database& Db() {
  static db::Database database("services.db", kSchema);
  return database;
}

// Callers hold names in code page 1252 and the database holds UTF-8, so text passes through here
// on the way in and through Cp on the way out.
std::string Utf8(const std::string& cp1252) { return text::Utf16ToUtf8(text::Cp1252ToUtf16(cp1252)); }
std::string Cp(const std::string& utf8) { return text::Utf16ToCp1252(text::Utf8ToUtf16(utf8)); }

// Low byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00.
void Put32(unsigned char* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// The top byte is widened to DWORD before the shift, as a value of 0x80 or more would otherwise
// reach the sign bit of an int.
DWORD Get32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

// FNV-1a, so that a socket path stays short whatever the name.
std::string Hash(const std::string& s) {
  unsigned long long h = 1469598103934665603ULL;
  // The unsigned char keeps bytes above 0x7F from being sign-extended into the hash; the product
  // wraps modulo 2^64.
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  // 16 hex digits and the terminator; the format pads with zeros, so the length never varies.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", h);
  return out;
}

// Deletes depth first, since RegDeleteKeyW on Windows refuses a key that still has subkeys.
void DeleteTree(HKEY parent, const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  for (;;) {
    char16_t sub[256];
    DWORD length = 256;
    // Index 0 each time: once a child is deleted the next one moves into its place, and a rising
    // index would skip keys.
    if (RegEnumKeyExW(key, 0, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::u16string child(sub, length);
    DeleteTree(key, child);
    // A subkey that will not go would loop for ever.
    char16_t again[256];
    // The length is both input and output, so the second call needs a fresh 256 and not the length
    // of the first name.
    DWORD l2 = 256;
    if (RegEnumKeyExW(key, 0, again, &l2, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
        std::u16string(again, l2) == child)
      break;
  }
  // Our own handle is closed before the key it refers to is deleted.
  RegCloseKey(key);
  RegDeleteKeyW(parent, name.c_str());
}

}  // namespace

// Upper-cases in code page 1252 before converting, so "Spooler" and "SPOOLER" give one key. Every
// query on fold must bind this form.
std::string Fold(const std::string& name) { return Utf8(text::UpperCp1252(name)); }

bool LoadEntry(const std::string& name, Entry* entry, bool* found) {
  *found = false;
  bool ok = Db().Commits(db::Mode::Read, [&](Connection& db) {
    Stmt q(db,
           "SELECT name, display, start_type, type, state, controls, win32_exit, specific_exit, check_point, "
           "wait_hint, pid, delete_pending FROM services WHERE fold = ?1");
    q.Bind(1, Fold(name));
    int rc = q.Step();
    // A missing row is a successful read: ok stays true and found stays false, which sets it apart
    // from a failed query.
    if (rc == db::kDone) return true;
    if (rc != db::kRow) return false;
    *found = true;
    // The column numbers follow the order of the SELECT list; a column added in the middle shifts
    // all that come after it.
    entry->name = Cp(q.Text(0));
    entry->display = Cp(q.Text(1));
    entry->startType = static_cast<DWORD>(q.Int(2));
    entry->status.dwServiceType = static_cast<DWORD>(q.Int(3));
    entry->status.dwCurrentState = static_cast<DWORD>(q.Int(4));
    entry->status.dwControlsAccepted = static_cast<DWORD>(q.Int(5));
    entry->status.dwWin32ExitCode = static_cast<DWORD>(q.Int(6));
    entry->status.dwServiceSpecificExitCode = static_cast<DWORD>(q.Int(7));
    entry->status.dwCheckPoint = static_cast<DWORD>(q.Int(8));
    entry->status.dwWaitHint = static_cast<DWORD>(q.Int(9));
    entry->pid = q.Int(10);
    entry->deletePending = q.Int(11) != 0;
    return true;
  });
  // A database that cannot be read says nothing of whether the entry is
  // there: found, so the caller answers the database's failure.
  if (!ok) *found = true;
  return ok && *found;
}

// Only the names, start type and service type come from the entry. The state is written as
// SERVICE_STOPPED, and the other columns take the schema's defaults whatever the entry holds.
bool InsertEntry(const Entry& entry, bool* exists) {
  *exists = false;
  return Db().Commits(db::Mode::Write, [&](Connection& db) {
    Stmt find(db, "SELECT 1 FROM services WHERE fold = ?1");
    // The lookup shares the write transaction with the insert, so a duplicate is reported through
    // exists and not as a bare constraint failure.
    if (find.Bind(1, Fold(entry.name)).Step() == db::kRow) {
      *exists = true;
      return false;
    }
    Stmt insert(db,
                "INSERT INTO services(fold, name, display, start_type, type, state) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    return insert.Bind(1, Fold(entry.name))
        .Bind(2, Utf8(entry.name))
        .Bind(3, Utf8(entry.display))
        .Bind(4, entry.startType)
        .Bind(5, entry.status.dwServiceType)
        .Bind(6, SERVICE_STOPPED)
        .Run();
  });
}

// Overwrites the seven status fields and the pid together; the display name, start type and delete
// mark stay as they are.
bool SaveStatus(const std::string& name, const SERVICE_STATUS& s, long long pid) {
  return Db().Commits(db::Mode::Write, [&](Connection& db) {
    Stmt update(db,
                "UPDATE services SET type = ?2, state = ?3, controls = ?4, win32_exit = ?5, specific_exit = ?6, "
                "check_point = ?7, wait_hint = ?8, pid = ?9 WHERE fold = ?1");
    return update.Bind(1, Fold(name))
        .Bind(2, s.dwServiceType)
        .Bind(3, s.dwCurrentState)
        .Bind(4, s.dwControlsAccepted)
        .Bind(5, s.dwWin32ExitCode)
        .Bind(6, s.dwServiceSpecificExitCode)
        .Bind(7, s.dwCheckPoint)
        .Bind(8, s.dwWaitHint)
        .Bind(9, pid)
        .Run();
  });
}

bool ClaimStart(const std::string& name, bool* started) {
  *started = false;
  return Db().Commits(db::Mode::Write, [&](Connection& db) {
    // The test for SERVICE_STOPPED sits in the UPDATE itself, so of two starts one changes a row
    // and the other changes none. Exit codes and progress left from the last run are cleared in
    // the same step.
    Stmt claim(db,
               "UPDATE services SET state = ?2, controls = 0, win32_exit = 0, specific_exit = 0, check_point = 0, "
               "wait_hint = 0, pid = ?3 WHERE fold = ?1 AND state = ?4");
    if (!claim.Bind(1, Fold(name)).Bind(2, SERVICE_START_PENDING).Bind(3, kStarting).Bind(4, SERVICE_STOPPED).Run())
      return false;
    *started = db.Changes() == 1;
    // Losing the claim is not a failure, so callers must look at started as well as the result.
    return true;
  });
}

bool SetStartedPid(const std::string& name, long long pid) {
  return Db().Commits(db::Mode::Write, [&](Connection& db) {
    // Matches only while the pid is still kStarting (-1). If SaveStatus has already stored a real
    // pid, no row matches and that pid stays.
    Stmt update(db, "UPDATE services SET pid = ?2 WHERE fold = ?1 AND pid = ?3");
    return update.Bind(1, Fold(name)).Bind(2, pid).Bind(3, kStarting).Run();
  });
}

bool RemoveEntry(const std::string& name) {
  return Db().Commits(db::Mode::Write, [&](Connection& db) {
    Stmt del(db, "DELETE FROM services WHERE fold = ?1");
    return del.Bind(1, Fold(name)).Run();
  });
}

// Sets a mark only; the row remains, and LoadEntry reports it as deletePending until RemoveEntry
// is called.
bool MarkForDelete(const std::string& name) {
  return Db().Commits(db::Mode::Write, [&](Connection& db) {
    Stmt mark(db, "UPDATE services SET delete_pending = 1 WHERE fold = ?1");
    return mark.Bind(1, Fold(name)).Run();
  });
}

void RemoveConfiguration(const std::string& name) {
  HKEY services = nullptr;
  // Without the Services key there is nothing to delete, and the caller is not told.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", 0, KEY_ALL_ACCESS, &services) !=
      ERROR_SUCCESS)
    return;
  DeleteTree(services, text::Cp1252ToUtf16(name));
  RegCloseKey(services);
}

bool IsProcessAlive(long long pid) {
  // For kill, 0 and negative numbers mean process groups or every process, and kStarting is -1, so
  // they must not get through.
  if (pid <= 0) return false;
  // Signal 0 only tests for existence. Other errors, such as EPERM for another user's process,
  // still mean that the process exists.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The command name stands in parentheses and may itself contain ')' or spaces, so the last one
  // is sought: in "42 (a) b) Z 1" the state is the Z two characters after it.
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || (line[close + 2] != 'Z' && line[close + 2] != 'X');
}

// The file name is always 21 characters, 16 of hash and 5 of suffix, which matters because a Unix
// socket address holds only a short path.
std::string ControlSocketPath(const std::string& name) {
  return (MachineSubfolder("services") / (Hash(Fold(name)) + ".sock")).string();
}

std::string LogPath(const std::string& name) {
  return (MachineSubfolder("services") / (Hash(Fold(name)) + ".log")).string();
}

// The error comes first, then the seven status fields at offsets 4 to 28: eight values of 4 bytes
// fill the 32 of kAnswerSize.
void EncodeAnswer(DWORD error, const SERVICE_STATUS& s, unsigned char out[kAnswerSize]) {
  Put32(out, error);
  Put32(out + 4, s.dwServiceType);
  Put32(out + 8, s.dwCurrentState);
  Put32(out + 12, s.dwControlsAccepted);
  Put32(out + 16, s.dwWin32ExitCode);
  Put32(out + 20, s.dwServiceSpecificExitCode);
  Put32(out + 24, s.dwCheckPoint);
  Put32(out + 28, s.dwWaitHint);
}

// Reads the offsets EncodeAnswer writes; a change to one needs the same change in the other. The
// caller must have all 32 bytes in hand.
void DecodeAnswer(const unsigned char in[kAnswerSize], DWORD* error, SERVICE_STATUS* s) {
  *error = Get32(in);
  s->dwServiceType = Get32(in + 4);
  s->dwCurrentState = Get32(in + 8);
  s->dwControlsAccepted = Get32(in + 12);
  s->dwWin32ExitCode = Get32(in + 16);
  s->dwServiceSpecificExitCode = Get32(in + 20);
  s->dwCheckPoint = Get32(in + 24);
  s->dwWaitHint = Get32(in + 28);
}

}  // namespace zel::win32::services
