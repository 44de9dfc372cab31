// Registry side of the performance counters.
#include "gateway/perf_counters_registry.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "platform/win32/registry.h"

namespace zel::gateway::perf {
namespace {

// Covers the registry steps of a counter start: is the service listed for the object class, which
// title indexes does the class own, and where does the default block go. The functions share no
// state, and each opens its own key below the Services key with just the access it needs. Keys are
// opened, never created, so a missing one is a failure.
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr DWORD kMaxExportBytes = 1000;

using Key = zel::win32::OwnedKey;

bool OpenMachineKey(Key& key, const std::string& path, REGSAM access) {
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key.put()) == ERROR_SUCCESS;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// size goes in as the buffer's capacity and comes back as the stored length. A longer value fails
// the query and a shorter one the size check; *value changes on success only.
bool ReadDword(HKEY key, LPCSTR name, DWORD* value) {
  BYTE data[4] = {};
  DWORD type = 0, size = sizeof data;
  if (RegQueryValueExA(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
  if (type != REG_DWORD || size != sizeof data) return false;
  *value = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) | (static_cast<DWORD>(data[2]) << 16) |
           (static_cast<DWORD>(data[3]) << 24);
  return true;
}

}  // namespace

HRESULT HrCheckPerfLinkage(LPCSTR objectClass, LPCSTR serviceName) {
  Key linkage;
  if (!OpenMachineKey(linkage, std::string(kServicesKey) + objectClass + "\\Linkage", KEY_QUERY_VALUE)) return E_FAIL;
  char data[kMaxExportBytes] = {};
  DWORD type = 0, size = sizeof data;
  if (RegQueryValueExA(linkage.get(), "Export", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
          ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return E_FAIL;
  // The strings end at an empty one or at the end of what was stored,
  // whether or not the writer gave the last NULs.
  std::string_view list(data, size);
  // Each pass takes the text up to the next NUL. If the last string has none, find returns npos
  // and substr takes the rest; for "abc" the step would be 4, and min cuts it to the 3 characters
  // left.
  while (!list.empty()) {
    std::string_view name = list.substr(0, list.find('\0'));
    if (name.empty()) break;
    if (SameNameIgnoringCase(name, serviceName)) return S_OK;
    list.remove_prefix(std::min(list.size(), name.size() + 1));
  }
  return E_FAIL;
}

HRESULT HrReadPerfTitleIndexes(LPCSTR objectClass, PerfTitleIndexes* indexes) {
  Key performance;
  if (!OpenMachineKey(performance, std::string(kServicesKey) + objectClass + "\\Performance", KEY_QUERY_VALUE))
    return E_FAIL;
  // Read into a local first, so the caller's indexes stay untouched unless all four values are
  // there.
  PerfTitleIndexes read;
  if (!ReadDword(performance.get(), "First Counter", &read.firstCounter) ||
      !ReadDword(performance.get(), "First Help", &read.firstHelp) ||
      !ReadDword(performance.get(), "Last Counter", &read.lastCounter) ||
      !ReadDword(performance.get(), "Last Help", &read.lastHelp))
    return E_FAIL;
  *indexes = read;
  return S_OK;
}

HRESULT HrWritePerfDefaultData(LPCSTR serviceName, std::span<const BYTE> data) {
  Key parameters;
  if (!OpenMachineKey(parameters, std::string(kServicesKey) + serviceName + "\\Parameters", KEY_SET_VALUE))
    return E_FAIL;
  if (RegSetValueExA(parameters.get(), "ObjectDefaultPerformanceData", 0, REG_BINARY, data.data(),
                     static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
    return E_FAIL;
  return S_OK;
}

}  // namespace zel::gateway::perf
