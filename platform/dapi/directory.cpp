// The directory's storage in SQLite: one row per object, one row per value.
#include "platform/dapi/directory.h"

#include <algorithm>
#include <map>

#include "platform/db/database.h"
#include "platform/win32/errors.h"

namespace zel::dapi {
namespace {

// dn and attr keep the spelling given, while the fold columns hold the lower-case form that
// lookups and uniqueness use. seq orders an attribute's values. An attribute has no row of its
// own, so one without values does not exist. No foreign key ties values to objects, so deleting an
// object must remove its values explicitly.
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

using db::Connection;
using db::Stmt;

// Built on the first call and deliberately not destroyed, so it stays usable while other static
// objects are torn down at exit.
db::Database& Database() {
  static auto* database = new db::Database("directory.db", kSchema);
  return *database;
}

// One transaction whose body answers a Win32 code; the database failing
// answers ERROR_WRITE_FAULT whatever the body said.
template <typename Body>
LONG Transact(db::Mode mode, Body&& body) {
  return Database().Transaction(
      mode, static_cast<LONG>(ERROR_WRITE_FAULT), [](LONG rc) { return rc == ERROR_SUCCESS; },
      std::forward<Body>(body));
}

// The object's row id, 0 when there is none, -1 when the database fails.
std::int64_t FindObject(Connection& db, std::string_view dn) {
  // fold is unique, so one step settles the answer. Row ids start at 1, which leaves 0 free to
  // mean no object. Callers must test for a negative id as well as for 0.
  Stmt find(db, "SELECT id FROM ds_objects WHERE fold = ?1");
  find.Bind(1, DirFoldName(dn));
  int rc = find.Step();
  if (rc == db::kRow) return find.Int(0);
  return rc == db::kDone ? 0 : -1;
}

}  // namespace

// Folds A to Z only, whatever the locale; other bytes, including those of non-ASCII letters, stay
// as they are. The result is stored in the fold columns, so a change to this rule would leave
// existing rows unfindable under the new form.
std::string DirFoldName(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The pointer leads into this object's attributes, so it is valid only while the object lives and
// that vector is not changed.
const DirAttribute* DirObject::Find(std::string_view name) const {
  const std::string fold = DirFoldName(name);
  for (const DirAttribute& a : attributes)
    if (DirFoldName(a.name) == fold) return &a;
  return nullptr;
}

// The existence check and the insert share one write transaction, so the answer still holds when
// the row is added. A name differing only in case counts as existing. The parent is not checked:
// an object may be created below a name that has none.
LONG DirCreateObject(std::string_view dn, std::string_view objectClass) {
  if (dn.empty() || objectClass.empty()) return ERROR_INVALID_PARAMETER;
  return Transact(db::Mode::Write, [&](Connection& db) -> LONG {
    std::int64_t id = FindObject(db, dn);
    if (id < 0) return ERROR_WRITE_FAULT;
    if (id > 0) return ERROR_ALREADY_EXISTS;
    Stmt insert(db, "INSERT INTO ds_objects(dn, fold, class) VALUES(?1, ?2, ?3)");
    return insert.Bind(1, dn).Bind(2, DirFoldName(dn)).Bind(3, objectClass).Run() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
  });
}

// Values and object go in one transaction, so no values are left behind under a removed id.
// Objects below this one are kept: deleting "/o=ORG/cn=A" leaves "/o=ORG/cn=A/cn=B".
LONG DirDeleteObject(std::string_view dn) {
  return Transact(db::Mode::Write, [&](Connection& db) -> LONG {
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
LONG ReadAttributes(Connection& db, std::int64_t id, DirObject* object) {
  // Ordering by fold brings the rows of one attribute together, which the grouping below relies
  // on; seq then restores the order in which its values were set.
  Stmt values(db, "SELECT attr, fold, binary, data FROM ds_values WHERE object = ?1 ORDER BY fold, seq");
  values.Bind(1, id);
  std::string lastFold;
  int step;
  while ((step = values.Step()) == db::kRow) {
    std::string fold = values.Text(1);
    // A new attribute begins whenever fold changes. Testing for an empty list first guarantees
    // that back() below has an element.
    if (object->attributes.empty() || fold != lastFold) {
      object->attributes.push_back({values.Text(0), {}});
      lastFold = fold;
    }
    object->attributes.back().values.push_back({values.Int(2) != 0, values.Blob(3)});
  }
  return step == db::kDone ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

}  // namespace

// The object is built in result and moved out only on success, so after a failure the caller's
// object is unchanged.
LONG DirGetObject(std::string_view dn, DirObject* object) {
  if (!object) return ERROR_INVALID_PARAMETER;
  DirObject result;
  LONG rc = Transact(db::Mode::Read, [&](Connection& db) -> LONG {
    Stmt find(db, "SELECT id, dn, class FROM ds_objects WHERE fold = ?1");
    find.Bind(1, DirFoldName(dn));
    int step = find.Step();
    if (step == db::kDone) return ERROR_FILE_NOT_FOUND;
    if (step != db::kRow) return ERROR_WRITE_FAULT;
    result.dn = find.Text(1);
    result.objectClass = find.Text(2);
    return ReadAttributes(db, find.Int(0), &result);
  });
  if (rc == ERROR_SUCCESS) *object = std::move(result);
  return rc;
}

// Takes the objects whose class matches one of classes, ignoring case, in order of folded name. An
// empty class list selects nothing. If one object's attributes cannot be read, the whole call
// fails and *objects stays as it was.
LONG DirGetObjectsOfClasses(const std::vector<std::string>& classes, std::vector<DirObject>* objects) {
  if (!objects) return ERROR_INVALID_PARAMETER;
  std::vector<DirObject> result;
  LONG rc = Transact(db::Mode::Read, [&](Connection& db) -> LONG {
    Stmt list(db, "SELECT id, dn, class FROM ds_objects ORDER BY fold");
    std::vector<std::pair<std::int64_t, DirObject>> found;
    int step;
    while ((step = list.Step()) == db::kRow) {
      std::string cls = list.Text(2);
      bool wanted = false;
      for (const std::string& c : classes) wanted = wanted || DirFoldName(c) == DirFoldName(cls);
      if (wanted) found.push_back({list.Int(0), DirObject{list.Text(1), cls, {}}});
    }
    if (step != db::kDone) return ERROR_WRITE_FAULT;
    // Attributes are read once the list of objects is complete, still in the same transaction, so
    // both come from one state of the directory.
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

// Replaces each named attribute as a whole and leaves the others alone; an empty value list
// removes the attribute. Names are checked before the transaction begins, so a nameless attribute
// changes nothing. If a name comes twice, in whatever case, the later entry replaces the earlier.
LONG DirSetAttributes(std::string_view dn, const std::vector<DirAttribute>& attributes) {
  for (const DirAttribute& a : attributes)
    if (a.name.empty()) return ERROR_INVALID_PARAMETER;
  return Transact(db::Mode::Write, [&](Connection& db) -> LONG {
    std::int64_t id = FindObject(db, dn);
    if (id < 0) return ERROR_WRITE_FAULT;
    if (id == 0) return ERROR_FILE_NOT_FOUND;
    for (const DirAttribute& a : attributes) {
      const std::string fold = DirFoldName(a.name);
      // An attribute keeps the spelling it was first given.
      std::string spelling = a.name;
      // The spelling lives in the value rows, so it must be fetched before they are deleted. Once
      // an attribute has been emptied its spelling is gone, and the next set decides it anew.
      Stmt old(db, "SELECT attr FROM ds_values WHERE object = ?1 AND fold = ?2 LIMIT 1");
      if (old.Bind(1, id).Bind(2, fold).Step() == db::kRow) spelling = old.Text(0);
      Stmt clear(db, "DELETE FROM ds_values WHERE object = ?1 AND fold = ?2");
      if (!clear.Bind(1, id).Bind(2, fold).Run()) return ERROR_WRITE_FAULT;
      // Numbering from 0 keeps the caller's order and makes each row's key unique, so equal values
      // may be stored side by side.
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
  // The added slash keeps "/o=ORG/ou=SITE" from matching "/o=ORG/ou=SITE2/cn=X" and leaves the
  // container itself out. Objects at any depth below it are listed.
  const std::string prefix = DirFoldName(container) + "/";
  LONG rc = Transact(db::Mode::Read, [&](Connection& db) -> LONG {
    // substr rather than LIKE, so names holding % or _ match only themselves.
    Stmt list(db, "SELECT dn FROM ds_objects WHERE substr(fold, 1, length(?1)) = ?1 ORDER BY fold");
    list.Bind(1, prefix);
    int step;
    while ((step = list.Step()) == db::kRow) result.push_back(list.Text(0));
    // The loop also stops on a database error, so only kDone proves that the list is complete.
    return step == db::kDone ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
  });
  if (rc == ERROR_SUCCESS) *dns = std::move(result);
  return rc;
}

}  // namespace zel::dapi
