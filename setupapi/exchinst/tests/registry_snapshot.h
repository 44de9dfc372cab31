// Test helper: the whole of a registry subtree as text lines, one per key
// and one per value (type and bytes in hex), for before/after comparisons
// and for reading a key's values byte for byte.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/registry.h"

namespace exchinst_test {

struct Value {
  std::string name;
  DWORD type;
  std::string bytes;
  bool operator==(const Value&) const = default;
};

// The values of HKLM\path in creation order; empty when the key is missing.
inline std::vector<Value> ReadValues(const std::string& path) {
  std::vector<Value> values;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLength = sizeof name, type = 0, size = 0;
    if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::string data(size, '\0');
    nameLength = sizeof name;
    RegEnumValueA(key, i, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    data.resize(size);
    values.push_back({name, type, data});
  }
  RegCloseKey(key);
  return values;
}

inline bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

inline void Walk(const std::string& path, std::vector<std::string>* lines) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  lines->push_back("[" + path + "]");
  for (const Value& v : ReadValues(path)) {
    std::string hex;
    for (unsigned char c : v.bytes) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x", c);
      hex += b;
    }
    lines->push_back(v.name + " " + std::to_string(v.type) + " " + hex);
  }
  std::vector<std::string> children;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.push_back(name);
  }
  RegCloseKey(key);
  for (const auto& c : children) Walk(path.empty() ? c : path + "\\" + c, lines);
}

// Every key and value below HKLM.
inline std::vector<std::string> Snapshot() {
  std::vector<std::string> lines;
  Walk("", &lines);
  return lines;
}

inline void SetString(const std::string& path, const char* name, const std::string& bytes, DWORD type = REG_SZ) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
}

// Deletes HKLM\path and everything below it.
inline void DeleteTree(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  for (;;) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    DeleteTree(path + "\\" + name);
  }
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

}  // namespace exchinst_test
