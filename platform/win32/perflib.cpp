// The counter loader's registry work.
#include "platform/win32/perflib.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/registry.h"

namespace zel::win32::perflib {
namespace {

// Registers and removes an object's counter names and help texts in the registry's shared title
// lists. LoadCounters parses the definition file and its symbol header, merges the texts into
// in-memory copies of both lists, and then writes the lists and the index ranges back.
// UnloadCounters reads the range stored for the object, erases it from both lists and deletes the
// stored values. The lists are read and rewritten whole with no lock taken here, so two loads or
// unloads must not run at the same time.
constexpr DWORD kBaseCounter = 1846;
constexpr DWORD kBaseHelp = 1847;
constexpr char kServices[] = "SYSTEM\\CurrentControlSet\\Services\\";

using Key = zel::win32::OwnedKey;

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  // When nothing but blanks is found, both positions are npos and must not reach the length
  // arithmetic.
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// section (upper case) -> key (upper case) -> value.
using Ini = std::map<std::string, std::map<std::string, std::string>>;

// Returns false only when the file cannot be opened; lines that are neither a section nor a key
// are passed over. A repeated key keeps its last value, and keys before the first section land
// under an empty section name.
bool ReadIni(const std::string& hostPath, Ini* ini) {
  std::ifstream in(hostPath);
  if (!in) return false;
  std::string line, section;
  while (std::getline(in, line)) {
    // Trimming also takes the carriage return of a Windows text file, which would otherwise hide
    // the closing bracket from the section test.
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Upper(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // Splits at the first equals sign, so "A=b=c" is key "A" with value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    (*ini)[section][Upper(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
  }
  return true;
}

std::map<std::string, DWORD> ReadSymbols(const std::string& hostPath) {
  std::map<std::string, DWORD> symbols;
  std::ifstream in(hostPath);
  std::string word, name;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string define, value;
    // A line needs three words, so an include guard such as "#define NAME_H" is skipped.
    if (!(s >> define >> name >> value) || define != "#define") continue;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x and octal forms. The whole word must be a number of at most
    // 65535, so "(2)" or "2u" does not count as an offset.
    unsigned long offset = std::strtoul(value.c_str(), &end, 0);
    if (end && *end == '\0' && offset <= 0xFFFF) symbols[Upper(name)] = static_cast<DWORD>(offset);
  }
  return symbols;
}

bool ReadDword(HKEY key, const char* name, DWORD* value) {
  DWORD type = 0, size = sizeof *value;
  // The type and size are checked as well, so a value of another kind counts as missing.
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof *value;
}

bool WriteDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
}

// index -> text of one of the system's lists.
std::map<DWORD, std::string> ReadList(HKEY key, const char* name) {
  std::map<DWORD, std::string> list;
  DWORD type = 0, size = 0;
  // The first query only asks for the size, the second fills a buffer of that size.
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ) return list;
  std::string data(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return list;
  std::vector<std::string> items;
  for (size_t at = 0; at < data.size() && data[at] != '\0';) {
    size_t end = data.find('\0', at);
    if (end == std::string::npos) end = data.size();
    items.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  // Items go in pairs: "2", "System", "4", "Memory" becomes {2: System, 4: Memory}. An index left
  // without a text is dropped.
  for (size_t i = 0; i + 1 < items.size(); i += 2)
    list[static_cast<DWORD>(std::strtoul(items[i].c_str(), nullptr, 10))] = items[i + 1];
  return list;
}

bool WriteList(HKEY key, const char* name, const std::map<DWORD, std::string>& list) {
  std::string data;
  // The map gives the indexes in ascending order. {2: System} becomes "2", "System" and a final
  // null, 10 bytes with all terminators.
  for (const auto& [index, text] : list) {
    data += std::to_string(index);
    data.push_back('\0');
    data += text;
    data.push_back('\0');
  }
  data.push_back('\0');
  return RegSetValueExA(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

bool OpenSystem(Key* perflib, Key* language) {
  return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPerflibKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, perflib->put(),
                         nullptr) == ERROR_SUCCESS &&
         RegCreateKeyExA(perflib->get(), "009", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, language->put(), nullptr) ==
             ERROR_SUCCESS;
}

}  // namespace

std::string LoadCounters(const std::string& definitionFile) {
  std::string host = HostPath(definitionFile);
  Ini ini;
  if (!ReadIni(host, &ini)) return "cannot read " + definitionFile;
  // ReadIni stores names in upper case, so the lookups must be in upper case too; a missing name
  // yields an empty string.
  std::string driver = ini["INFO"]["DRIVERNAME"], symbolFile = ini["INFO"]["SYMBOLFILE"];
  if (driver.empty() || symbolFile.empty()) return "no drivername or symbolfile in [info]";
  std::map<std::string, DWORD> symbols = ReadSymbols((std::filesystem::path(host).parent_path() / symbolFile).string());
  if (symbols.empty()) return "no symbols in " + symbolFile;

  Key performance;
  // Opened, not created: the object's key must exist before its counters can be loaded.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kServices + driver + "\\Performance").c_str(), 0, KEY_ALL_ACCESS,
                    performance.put()) != ERROR_SUCCESS)
    return "no Performance key for " + driver;
  DWORD existing = 0;
  // A second load would give the object a new range and lose track of the old one.
  if (ReadDword(performance.get(), "First Counter", &existing)) return driver + " has its counters already";

  Key perflib, language;
  if (!OpenSystem(&perflib, &language)) return "cannot open the system's counter lists";
  // These defaults stay in place when the values are absent.
  DWORD lastCounter = kBaseCounter, lastHelp = kBaseHelp;
  ReadDword(perflib.get(), "Last Counter", &lastCounter);
  ReadDword(perflib.get(), "Last Help", &lastHelp);
  // With the defaults the object starts at counter 1848 and help 1849; the step of two keeps names
  // on even and helps on odd indexes as long as the offsets are even.
  DWORD firstCounter = lastCounter + 2, firstHelp = lastHelp + 2, top = 0;
  std::map<DWORD, std::string> counters = ReadList(language.get(), "Counter"), helps = ReadList(language.get(), "Help");
  for (const auto& [key, text] : ini["TEXT"]) {
    // "REQUESTS_009_NAME" is cut at 8 into the symbol "REQUESTS" and the kind "NAME". The search
    // runs from the end, so a symbol may itself contain "_009_". Keys without that mark are
    // skipped.
    size_t cut = key.rfind("_009_");
    if (cut == std::string::npos) continue;
    auto symbol = symbols.find(key.substr(0, cut));
    // Leaves before any list or value is written.
    if (symbol == symbols.end()) return "unknown symbol in " + key;
    std::string kind = key.substr(cut + 5);
    if (kind == "NAME") {
      counters[firstCounter + symbol->second] = text;
    } else if (kind == "HELP") {
      helps[firstHelp + symbol->second] = text;
    } else {
      continue;
    }
    // Only symbols that have a text count, so unused ones at the end of the header reserve no
    // indexes.
    top = std::max(top, symbol->second);
  }
  // Stops at the first failure, and the system's last indexes move only after the texts and the
  // object's range are stored. With first indexes 1848 and 1849 and a top of 4, the range ends at
  // 1852 and 1853, and the next object starts at 1854 and 1855.
  if (!WriteList(language.get(), "Counter", counters) || !WriteList(language.get(), "Help", helps) ||
      !WriteDword(performance.get(), "First Counter", firstCounter) ||
      !WriteDword(performance.get(), "First Help", firstHelp) ||
      !WriteDword(performance.get(), "Last Counter", firstCounter + top) ||
      !WriteDword(performance.get(), "Last Help", firstHelp + top) ||
      !WriteDword(perflib.get(), "Last Counter", firstCounter + top) ||
      !WriteDword(perflib.get(), "Last Help", firstHelp + top))
    return "cannot write the counters of " + driver;
  return {};
}

std::string UnloadCounters(const std::string& objectName) {
  Key performance;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kServices + objectName + "\\Performance").c_str(), 0, KEY_ALL_ACCESS,
                    performance.put()) != ERROR_SUCCESS)
    return "no Performance key for " + objectName;
  DWORD firstCounter = 0, firstHelp = 0, lastCounter = 0, lastHelp = 0;
  // All four are needed, as they are the only record of which indexes belong to the object.
  if (!ReadDword(performance.get(), "First Counter", &firstCounter) ||
      !ReadDword(performance.get(), "First Help", &firstHelp) ||
      !ReadDword(performance.get(), "Last Counter", &lastCounter) ||
      !ReadDword(performance.get(), "Last Help", &lastHelp))
    return objectName + " has no counters loaded";
  Key perflib, language;
  if (!OpenSystem(&perflib, &language)) return "cannot open the system's counter lists";
  std::map<DWORD, std::string> counters = ReadList(language.get(), "Counter"), helps = ReadList(language.get(), "Help");
  // Both ends are included. The counter and help ranges overlap in number, but each is erased from
  // its own list.
  for (DWORD i = firstCounter; i <= lastCounter; ++i) counters.erase(i);
  for (DWORD i = firstHelp; i <= lastHelp; ++i) helps.erase(i);
  DWORD systemCounter = 0, systemHelp = 0;
  // Both indexes must match. Otherwise another object lies above this one, and moving back would
  // hand out its indexes again.
  bool last = ReadDword(perflib.get(), "Last Counter", &systemCounter) &&
              ReadDword(perflib.get(), "Last Help", &systemHelp) && systemCounter == lastCounter &&
              systemHelp == lastHelp;
  if (!WriteList(language.get(), "Counter", counters) || !WriteList(language.get(), "Help", helps) ||
      (last && (!WriteDword(perflib.get(), "Last Counter", firstCounter - 2) ||
                !WriteDword(perflib.get(), "Last Help", firstHelp - 2))))
    return "cannot write the system's counter lists";
  // Deleted after the lists are written, so a failed write above leaves the range recorded. Once
  // First Counter is gone, LoadCounters accepts the object again.
  for (const char* name : {"First Counter", "First Help", "Last Counter", "Last Help"})
    RegDeleteValueA(performance.get(), name);
  return {};
}

}  // namespace zel::win32::perflib
