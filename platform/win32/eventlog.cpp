// Event sources and readers over $ZEL_MACHINE/eventlog.db.
#include "platform/win32/eventlog.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/win32/computer_name.h"
#include "platform/win32/handle.h"
#include "platform/win32/registry.h"
#include "platform/win32/registry_text.h"
#include "platform/win32/time.h"

namespace zel::win32 {
namespace {

// Stores events in a SQL table and returns them as packed event log records. The A and W calls
// bring their text to UTF-16 and share the same inner functions; for reading, the wide flag
// changes only how text is encoded in the output. Report inserts a row under the log chosen when
// the source was registered. Read fetches rows one by one, lays each out and copies it while it
// fits, keeping its position in the reader's handle. All logs share one record sequence, so the
// numbers within a log can have gaps.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS events(
  record INTEGER PRIMARY KEY AUTOINCREMENT,
  log TEXT NOT NULL,
  source TEXT NOT NULL,
  computer TEXT NOT NULL,
  type INTEGER NOT NULL,
  category INTEGER NOT NULL,
  event_id INTEGER NOT NULL,
  strings BLOB NOT NULL,
  data BLOB NOT NULL,
  generated INTEGER NOT NULL);
)sql";

using db::Connection;
using db::Stmt;

// Constructed on first use; C++ initialises it once even when several threads arrive together.
db::Database& Db() {
  static db::Database database("eventlog.db", kSchema);
  return database;
}

// LogOfSource searches in this order, so a source listed under two logs belongs to the earlier
// one.
constexpr const char* kLogs[] = {"Application", "System", "Security"};

class EventSource final : public KernelObject {
 public:
  std::string log;     // UTF-8
  std::string source;  // UTF-8
};

class EventLogReader final : public KernelObject {
 public:
  // Holds the spelling from kLogs, since the queries compare the log column with it exactly.
  std::string log;
  std::int64_t next = 0;  // the record a sequential read starts at; 0 = from the end in its direction
  // While false, next carries no position and the read starts at the end its direction calls for.
  bool started = false;
};

std::string Utf8(const std::u16string& s) { return text::Utf16ToUtf8(s); }

// The log whose registry key lists the source; Application otherwise.
std::string LogOfSource(const std::u16string& source) {
  for (const char* log : kLogs) {
    std::u16string path = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\" + text::Utf8ToUtf16(log) + u"\\" + source;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      return log;
    }
  }
  return "Application";
}

HANDLE Register(const char* server, const std::u16string* source) {
  // A null or empty server name counts as local. Names of other machines are refused, as there is
  // no remote access here.
  if (!IsThisComputer(server)) {
    SetLastError(ERROR_BAD_NETPATH);
    return nullptr;
  }
  if (source == nullptr || source->empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* handle = new EventSource;
  // Settled once for the life of the handle; registry changes made later do not move its events to
  // another log.
  handle->log = LogOfSource(*source);
  handle->source = Utf8(*source);
  return ToHandle(handle);
}

DWORD SecondsSince1970() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // FILETIME counts 100 ns ticks from 1601 in two 32-bit halves. Widening the high half before the
  // shift keeps its bits.
  ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr ULONGLONG k1970 = 116444736000000000ULL;
  // k1970 is the tick count at the start of 1970, so k1970 + 25000000 gives 2 seconds. A clock set
  // before 1970 gives 0, where the unsigned subtraction would wrap.
  return ticks < k1970 ? 0 : static_cast<DWORD>((ticks - k1970) / 10000000ULL);
}

BOOL Report(HANDLE handle, WORD type, WORD category, DWORD eventId, PSID user,
            const std::vector<std::u16string>& strings, DWORD dataSize, LPVOID data) {
  auto* source = FromHandle<EventSource>(handle);
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A user SID cannot be stored, so the call is refused instead of dropping it silently.
  if (user != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (dataSize != 0 && data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The strings are kept as the W reader returns them: UTF-16LE, each with its NUL.
  std::string packed;
  // "Hi" is packed as 48 00 69 00 00 00. The terminators are the only separators, and
  // UnpackStrings depends on them.
  for (const auto& s : strings) {
    for (char16_t c : s) {
      packed.push_back(static_cast<char>(c & 0xFF));
      packed.push_back(static_cast<char>(c >> 8));
    }
    packed.append(2, '\0');
  }
  // With null data the count is forced to 0, so nothing is read through the pointer.
  std::string bytes(static_cast<const char*>(data), data ? dataSize : 0);
  std::string computer = ThisComputerName();
  bool ok = Db().Commits(db::Mode::Write, [&](Connection& db) {
    Stmt insert(db,
                "INSERT INTO events(log, source, computer, type, category, event_id, strings, data, generated) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    return insert.Bind(1, source->log)
        .Bind(2, source->source)
        .Bind(3, computer)
        .Bind(4, type)
        .Bind(5, category)
        .Bind(6, static_cast<std::int64_t>(eventId))
        .BindBlob(7, packed)
        .BindBlob(8, bytes)
        .Bind(9, static_cast<std::int64_t>(SecondsSince1970()))
        .Run();
  });
  if (!ok) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

// One row in memory, its text back in UTF-16, ready for Layout to encode for either kind of
// caller.
struct StoredEvent {
  std::int64_t record = 0;
  std::u16string source, computer;
  WORD type = 0, category = 0;
  DWORD eventId = 0, generated = 0;
  std::vector<std::u16string> strings;
  std::string data;
};

// Undoes the packing in Report. A string is added when its NUL is met, so empty strings survive:
// 00 00 gives one empty string, and an empty blob gives none.
std::vector<std::u16string> UnpackStrings(const std::string& packed) {
  std::vector<std::u16string> out;
  std::u16string current;
  for (std::size_t i = 0; i + 1 < packed.size(); i += 2) {
    char16_t c =
        static_cast<char16_t>(static_cast<unsigned char>(packed[i]) | (static_cast<unsigned char>(packed[i + 1]) << 8));
    if (c == 0) {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return out;
}

// Overwrites four existing bytes, low byte first: 0x01020304 becomes 04 03 02 01. The string must
// already reach at + 4.
void Put32(std::string& out, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& out, std::size_t at, WORD v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
// The terminator is as wide as the text: two zero bytes for UTF-16, one for code page 1252.
void AppendText(std::string& out, const std::u16string& s, bool wide) {
  if (wide) {
    for (char16_t c : s) {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    out.append(2, '\0');
  } else {
    out += text::Utf16ToCp1252(s);
    out.push_back('\0');
  }
}

// One record in the layout of eventlog.h.
std::string Layout(const StoredEvent& e, bool wide) {
  // The header is reserved as zeros and filled in last, because its offsets and length are known
  // only once the variable parts have been appended.
  std::string out(EVENTLOGRECORD_HEADER_SIZE, '\0');
  AppendText(out, e.source, wide);
  AppendText(out, e.computer, wide);
  while (out.size() % 4 != 0) out.push_back('\0');
  // No SID is stored: its length at 40 is 0, and its offset is simply where the strings begin.
  DWORD sidOffset = static_cast<DWORD>(out.size());
  DWORD stringOffset = static_cast<DWORD>(out.size());
  for (const auto& s : e.strings) AppendText(out, s, wide);
  DWORD dataOffset = static_cast<DWORD>(out.size());
  out += e.data;
  while (out.size() % 4 != 0) out.push_back('\0');
  out.append(4, '\0');
  // Taken after the padding and the four trailing bytes, so it covers the whole record and is a
  // multiple of 4. A caller adds it to reach the next record in its buffer.
  DWORD length = static_cast<DWORD>(out.size());
  Put32(out, 0, length);
  Put32(out, 4, EVENTLOG_RECORD_SIGNATURE);
  Put32(out, 8, static_cast<DWORD>(e.record));
  Put32(out, 12, e.generated);
  // Time generated and time written are the same, as one time is stored per event.
  Put32(out, 16, e.generated);
  Put32(out, 20, e.eventId);
  Put16(out, 24, e.type);
  Put16(out, 26, static_cast<WORD>(e.strings.size()));
  Put16(out, 28, e.category);
  Put16(out, 30, 0);
  Put32(out, 32, 0);
  Put32(out, 36, stringOffset);
  Put32(out, 40, 0);
  Put32(out, 44, sidOffset);
  Put32(out, 48, static_cast<DWORD>(e.data.size()));
  Put32(out, 52, dataOffset);
  // The length is repeated in the last four bytes, so a buffer of records can also be walked from
  // its end.
  Put32(out, length - 4, length);
  return out;
}

// Finds the nearest record at or beyond from in the reading direction, passing over numbers that
// belong to other logs. With records 3 and 7 in this log, from 4 finds 7 forwards and 3 backwards.
// False means the database failed; running out of records is true with *found false.
bool Fetch(const std::string& log, std::int64_t from, bool forwards, StoredEvent* e, bool* found) {
  *found = false;
  return Db().Commits(db::Mode::Read, [&](Connection& db) {
    Stmt q(db, forwards ? "SELECT record, source, computer, type, category, event_id, strings, data, generated "
                          "FROM events WHERE log = ?1 AND record >= ?2 ORDER BY record ASC LIMIT 1"
                        : "SELECT record, source, computer, type, category, event_id, strings, data, generated "
                          "FROM events WHERE log = ?1 AND record <= ?2 ORDER BY record DESC LIMIT 1");
    q.Bind(1, log).Bind(2, from);
    int rc = q.Step();
    if (rc == db::kRow) {
      *found = true;
      e->record = q.Int(0);
      e->source = text::Utf8ToUtf16(q.Text(1));
      e->computer = text::Utf8ToUtf16(q.Text(2));
      e->type = static_cast<WORD>(q.Int(3));
      e->category = static_cast<WORD>(q.Int(4));
      e->eventId = static_cast<DWORD>(q.Int(5));
      e->strings = UnpackStrings(q.Blob(6));
      e->data = q.Blob(7);
      e->generated = static_cast<DWORD>(q.Int(8));
      return true;
    }
    return rc == db::kDone;
  });
}

BOOL Read(HANDLE handle, DWORD flags, DWORD recordOffset, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead,
          DWORD* minNeeded, bool wide) {
  auto* reader = FromHandle<EventLogReader>(handle);
  if (reader == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool sequential = (flags & EVENTLOG_SEQUENTIAL_READ) != 0;
  bool seek = (flags & EVENTLOG_SEEK_READ) != 0;
  bool forwards = (flags & EVENTLOG_FORWARDS_READ) != 0;
  bool backwards = (flags & EVENTLOG_BACKWARDS_READ) != 0;
  // Just one of sequential and seek, and just one of the two directions, must be set; each
  // equality catches both and neither.
  if (sequential == seek || forwards == backwards || bytesRead == nullptr || minNeeded == nullptr ||
      (buffer == nullptr && bytesToRead != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *bytesRead = 0;
  *minNeeded = 0;
  std::int64_t position;
  if (seek) {
    // The offset is inclusive, and a number this log lacks leads to the next one in the reading
    // direction.
    position = recordOffset;
  } else if (reader->started) {
    position = reader->next;
  } else {
    // Either value lies beyond the stored records: AUTOINCREMENT numbers start at 1, and INT64_MAX
    // is the highest possible.
    position = forwards ? 0 : INT64_MAX;
  }
  auto* out = static_cast<BYTE*>(buffer);
  DWORD used = 0;
  for (;;) {
    StoredEvent e;
    bool found = false;
    if (!Fetch(reader->log, position, forwards, &e, &found)) {
      SetLastError(ERROR_READ_FAULT);
      return FALSE;
    }
    if (!found) break;
    std::string bytes = Layout(e, wide);
    // Only whole records are returned. With room for 100 bytes and records of 80 and 60, this call
    // returns the first, and the second is fetched again by the next call. *minNeeded is set only
    // when not even the first record fits, and the position then stays where it was.
    if (used + bytes.size() > bytesToRead) {
      if (used == 0) {
        *minNeeded = static_cast<DWORD>(bytes.size());
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      break;
    }
    std::memcpy(out + used, bytes.data(), bytes.size());
    used += static_cast<DWORD>(bytes.size());
    position = forwards ? e.record + 1 : e.record - 1;
    // Seek reads move the position as well, so a sequential read after a seek carries on behind
    // the last record copied.
    reader->started = true;
    reader->next = position;
    if (position < 0) break;
  }
  // A first record that is too large has already returned above, so an empty result here means
  // there was none left in this direction.
  if (used == 0) {
    SetLastError(ERROR_HANDLE_EOF);
    return FALSE;
  }
  *bytesRead = used;
  return TRUE;
}

HANDLE OpenLog(const char* server, const std::u16string* log) {
  if (!IsThisComputer(server)) {
    SetLastError(ERROR_BAD_NETPATH);
    return nullptr;
  }
  if (log == nullptr || log->empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* reader = new EventLogReader;
  // A name that is no log of the machine opens Application, as the platform does.
  reader->log = "Application";
  // Both sides are folded, so "system" opens System, and the name kept is the one from kLogs.
  std::u16string folded = text::FoldUpper(*log);
  for (const char* name : kLogs)
    if (text::FoldUpper(text::Utf8ToUtf16(name)) == folded) reader->log = name;
  return ToHandle(reader);
}

BOOL CountRecords(HANDLE handle, DWORD* value, bool oldest) {
  auto* reader = FromHandle<EventLogReader>(handle);
  if (reader == nullptr || value == nullptr) {
    SetLastError(reader == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::int64_t n = 0;
  bool ok = Db().Commits(db::Mode::Read, [&](Connection& db) {
    Stmt q(db, oldest ? "SELECT COALESCE(MIN(record), 0) FROM events WHERE log = ?1"
                      : "SELECT COUNT(*) FROM events WHERE log = ?1");
    // Both aggregates give one row even for an empty log, so anything but a row is a failure.
    // COALESCE turns the missing minimum of an empty log into 0.
    if (q.Bind(1, reader->log).Step() != db::kRow) return false;
    n = q.Int(0);
    return true;
  });
  if (!ok) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  *value = static_cast<DWORD>(n);
  return TRUE;
}

// Callers pass a null server on as null themselves; the empty string here only avoids converting a
// null pointer.
std::string ServerA(LPCWSTR server) { return server ? text::Utf16ToCp1252(server) : std::string(); }

}  // namespace
}  // namespace zel::win32

using namespace zel::win32;

HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source) {
  std::u16string name = source ? text::Cp1252ToUtf16(source) : std::u16string();
  // Null is passed on as null, so that Register can refuse it along with an empty name.
  return Register(server, source ? &name : nullptr);
}
HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source) {
  std::string s = ServerA(server);
  std::u16string name = source ? std::u16string(source) : std::u16string();
  return Register(server ? s.c_str() : nullptr, source ? &name : nullptr);
}

BOOL DeregisterEventSource(HANDLE source) {
  // Only a handle that FromHandle accepts as an EventSource is closed here; CloseEventLog checks
  // for its own type in the same way.
  if (FromHandle<EventSource>(source) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(source);
}

BOOL ReportEventA(HANDLE source, WORD type, WORD category, DWORD eventId, PSID user, WORD numStrings, DWORD dataSize,
                  LPCSTR* strings, LPVOID data) {
  std::vector<std::u16string> texts;
  for (WORD i = 0; i < numStrings; ++i) {
    // One null string refuses the whole event before anything is stored. With numStrings 0 the
    // array itself may be null.
    if (strings == nullptr || strings[i] == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    texts.push_back(text::Cp1252ToUtf16(strings[i]));
  }
  return Report(source, type, category, eventId, user, texts, dataSize, data);
}

BOOL ReportEventW(HANDLE source, WORD type, WORD category, DWORD eventId, PSID user, WORD numStrings, DWORD dataSize,
                  LPCWSTR* strings, LPVOID data) {
  std::vector<std::u16string> texts;
  for (WORD i = 0; i < numStrings; ++i) {
    if (strings == nullptr || strings[i] == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    texts.emplace_back(strings[i]);
  }
  return Report(source, type, category, eventId, user, texts, dataSize, data);
}

HANDLE OpenEventLogA(LPCSTR server, LPCSTR log) {
  std::u16string name = log ? text::Cp1252ToUtf16(log) : std::u16string();
  return OpenLog(server, log ? &name : nullptr);
}
HANDLE OpenEventLogW(LPCWSTR server, LPCWSTR log) {
  std::string s = ServerA(server);
  std::u16string name = log ? std::u16string(log) : std::u16string();
  return OpenLog(server ? s.c_str() : nullptr, log ? &name : nullptr);
}

BOOL CloseEventLog(HANDLE log) {
  if (FromHandle<EventLogReader>(log) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(log);
}

BOOL ReadEventLogA(HANDLE log, DWORD flags, DWORD recordOffset, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead,
                   DWORD* minNeeded) {
  // The position is in the handle and the stored text is UTF-16, so A and W reads may be mixed on
  // one reader.
  return Read(log, flags, recordOffset, buffer, bytesToRead, bytesRead, minNeeded, false);
}
BOOL ReadEventLogW(HANDLE log, DWORD flags, DWORD recordOffset, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead,
                   DWORD* minNeeded) {
  return Read(log, flags, recordOffset, buffer, bytesToRead, bytesRead, minNeeded, true);
}

// Both queries look at the database at the time of the call and leave the reader's position alone.
BOOL GetNumberOfEventLogRecords(HANDLE log, DWORD* count) { return CountRecords(log, count, false); }
BOOL GetOldestEventLogRecord(HANDLE log, DWORD* oldest) { return CountRecords(log, oldest, true); }
