// The setup INF reader.
#include "platform/setupkit/inf.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "platform/win32/registry_text.h"

namespace zel::setupkit {
namespace {

// Parses INF text into sections of keyed or plain lines and answers lookups on the one opened
// file. FOpenInf reads the file, InfFile::Parse cuts it into lines and SplitLine cuts those into
// fields; the result replaces g_opened only when the whole text parsed. The query calls reach it
// through OpenedInf and search sections in file order, so the first match wins. ParseFileLine
// gives copy lines their meaning separately, which lets other sections hold lines of any shape.
std::mutex g_lock;
std::optional<InfFile> g_opened;

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

std::string Fold(std::string_view s) { return zel::win32::text::UpperCp1252(std::string(s)); }

// Splits one line into key and fields; false when a quote stays open.
bool SplitLine(std::string_view text, InfLine* line) {
  std::vector<std::string> parts;
  std::string current;
  // For Title = "ZEL Gateway", 2 the '=' moves "Title" into the key, the quotes keep the inner
  // space, and the fields become "ZEL Gateway" and "2". Here quoted means inside quotes now, while
  // wasQuoted means the current field had quotes, so its blanks must survive finish.
  bool quoted = false, wasQuoted = false, keyed = false;
  auto finish = [&] {
    parts.push_back(wasQuoted ? current : Trim(current));
    current.clear();
    wasQuoted = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      // Blanks between the separator and the opening quote are not part of the field.
      if (Trim(current).empty()) current.clear();
      quoted = wasQuoted = true;
    } else if (c == ';') {
      break;
    } else if (c == ',') {
      // Once a field is stored, a later '=' is plain text, which keeps SIZE=40960 whole for
      // ParseFileLine.
      finish();
    } else if (c == '=' && parts.empty() && !keyed) {
      line->key = wasQuoted ? current : Trim(current);
      current.clear();
      wasQuoted = false;
      keyed = true;
    } else if (!(wasQuoted && (c == ' ' || c == '\t'))) {
      current += c;
    }
  }
  if (quoted) return false;
  // The last field has no comma after it. "1," yields "1" and an empty field, and "Key=" yields
  // one empty field.
  if (!parts.empty() || !Trim(current).empty() || wasQuoted || keyed) finish();
  line->fields = std::move(parts);
  return true;
}

}  // namespace

std::optional<InfFile> InfFile::Parse(std::string_view text, std::string* error) {
  if (size_t z = text.find('\x1A'); z != std::string_view::npos) text = text.substr(0, z);
  InfFile inf;
  size_t number = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Counted before blank and comment lines are skipped, so error messages give the line's place
    // in the file.
    ++number;
    // Trim removes just spaces and tabs, so the carriage return of a CRLF ending has to go here.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string trimmed = Trim(raw);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    auto fail = [&](const char* why) {
      if (error) *error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    if (trimmed[0] == '[') {
      size_t close = trimmed.find(']');
      if (close == std::string::npos) return fail("section name without ']'");
      // Text after the ']' is ignored. A repeated name gets its own entry, but Section finds the
      // first one.
      inf.sections_.push_back(InfSection{Trim(std::string_view(trimmed).substr(1, close - 1)), {}});
      continue;
    }
    if (inf.sections_.empty()) return fail("line outside any section");
    InfLine line;
    if (!SplitLine(trimmed, &line)) return fail("quote not closed");
    inf.sections_.back().lines.push_back(std::move(line));
  }
  return inf;
}

const InfSection* InfFile::Section(std::string_view name) const {
  std::string folded = Fold(name);
  for (const auto& s : sections_)
    if (Fold(s.name) == folded) return &s;
  return nullptr;
}

std::optional<InfFileEntry> ParseFileLine(const InfLine& line) {
  if (!line.key.empty() || line.fields.size() < 2 || line.fields[1].empty()) return std::nullopt;
  InfFileEntry entry;
  entry.disk = line.fields[0];
  entry.source = line.fields[1];
  for (size_t i = 2; i < line.fields.size(); ++i) {
    const std::string& f = line.fields[i];
    size_t eq = f.find('=');
    if (eq == std::string::npos) continue;
    std::string name = Fold(Trim(std::string_view(f).substr(0, eq)));
    std::string value = Trim(std::string_view(f).substr(eq + 1));
    if (name == "SIZE") {
      char* end = nullptr;
      long long n = std::strtoll(value.c_str(), &end, 10);
      // The whole value must be a number of 0 or more: "40960x" stops at the x, and the entire
      // line is refused rather than the option.
      if (end == value.c_str() || *end != '\0' || n < 0) return std::nullopt;
      entry.size = n;
    } else if (name == "RENAME") {
      entry.rename = value;
    }
  }
  return entry;
}

// The lock covers only taking the pointer. CloseInf destroys the file behind it and a successful
// FOpenInf replaces its sections, so section pointers must not be kept across either call.
const InfFile* OpenedInf() {
  std::lock_guard lock(g_lock);
  return g_opened ? &*g_opened : nullptr;
}

void CloseInf() {
  std::lock_guard lock(g_lock);
  g_opened.reset();
}

}  // namespace zel::setupkit

using namespace zel::setupkit;
using zel::win32::HostPath;

BOOL FOpenInf(LPCSTR path, BOOL, BOOL) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Binary mode hands line endings and Ctrl-Z to Parse unchanged.
  std::ifstream in(HostPath(path), std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  auto inf = InfFile::Parse(text.str(), &error);
  if (!inf) {
    SetLastError(ERROR_BAD_FORMAT);
    return FALSE;
  }
  std::lock_guard lock(g_lock);
  g_opened = std::move(inf);
  return TRUE;
}

USHORT CLinesFromInfSection(LPCSTR section) {
  const InfFile* inf = OpenedInf();
  const InfSection* s = inf && section ? inf->Section(section) : nullptr;
  return s ? static_cast<USHORT>(s->lines.size()) : 0;
}

CB CbGetInfSectionKeyField(LPCSTR section, LPCSTR key, USHORT field, LPSTR buffer, CB size) {
  // Emptied first, so a lookup that fails still leaves a terminated string.
  if (buffer && size) *buffer = '\0';
  const InfFile* inf = OpenedInf();
  const InfSection* s = inf && section ? inf->Section(section) : nullptr;
  if (s == nullptr || key == nullptr) return 0;
  std::string folded = zel::win32::text::UpperCp1252(key);
  for (const auto& line : s->lines) {
    if (zel::win32::text::UpperCp1252(line.key) != folded) continue;
    // Field 1 is fields[0]. A number past the end gives an empty value, and the result 0 then
    // looks the same as a missing key.
    std::string value = field == 0 ? line.key : (field <= line.fields.size() ? line.fields[field - 1] : "");
    if (buffer && size) {
      size_t n = std::min<size_t>(value.size(), size - 1);
      std::memcpy(buffer, value.data(), n);
      buffer[n] = '\0';
    }
    // The full length is returned even when the copy was cut: "ZEL Gateway" with size 5 stores
    // "ZEL " and returns 11, so a result of size or more means truncation.
    return static_cast<CB>(value.size());
  }
  return 0;
}
