// Registry keys and values in SQLite.
#include "platform/win32/registry_store.h"

#include <algorithm>
#include <optional>

#include "platform/db/database.h"
#include "platform/win32/errors.h"
#include "platform/win32/registry_text.h"
#include "platform/win32/time.h"

namespace zel::win32::regstore {
namespace {

// Keeps a tree of registry keys and their values in two SQLite tables, where a key row names its
// parent by id and parent 0 marks the roots. The exported calls put their work in a lambda that
// Read or Write runs as one transaction, and the lambda's Win32 code is the answer. Names are
// looked up by their folded form and handed back in their stored spelling. A caller gets a root id
// from RootKey and goes on with OpenPath or CreatePath. An id can outlive its key, so calls that
// take one first make sure its row still exists.
constexpr int kSchemaVersion = 1;

// AUTOINCREMENT keeps SQLite from reusing the id of a deleted key, so an id still held for that
// key can't come to mean a newer one. No foreign keys tie the tables together, so deleting a key
// has to remove its values explicitly. reg_values has no id column of its own; ValueAt orders by
// SQLite's implicit rowid.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  class TEXT NOT NULL DEFAULT '',
  written INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS reg_values(
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, fold));
)sql";

// Keys a fresh machine has, as the platform's installation leaves them.
constexpr const char* kRootNames[] = {"HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_USER"};
// The first name of each path must also be in kRootNames, because Seed looks it up as an existing
// root and creates only the names after it.
const std::vector<std::vector<std::u16string>> kSeedPaths = {
    {u"HKEY_LOCAL_MACHINE", u"SOFTWARE", u"Classes"},
    {u"HKEY_LOCAL_MACHINE", u"SYSTEM", u"CurrentControlSet", u"Services"},
    {u"HKEY_USERS", u".DEFAULT"},
};

std::string Utf8(const std::u16string& s) { return text::Utf16ToUtf8(s); }
// "Software" and "SOFTWARE" both fold to "SOFTWARE". The result is stored in the fold columns, so
// a change in the folding rules would leave existing rows unreachable under their new form.
std::string Fold(const std::u16string& s) { return text::Utf16ToUtf8(text::FoldUpper(s)); }

ULONGLONG Now() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return ToTicks(ft);
}

using db::Connection;
using db::Stmt;

std::u16string Text16(Stmt& s, int col) { return text::Utf8ToUtf16(s.Text(col)); }

// The keys a fresh database starts with, in the transaction that makes it.
bool Seed(Connection& c);

db::Database& Database() {
  // The static is initialised once even when several threads arrive first together. The object is
  // never deleted, so calls made during static destruction at exit still find it.
  static auto* database = new db::Database("registry.db", kSchema, db::kBusyTimeoutMs, Seed);
  return *database;
}

// Looks one level down only. UNIQUE(parent, fold) allows at most one match, and parent 0 finds a
// root.
std::optional<KeyId> Child(Connection& db, KeyId parent, const std::u16string& name) {
  Stmt find(db, "SELECT id FROM reg_keys WHERE parent = ?1 AND fold = ?2");
  find.Bind(1, parent).Bind(2, Fold(name));
  if (find.Step() == db::kRow) return find.Int(0);
  return std::nullopt;
}

bool KeyExists(Connection& db, KeyId id) {
  Stmt find(db, "SELECT 1 FROM reg_keys WHERE id = ?1");
  return find.Bind(1, id).Step() == db::kRow;
}

// Callers run this inside the transaction of the change it records, so the new time and the change
// are kept or lost together.
bool Touch(Connection& db, KeyId id) {
  Stmt touch(db, "UPDATE reg_keys SET written = ?2 WHERE id = ?1");
  return touch.Bind(1, id).Bind(2, static_cast<std::int64_t>(Now())).Run();
}

// Walks or creates the path below base; SQLite failures give nullopt.
std::optional<KeyId> Create(Connection& db, KeyId base, const std::vector<std::u16string>& path,
                            const std::u16string& className, bool* created) {
  KeyId id = base;
  // An empty path leaves this false and returns base itself. For A\B with A present and B missing
  // it becomes true; a new A alone never sets it, since only the last key counts.
  if (created) *created = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (auto child = Child(db, id, path[i])) {
      id = *child;
      continue;
    }
    // Only the last key gets className: creating A\B\C gives new keys A and B an empty class. A
    // last key that already exists keeps the class it has.
    Stmt insert(db, "INSERT INTO reg_keys(parent, name, fold, class, written) VALUES(?1, ?2, ?3, ?4, ?5)");
    insert.Bind(1, id)
        .Bind(2, Utf8(path[i]))
        .Bind(3, Fold(path[i]))
        .Bind(4, i + 1 == path.size() ? Utf8(className) : std::string())
        .Bind(5, static_cast<std::int64_t>(Now()));
    // id is still the parent here, whose last-write time moves because it gained a subkey. The
    // UPDATE doesn't disturb SQLite's last insert id, so the next line still reads the new key's.
    if (!insert.Run() || !Touch(db, id)) return std::nullopt;
    id = db.LastInsertId();
    if (created && i + 1 == path.size()) *created = true;
  }
  return id;
}

bool Seed(Connection& c) {
  Stmt version(c, "PRAGMA user_version");
  if (!version.Row()) return false;
  // A nonzero version marks a database already seeded, so a seed key deleted since then is not put
  // back here.
  if (version.Int(0) != 0) return true;
  for (const char* root : kRootNames) {
    // IGNORE lets an existing root keep its row and id.
    Stmt insert(c, "INSERT OR IGNORE INTO reg_keys(parent, name, fold, written) VALUES(0, ?1, ?2, ?3)");
    std::u16string name = text::Utf8ToUtf16(root);
    if (!insert.Bind(1, Utf8(name)).Bind(2, Fold(name)).Bind(3, static_cast<std::int64_t>(Now())).Run()) return false;
  }
  for (const auto& path : kSeedPaths) {
    auto root = Child(c, 0, path.front());
    if (!root || !Create(c, *root, {path.begin() + 1, path.end()}, u"", nullptr)) return false;
  }
  return c.Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
}

// One transaction whose body answers a Win32 code; the database failing
// answers ERROR_REGISTRY_IO_FAILED whatever the body said.
template <typename Body>
LONG Transact(db::Mode mode, Body&& body) {
  // The predicate accepts ERROR_SUCCESS alone, so a body that returns any other code tells the
  // transaction that it did not succeed.
  return Database().Transaction(
      mode, static_cast<LONG>(ERROR_REGISTRY_IO_FAILED), [](LONG rc) { return rc == ERROR_SUCCESS; },
      std::forward<Body>(body));
}
template <typename Body>
LONG Read(Body&& body) {
  return Transact(db::Mode::Read, std::forward<Body>(body));
}
// Bodies check that the key exists inside the same transaction as their change, so no other
// process can delete it between the two steps.
template <typename Body>
LONG Write(Body&& body) {
  return Transact(db::Mode::Write, std::forward<Body>(body));
}

}  // namespace

LONG RootKey(Root root, KeyId* id) {
  if (root == Root::ClassesRoot) {
    // HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes, made again if deleted.
    LONG rc = Read([&](Connection& db) {
      auto machine = Child(db, 0, u"HKEY_LOCAL_MACHINE");
      auto software = machine ? Child(db, *machine, u"SOFTWARE") : std::nullopt;
      auto classes = software ? Child(db, *software, u"Classes") : std::nullopt;
      if (!classes) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
      *id = *classes;
      return static_cast<LONG>(ERROR_SUCCESS);
    });
    // Success and database failures both end here; only a missing key goes on to the write
    // transaction, so the usual lookup takes no write lock.
    if (rc != ERROR_FILE_NOT_FOUND) return rc;
    return Write([&](Connection& db) {
      auto machine = Child(db, 0, u"HKEY_LOCAL_MACHINE");
      if (!machine) return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
      // Another process may have made the keys since the read above. Create walks over those that
      // exist, so both end up with the same id.
      auto classes = Create(db, *machine, {u"SOFTWARE", u"Classes"}, u"", nullptr);
      if (!classes) return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
      *id = *classes;
      return static_cast<LONG>(ERROR_SUCCESS);
    });
  }
  // The enum value is the index, so Root and kRootNames must keep the same order: Users is 1 and
  // gives HKEY_USERS. ClassesRoot would be 3, past the end of the array, and has returned above.
  const char* name = kRootNames[static_cast<int>(root)];
  return Read([&](Connection& db) {
    auto found = Child(db, 0, text::Utf8ToUtf16(name));
    if (!found) return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    *id = *found;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG CheckKey(KeyId id) {
  return Read([&](Connection& db) { return static_cast<LONG>(KeyExists(db, id) ? ERROR_SUCCESS : ERROR_KEY_DELETED); });
}

LONG OpenPath(KeyId base, const std::vector<std::u16string>& path, KeyId* id) {
  return Read([&](Connection& db) {
    // Without this check a deleted base would look like a missing child and answer
    // ERROR_FILE_NOT_FOUND. An empty path passes the loop and yields base; id is written only when
    // the whole path was found.
    if (!KeyExists(db, base)) return static_cast<LONG>(ERROR_KEY_DELETED);
    KeyId at = base;
    for (const auto& part : path) {
      auto child = Child(db, at, part);
      if (!child) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
      at = *child;
    }
    *id = at;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG CreatePath(KeyId base, const std::vector<std::u16string>& path, const std::u16string& className, KeyId* id,
                bool* created) {
  return Write([&](Connection& db) {
    // Create doesn't check its base. Under a deleted one it would insert keys that no path from a
    // root reaches.
    if (!KeyExists(db, base)) return static_cast<LONG>(ERROR_KEY_DELETED);
    auto made = Create(db, base, path, className, created);
    if (!made) return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    *id = *made;
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG DeleteKey(KeyId id) {
  return Write([&](Connection& db) {
    Stmt key(db, "SELECT parent FROM reg_keys WHERE id = ?1");
    if (key.Bind(1, id).Step() != db::kRow) return static_cast<LONG>(ERROR_KEY_DELETED);
    KeyId parent = key.Int(0);
    // The roots stay; so does a key with subkeys, as on NT.
    if (parent == 0) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    // Deleting a key that still has children would leave their rows with a parent id that no
    // longer exists.
    Stmt children(db, "SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1");
    if (children.Bind(1, id).Step() == db::kRow) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    Stmt values(db, "DELETE FROM reg_values WHERE key = ?1");
    Stmt self(db, "DELETE FROM reg_keys WHERE id = ?1");
    // The parent is touched as well, since losing a subkey counts as a change to it.
    if (!values.Bind(1, id).Run() || !self.Bind(1, id).Run() || !Touch(db, parent))
      return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG SubkeyAt(KeyId id, DWORD index, KeyEntry* entry) {
  return Read([&](Connection& db) {
    if (!KeyExists(db, id)) return static_cast<LONG>(ERROR_KEY_DELETED);
    // The index is a position at the time of the call, not a cursor. After the subkey at index 0
    // is deleted, the former index 1 answers to 0, so a loop that deletes as it goes must not
    // advance.
    Stmt at(db, "SELECT name, class, written FROM reg_keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
    int rc = at.Bind(1, id).Bind(2, index).Step();
    // No row means the index is past the last subkey; any other result than a row is a database
    // failure and must not pass for the end of the list.
    if (rc == db::kDone) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    if (rc != db::kRow) return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    entry->name = Text16(at, 0);
    entry->className = Text16(at, 1);
    entry->written = static_cast<ULONGLONG>(at.Int(2));
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG ValueAt(KeyId id, DWORD index, ValueEntry* entry) {
  return Read([&](Connection& db) {
    if (!KeyExists(db, id)) return static_cast<LONG>(ERROR_KEY_DELETED);
    // New values get higher rowids, which gives creation order. A value deleted and set again
    // therefore moves to the end, while one merely overwritten stays in place.
    Stmt at(db, "SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
    int rc = at.Bind(1, id).Bind(2, index).Step();
    if (rc == db::kDone) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    if (rc != db::kRow) return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    entry->name = Text16(at, 0);
    entry->type = static_cast<DWORD>(at.Int(1));
    entry->data = at.Blob(2);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG GetValue(KeyId id, const std::u16string& name, ValueEntry* entry) {
  return Read([&](Connection& db) {
    if (!KeyExists(db, id)) return static_cast<LONG>(ERROR_KEY_DELETED);
    Stmt get(db, "SELECT name, type, data FROM reg_values WHERE key = ?1 AND fold = ?2");
    int rc = get.Bind(1, id).Bind(2, Fold(name)).Step();
    if (rc == db::kDone) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    if (rc != db::kRow) return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    // The stored spelling is returned, which may differ in case from the name asked for.
    entry->name = Text16(get, 0);
    entry->type = static_cast<DWORD>(get.Int(1));
    entry->data = get.Blob(2);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

LONG SetValue(KeyId id, const std::u16string& name, DWORD type, const std::string& data) {
  return Write([&](Connection& db) {
    if (!KeyExists(db, id)) return static_cast<LONG>(ERROR_KEY_DELETED);
    // An update keeps the value's place in the enumeration order and the
    // spelling it was created with.
    Stmt update(db, "UPDATE reg_values SET type = ?3, data = ?4 WHERE key = ?1 AND fold = ?2");
    if (!update.Bind(1, id).Bind(2, Fold(name)).Bind(3, type).BindBlob(4, data).Run())
      return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    // SQLite counts the rows an UPDATE matched even if their content stays the same, so zero means
    // the value doesn't exist yet and rewriting identical data doesn't reach the insert.
    if (db.Changes() == 0) {
      Stmt insert(db, "INSERT INTO reg_values(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
      if (!insert.Bind(1, id).Bind(2, Utf8(name)).Bind(3, Fold(name)).Bind(4, type).BindBlob(5, data).Run())
        return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    }
    return static_cast<LONG>(Touch(db, id) ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED);
  });
}

LONG DeleteValue(KeyId id, const std::u16string& name) {
  return Write([&](Connection& db) {
    if (!KeyExists(db, id)) return static_cast<LONG>(ERROR_KEY_DELETED);
    Stmt del(db, "DELETE FROM reg_values WHERE key = ?1 AND fold = ?2");
    if (!del.Bind(1, id).Bind(2, Fold(name)).Run()) return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    // Returning before Touch leaves the key's last-write time alone when there was nothing to
    // delete.
    if (db.Changes() == 0) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    return static_cast<LONG>(Touch(db, id) ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED);
  });
}

LONG Stats(KeyId id, KeyStats* stats) {
  return Read([&](Connection& db) {
    Stmt key(db, "SELECT class, written FROM reg_keys WHERE id = ?1");
    if (key.Bind(1, id).Step() != db::kRow) return static_cast<LONG>(ERROR_KEY_DELETED);
    *stats = KeyStats{};
    stats->className = Text16(key, 0);
    stats->written = static_cast<ULONGLONG>(key.Int(1));
    // Lengths in UTF-16 units: the UTF-8 text is converted row by row.
    Stmt subkeys(db, "SELECT name, class FROM reg_keys WHERE parent = ?1");
    subkeys.Bind(1, id);
    int rc;
    while ((rc = subkeys.Step()) == db::kRow) {
      ++stats->subkeys;
      // SQL's length() would count code points, while callers size buffers in UTF-16 units: a
      // character above U+FFFF is one of the former and two of the latter.
      stats->maxSubkeyName = std::max<DWORD>(stats->maxSubkeyName, static_cast<DWORD>(Text16(subkeys, 0).size()));
      stats->maxSubkeyClass = std::max<DWORD>(stats->maxSubkeyClass, static_cast<DWORD>(Text16(subkeys, 1).size()));
    }
    // The loop also stops on an error, when the counts cover only part of the rows; only kDone
    // proves that they are complete.
    if (rc != db::kDone) return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    // On a BLOB, length() gives bytes, so the data itself need not be fetched.
    Stmt values(db, "SELECT name, length(data) FROM reg_values WHERE key = ?1");
    values.Bind(1, id);
    while ((rc = values.Step()) == db::kRow) {
      ++stats->values;
      stats->maxValueName = std::max<DWORD>(stats->maxValueName, static_cast<DWORD>(Text16(values, 0).size()));
      stats->maxValueData = std::max<DWORD>(stats->maxValueData, static_cast<DWORD>(values.Int(1)));
    }
    if (rc != db::kDone) return static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

}  // namespace zel::win32::regstore
