// What several gateway tests need of the machine: a registry key removed
// with everything below it, and the identifiers of the Application log's
// events.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/eventlog.h"
#include "platform/win32/registry.h"

namespace gwtest {

// HKLM\path and all below it, deepest first; nothing when it is not there.
inline void DeleteRegistryTree(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  char name[256];
  for (;;) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    DeleteRegistryTree(path + "\\" + name);
  }
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

// The event identifiers of the Application log, oldest first.
inline std::vector<DWORD> ApplicationEventIds() {
  std::vector<DWORD> ids;
  HANDLE log = OpenEventLogA(nullptr, "Application");
  if (log == nullptr) return ids;
  std::vector<BYTE> buffer(1 << 16);
  DWORD read = 0, needed = 0;
  while (ReadEventLogA(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &read, &needed) &&
         read > 0) {
    for (DWORD at = 0; at + 24 <= read;) {
      auto get32 = [&](DWORD o) {
        return DWORD(buffer[at + o]) | DWORD(buffer[at + o + 1]) << 8 | DWORD(buffer[at + o + 2]) << 16 |
               DWORD(buffer[at + o + 3]) << 24;
      };
      DWORD length = get32(0);
      ids.push_back(get32(20));  // EventID follows length, reserved, number and the two times
      if (length == 0) break;
      at += length;
    }
  }
  CloseEventLog(log);
  return ids;
}

}  // namespace gwtest
