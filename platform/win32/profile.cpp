// Profile files: parsing into lines, lookups, and whole-file rewrites.
#include "platform/win32/profile.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "platform/win32/registry_text.h"

namespace {

namespace fs = std::filesystem;
namespace text = zel::win32::text;

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
  std::size_t start = s.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  std::size_t end = s.find_last_not_of(kBlanks);
  return s.substr(start, end - start + 1);
}

std::string_view TrimRight(std::string_view s) {
  std::size_t end = s.find_last_not_of(kBlanks);
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::UpperCp1252(a) == text::UpperCp1252(b);
}

// One line of the file as it was read, with its own line end.
struct Line {
  enum Kind { Other, Section, Entry } kind = Other;
  std::string raw;
  std::string eol;
  std::string name;   // section name or key
  std::string value;  // an entry's value, trimmed and unquoted
};

Line ParseLine(std::string raw, std::string eol) {
  Line line;
  line.raw = std::move(raw);
  line.eol = std::move(eol);
  std::string_view s = Trim(line.raw);
  if (s.empty() || s.front() == ';') return line;
  if (s.front() == '[') {
    std::size_t close = s.find(']');
    line.kind = Line::Section;
    line.name = Trim(s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return line;
  }
  line.kind = Line::Entry;
  std::size_t eq = s.find('=');
  line.name = Trim(s.substr(0, eq));
  if (eq != std::string_view::npos) {
    std::string_view v = Trim(s.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    line.value = v;
  }
  return line;
}

struct Profile {
  std::vector<Line> lines;

  // [first, end) of the first section of the name: the header's index and
  // the index of the next header (or the end).
  std::optional<std::pair<std::size_t, std::size_t>> FindSection(std::string_view name, std::size_t from = 0) const {
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i].kind != Line::Section || !Same(lines[i].name, name)) continue;
      std::size_t end = i + 1;
      while (end < lines.size() && lines[end].kind != Line::Section) ++end;
      return std::make_pair(i, end);
    }
    return std::nullopt;
  }
  std::optional<std::size_t> FindKey(std::pair<std::size_t, std::size_t> section, std::string_view key) const {
    for (std::size_t i = section.first + 1; i < section.second; ++i)
      if (lines[i].kind == Line::Entry && Same(lines[i].name, key)) return i;
    return std::nullopt;
  }
};

// The host path of a profile file: a bare name lives in the Windows
// directory, where an existing file of another letter case is the one.
std::string ProfilePath(const char* fileName) {
  std::string_view name(fileName);
  if (name.find_first_of("\\/:") != std::string_view::npos) return zel::win32::HostPath(name);
  fs::path dir = zel::win32::MachineSubfolder("windows");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string found = entry.path().filename().string();
    if (Same(found, name)) return entry.path().string();
  }
  return (dir / std::string(name)).string();
}

// Reads the file; a missing file reads as empty. False when it cannot be
// read for another reason.
bool Load(const std::string& path, Profile* profile) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    return !fs::exists(path, ec);
  }
  std::stringstream all;
  all << in.rdbuf();
  std::string bytes = all.str();
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t nl = bytes.find('\n', start);
    std::string raw, eol;
    if (nl == std::string::npos) {
      raw = bytes.substr(start);
      start = bytes.size();
    } else {
      raw = bytes.substr(start, nl - start);
      eol = "\n";
      start = nl + 1;
    }
    if (!raw.empty() && raw.back() == '\r') {
      raw.pop_back();
      eol = "\r" + eol;
    }
    profile->lines.push_back(ParseLine(std::move(raw), std::move(eol)));
  }
  return true;
}

// Writes the whole file under a temporary name beside it, then renames it
// into place, so that a reader sees the old file or the new one.
DWORD Save(const std::string& path, const Profile& profile) {
  std::string bytes;
  for (const auto& line : profile.lines) bytes += line.raw + line.eol;
  std::string temp = path + ".zel-" + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      std::error_code ec;
      fs::path parent = fs::path(path).parent_path();
      return parent.empty() || fs::is_directory(parent, ec) ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::remove(temp.c_str());
      return ERROR_WRITE_FAULT;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

Line NewLine(std::string raw) { return ParseLine(std::move(raw), "\r\n"); }

// A list of NUL-terminated names with one more NUL; cut to size-2 and two
// NULs when it does not fit.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  std::string all;
  for (const auto& n : names) all += n + '\0';
  if (size == 0) return 0;
  if (all.size() + 1 <= size) {
    std::memcpy(buffer, all.data(), all.size());
    buffer[all.size()] = '\0';
    if (all.empty() && size >= 2) buffer[1] = '\0';
    return static_cast<DWORD>(all.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  if (size > 2) std::memcpy(buffer, all.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

DWORD CopyValue(std::string_view value, LPSTR buffer, DWORD size) {
  if (size == 0) return 0;
  std::size_t n = std::min<std::size_t>(value.size(), size - 1);
  if (n > 0) std::memcpy(buffer, value.data(), n);  // an empty view may carry no pointer
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

void AddUnique(std::vector<std::string>* names, const std::string& name) {
  for (const auto& n : *names)
    if (Same(n, name)) return;
  names->push_back(name);
}

// Ends a line that a new one is to follow. The file's last line may end in
// nothing or in a CR alone, which the reader does not take for a line end:
// the new line would become part of it.
void EndLine(Line& line) {
  if (line.eol.empty() || line.eol.back() != '\n') line.eol = "\r\n";
}

bool HasLineBreak(const char* s) { return s != nullptr && std::strpbrk(s, "\r\n") != nullptr; }

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
  if (buffer == nullptr || fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Profile profile;
  if (!Load(ProfilePath(fileName), &profile)) profile.lines.clear();
  if (section == nullptr) {
    std::vector<std::string> names;
    for (const auto& line : profile.lines)
      if (line.kind == Line::Section) AddUnique(&names, line.name);
    return CopyList(names, buffer, size);
  }
  auto found = profile.FindSection(section);
  if (key == nullptr) {
    std::vector<std::string> names;
    if (found)
      for (std::size_t i = found->first + 1; i < found->second; ++i)
        if (profile.lines[i].kind == Line::Entry) AddUnique(&names, profile.lines[i].name);
    return CopyList(names, buffer, size);
  }
  if (found) {
    if (auto at = profile.FindKey(*found, key)) return CopyValue(profile.lines[*at].value, buffer, size);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyValue(TrimRight(defaultValue ? defaultValue : ""), buffer, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
  char value[64];
  DWORD n = GetPrivateProfileStringA(section, key, "", value, sizeof value, fileName);
  if (n == 0) return static_cast<UINT>(defaultValue);
  const char* p = value;
  bool negative = *p == '-';
  if (negative || *p == '+') ++p;
  UINT result = 0;
  while (*p >= '0' && *p <= '9') result = result * 10 + static_cast<UINT>(*p++ - '0');
  return negative ? 0u - result : result;
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  if (section == nullptr) {
    // All three null asks to flush the cache; nothing is cached here.
    if (key == nullptr && value == nullptr) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (fileName == nullptr || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = ProfilePath(fileName);
  Profile profile;
  if (!Load(path, &profile)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto found = profile.FindSection(section);
  auto& lines = profile.lines;
  if (key == nullptr) {
    if (!found) return TRUE;
    while (found) {
      lines.erase(lines.begin() + static_cast<long>(found->first), lines.begin() + static_cast<long>(found->second));
      found = profile.FindSection(section, found->first);
    }
  } else if (value == nullptr) {
    if (!found) return TRUE;
    auto at = profile.FindKey(*found, key);
    if (!at) return TRUE;
    lines.erase(lines.begin() + static_cast<long>(*at));
  } else if (found) {
    std::string entry = std::string(key) + "=" + value;
    if (auto at = profile.FindKey(*found, key)) {
      // Keep the key's spelling and the line's own ending.
      std::string eol = lines[*at].eol;
      lines[*at] = ParseLine(lines[*at].name + "=" + value, eol.empty() ? "\r\n" : eol);
    } else {
      // After the section's last non-blank line, before its blank ones.
      std::size_t insert = found->second;
      while (insert > found->first + 1 && lines[insert - 1].kind == Line::Other && Trim(lines[insert - 1].raw).empty())
        --insert;
      EndLine(lines[insert - 1]);
      lines.insert(lines.begin() + static_cast<long>(insert), NewLine(entry));
    }
  } else {
    if (!lines.empty()) {
      EndLine(lines.back());
      if (!Trim(lines.back().raw).empty()) lines.push_back(NewLine(""));
    }
    lines.push_back(NewLine("[" + std::string(section) + "]"));
    lines.push_back(NewLine(std::string(key) + "=" + value));
  }
  DWORD rc = Save(path, profile);
  if (rc != ERROR_SUCCESS) {
    SetLastError(rc);
    return FALSE;
  }
  return TRUE;
}
