// The directory (DS): objects by distinguished name in
// $ZEL_MACHINE/directory.db, shared by every process of the machine.
//
//   DirCreateObject   a new object of a class (no attributes yet)
//   DirDeleteObject   an object and its attributes
//   DirGetObject      an object's class and all its attributes
//   DirSetAttributes  replaces the values of some attributes of an object
//                     (an attribute given no values is removed)
//   DirListObjects    the names of the objects below a container
//   DirGetObjectsOfClasses  every object of some classes, whole
//
// Distinguished names ("/o=ORG/ou=SITE/cn=Configuration/cn=Connections/
// cn=ZEL Gateway") and attribute names ("Extension-Data") are found without
// regard to ASCII case and keep the spelling they were created with.
// Attributes are multi-valued; each value is a string (ANSI text) or binary
// bytes, kept exactly and in order.
//
// Every call is one SQLite transaction (WAL, busy timeout), so another
// process sees a change whole or not at all. Results are Win32 codes:
// ERROR_FILE_NOT_FOUND for a missing object, ERROR_ALREADY_EXISTS for a name
// in use, ERROR_INVALID_PARAMETER for an empty name or class,
// ERROR_WRITE_FAULT when the database fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

namespace zel::dapi {

struct DirValue {
  bool binary = false;
  std::string bytes;

  static DirValue Text(std::string_view s) { return {false, std::string(s)}; }
  static DirValue Bytes(std::string_view b) { return {true, std::string(b)}; }
  bool operator==(const DirValue&) const = default;
};

struct DirAttribute {
  std::string name;
  std::vector<DirValue> values;
};

struct DirObject {
  std::string dn;
  std::string objectClass;
  std::vector<DirAttribute> attributes;  // in name order, without regard to case

  // The attribute of that name (any case), or nullptr.
  const DirAttribute* Find(std::string_view name) const;
};

LONG DirCreateObject(std::string_view dn, std::string_view objectClass);
LONG DirDeleteObject(std::string_view dn);
LONG DirGetObject(std::string_view dn, DirObject* object);
LONG DirSetAttributes(std::string_view dn, const std::vector<DirAttribute>& attributes);
// Objects whose names continue the container's name with "/", in name
// order; the container itself need not exist.
LONG DirListObjects(std::string_view container, std::vector<std::string>* dns);
// Every object of one of the classes (compared without regard to case),
// whole, in name order, read in one transaction.
LONG DirGetObjectsOfClasses(const std::vector<std::string>& classes, std::vector<DirObject>* objects);

// ASCII case folding of names, as the directory compares them.
std::string DirFoldName(std::string_view name);

}  // namespace zel::dapi
