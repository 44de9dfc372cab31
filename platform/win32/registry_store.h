// The registry's storage: keys and values in $ZEL_MACHINE/registry.db.
//
// Used only by registry.cpp, which adds handles, access rights and the A/W
// calling shapes. Keys have one parent each (0 for the roots), a name that
// keeps its spelling and a case-folded form that is unique among siblings,
// a class string and a last-write time. Values belong to one key, are
// unique by folded name, keep their creation order, and hold their type and
// bytes exactly (strings as UTF-16LE, as the platform stores them).
//
// Every call is one SQLite transaction (WAL, busy timeout), so another
// process sees each change whole at once, and a process that dies loses
// nothing it was told was written. Results are Win32 codes:
// ERROR_FILE_NOT_FOUND for a missing key or value, ERROR_KEY_DELETED for a
// key removed under an open handle, ERROR_NO_MORE_ITEMS at the end of an
// enumeration, ERROR_ACCESS_DENIED for deleting a key with subkeys,
// ERROR_REGISTRY_IO_FAILED when the database fails (a damaged or unreadable
// registry.db too, never taken for a missing key; platform/db/database.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace zel::win32::regstore {

using KeyId = std::int64_t;

enum class Root { LocalMachine, Users, CurrentUser, ClassesRoot };

struct KeyEntry {
  std::u16string name;
  std::u16string className;
  ULONGLONG written = 0;  // FILETIME ticks
};

struct ValueEntry {
  std::u16string name;
  DWORD type = 0;
  std::string data;
};

struct KeyStats {
  DWORD subkeys = 0;
  DWORD maxSubkeyName = 0;  // UTF-16 units
  DWORD maxSubkeyClass = 0;
  DWORD values = 0;
  DWORD maxValueName = 0;
  DWORD maxValueData = 0;  // bytes as stored
  std::u16string className;
  ULONGLONG written = 0;
};

LONG RootKey(Root root, KeyId* id);
// ERROR_SUCCESS while the key exists.
LONG CheckKey(KeyId id);
LONG OpenPath(KeyId base, const std::vector<std::u16string>& path, KeyId* id);
// Creates what is missing of the path; created tells whether the last key
// was new.
LONG CreatePath(KeyId base, const std::vector<std::u16string>& path, const std::u16string& className, KeyId* id,
                bool* created);
// Deletes a key without subkeys, and its values.
LONG DeleteKey(KeyId id);
// Subkeys in case-blind name order.
LONG SubkeyAt(KeyId id, DWORD index, KeyEntry* entry);
// Values in creation order.
LONG ValueAt(KeyId id, DWORD index, ValueEntry* entry);
LONG GetValue(KeyId id, const std::u16string& name, ValueEntry* entry);
LONG SetValue(KeyId id, const std::u16string& name, DWORD type, const std::string& data);
LONG DeleteValue(KeyId id, const std::u16string& name);
LONG Stats(KeyId id, KeyStats* stats);

}  // namespace zel::win32::regstore
