// Batch import and export of directory objects through delimited files.
#include "platform/dapi/batch.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dapi/directory.h"
#include "platform/win32/computer_name.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"

namespace {

using zel::dapi::DirAttribute;
using zel::dapi::DirObject;
using zel::dapi::DirValue;

// The null test comes first because the rest reads through p. A column separator is required,
// while chQuote and chMVSep may be 0, which turns quoting or value splitting off.
bool Valid(const DAPI_PARAMS* p) {
  return p && p->dwDAPISignature == DAPI_SIGNATURE && p->pszFileName && *p->pszFileName && p->chColSep &&
         zel::win32::IsThisComputer(p->pszDSAName);
}

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Attributes whose values are octet strings: an import gives them as
// hexadecimal text.
bool OctetString(const std::string& name) { return Same(name, "File-Version"); }

// Answers 0 to 15, or -1 for any other character, which HexBytes takes as failure.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Even-length hexadecimal text as bytes; false for anything else.
bool HexBytes(const std::string& text, std::string* bytes) {
  // "4A6f" becomes the two bytes 0x4A and 0x6F. Empty text succeeds with no bytes. After a
  // failure, bytes may hold the part already converted.
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// The result has at least one value, and empty pieces are kept: "a;;b" split at ';' gives "a", ""
// and "b".
std::vector<std::string> SplitValues(const std::string& field, char sep) {
  std::vector<std::string> out;
  if (!sep) return {field};
  size_t start = 0;
  for (size_t at; (at = field.find(sep, start)) != std::string::npos; start = at + 1)
    out.push_back(field.substr(start, at - start));
  out.push_back(field.substr(start));
  return out;
}

// Binary mode leaves line ends as they are for DirSplitRecords to interpret. False means the file
// could not be opened.
bool ReadFile(const char* path, std::string* bytes) {
  std::ifstream in(zel::win32::HostPath(path), std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

// The bytes of a "=file" value: a file named by whoever wrote the import
// file, so only a regular file of at most 16 MB is taken (a device, a pipe
// or a folder would read without end or not at all); anything else fails
// the row.
constexpr std::uintmax_t kMaxValueFile = 16u << 20;

bool ReadValueFile(const char* path, std::string* bytes) {
  // O_NONBLOCK keeps the open from waiting on a pipe with no writer. Type and size are then
  // checked on the open descriptor, not the path, so the file checked is the file read.
  int fd = ::open(zel::win32::HostPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= kMaxValueFile;
  if (ok) {
    bytes->assign(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so the loop goes on until the size seen by fstat
    // is reached. An interrupted read is repeated; an end of file before that size fails, as the
    // file has shrunk.
    while (ok && got < bytes->size()) {
      ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

// Applies one row in two stages: it first gathers the class, mode, name and values, then changes
// the directory. A value that cannot be converted or read therefore fails the row before anything
// is stored.
bool ImportRecord(const DAPI_PARAMS* p, const std::vector<std::string>& header, const std::vector<std::string>& row) {
  std::string cls, mode = "Create", commonName, dn;
  std::vector<DirAttribute> attributes, emptied;
  // A row shorter than the header leaves the missing columns untouched, even in a Modify row, and
  // fields beyond the header are ignored.
  for (size_t i = 0; i < header.size() && i < row.size(); ++i) {
    const std::string& name = header[i];
    if (Same(name, "Obj-Class")) {
      cls = row[i];
    } else if (Same(name, "Mode")) {
      mode = row[i];
    } else if (Same(name, "Obj-Dist-Name")) {
      dn = row[i];
    } else {
      // Common-Name serves twice: it can build the object's name below, and it is stored as an
      // attribute. An empty one is not cleared by a Modify row.
      if (Same(name, "Common-Name")) commonName = row[i];
      // An empty field creates nothing; in a change it clears the attribute.
      if (row[i].empty()) {
        if (!Same(name, "Common-Name")) emptied.push_back(DirAttribute{name, {}});
        continue;
      }
      DirAttribute attribute{name, {}};
      for (const std::string& v : SplitValues(row[i], p->chMVSep)) {
        std::string bytes;
        // A lone "=" is ordinary text, since no file name follows it.
        if (v.size() > 1 && v[0] == '=') {
          if (!ReadValueFile(v.c_str() + 1, &bytes)) return false;
          attribute.values.push_back(DirValue::Bytes(bytes));
        } else if (OctetString(name)) {
          if (!HexBytes(v, &bytes)) return false;
          attribute.values.push_back(DirValue::Bytes(bytes));
        } else {
          attribute.values.push_back(DirValue::Text(v));
        }
      }
      attributes.push_back(attribute);
    }
  }
  // Obj-Dist-Name wins over Common-Name. Otherwise base point "/o=ORG/ou=SITE" and Common-Name
  // "GW" give "/o=ORG/ou=SITE/cn=GW".
  if (dn.empty()) {
    if (commonName.empty()) return false;
    dn = std::string(p->pszBasePoint ? p->pszBasePoint : "") + "/cn=" + commonName;
  }
  if (Same(mode, "Create")) {
    // Creating an object that exists is no failure: it keeps its class and the row's attributes
    // are set on it. This makes an import file repeatable.
    LONG created = zel::dapi::DirCreateObject(dn, cls);
    if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) return false;
  } else if (Same(mode, "Modify") || Same(mode, "Delete")) {
    // A change names an object that is there, of the class it has.
    DirObject existing;
    if (zel::dapi::DirGetObject(dn, &existing) != ERROR_SUCCESS) return false;
    // A row without a class skips the class check.
    if (!cls.empty() && !Same(existing.objectClass, cls.c_str())) return false;
    if (Same(mode, "Delete")) return zel::dapi::DirDeleteObject(dn) == ERROR_SUCCESS;
    // An attribute with an empty value list makes DirSetAttributes delete the stored values.
    // Create rows skip this step, so their empty fields have no effect.
    if (Same(mode, "Modify")) attributes.insert(attributes.end(), emptied.begin(), emptied.end());
  } else {
    return false;
  }
  return attributes.empty() || zel::dapi::DirSetAttributes(dn, attributes) == ERROR_SUCCESS;
}

// Quotes a field only where DirSplitRecords would otherwise misread it. With ',' and '"' as
// separator and quote, a"b is written as "a""b". Without a quote character the text goes out
// unchanged.
std::string Field(const std::string& text, const DAPI_PARAMS* p) {
  bool needs = text.find_first_of(std::string{p->chColSep, '\r', '\n'} + (p->chQuote ? std::string{p->chQuote} : "")) !=
               std::string::npos;
  if (!needs || !p->chQuote) return text;
  std::string out(1, p->chQuote);
  for (char c : text) {
    if (c == p->chQuote) out += c;
    out += c;
  }
  out += p->chQuote;
  return out;
}

// Bytes 0x0F and 0xA0 give "0x0FA0". The loop variable is unsigned so that c >> 4 stays within 0
// to 15; a negative char would index outside kDigits.
std::string ValueText(const DirValue& v) {
  if (!v.binary) return v.bytes;
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex = "0x";
  for (unsigned char c : v.bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// A null list takes every class, but a list holding just its closing null takes none.
bool ClassWanted(const DAPI_PARAMS* p, const std::string& cls) {
  if (!p->rgpszClasses) return true;
  for (LPSTR* c = p->rgpszClasses; *c; ++c)
    if (Same(cls, *c)) return true;
  return false;
}

}  // namespace

// Reads character by character, with quoted telling whether separators and line ends are plain
// text. A quote may open in mid-field: a"b,c"d is the single field ab,cd. The flag any records
// that the line held something, so an empty line is skipped while a line of just "" is a record
// with one empty field.
std::vector<std::vector<std::string>> zel::dapi::DirSplitRecords(std::string_view text, char sep, char quote) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // The doubled quote must be tested before the closing one, or the first of the pair would
      // end the quoting.
      if (c == quote && i + 1 < text.size() && text[i + 1] == quote) {
        field += quote;
        ++i;
      } else if (c == quote) {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    if (quote && c == quote) {
      quoted = true;
      any = true;
    } else if (c == sep) {
      fields.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\r' || c == '\n') {
      // CR, LF and CR LF each count as one line end.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (any || !field.empty()) {
        fields.push_back(field);
        records.push_back(fields);
      }
      fields.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  // The last record may lack a line end. A quote still open here also ends with the text, keeping
  // what was gathered.
  if (any || !field.empty()) {
    fields.push_back(field);
    records.push_back(fields);
  }
  return records;
}

// The first record is the header that ImportRecord matches to each later row by position. Rows are
// applied in file order and independently: a failed one is counted, and those before and after it
// stand.
DWORD BatchImport(const DAPI_PARAMS* params) {
  if (!Valid(params)) return ERROR_INVALID_PARAMETER;
  std::string text;
  if (!ReadFile(params->pszFileName, &text)) return ERROR_FILE_NOT_FOUND;
  auto records = zel::dapi::DirSplitRecords(text, params->chColSep, params->chQuote);
  if (records.empty()) return 0;
  DWORD failed = 0;
  for (size_t r = 1; r < records.size(); ++r)
    if (!ImportRecord(params, records[0], records[r])) ++failed;
  return failed;
}

DWORD BatchExport(const DAPI_PARAMS* params) {
  if (!Valid(params)) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> requested;
  std::string existing;
  // The old file must be read for its header before the output stream truncates it at the end. A
  // file that cannot be opened is no error; the columns then come from the objects.
  if (ReadFile(params->pszFileName, &existing)) {
    auto records = zel::dapi::DirSplitRecords(existing, params->chColSep, params->chQuote);
    if (!records.empty()) requested = records[0];
  }
  std::vector<std::string> dns;
  const char* base = params->pszBasePoint ? params->pszBasePoint : "";
  if (params->dwFlags & DAPI_EXPORT_BASE_OBJECT) {
    DirObject object;
    if (zel::dapi::DirGetObject(base, &object) == ERROR_SUCCESS) dns.push_back(object.dn);
  } else if (zel::dapi::DirListObjects(base, &dns) != ERROR_SUCCESS) {
    return ERROR_WRITE_FAULT;
  }
  std::vector<DirObject> objects;
  DWORD failed = 0;
  // Names and objects are read in separate transactions, so an object may vanish in between. It is
  // counted as failed and the export goes on.
  for (const std::string& dn : dns) {
    DirObject object;
    if (zel::dapi::DirGetObject(dn, &object) != ERROR_SUCCESS) {
      ++failed;
      continue;
    }
    if (ClassWanted(params, object.objectClass)) objects.push_back(object);
  }
  // These two stay first because the row loop fills them by position. The listed check ignores
  // case and drops repeats: a requested line of Common-Name, obj-class adds only Common-Name.
  std::vector<std::string> columns = {"Obj-Class", "Obj-Dist-Name"};
  auto listed = [&](const std::string& name) {
    for (const std::string& c : columns)
      if (Same(c, name.c_str())) return true;
    return false;
  };
  if (!requested.empty()) {
    for (const std::string& name : requested)
      if (!listed(name)) columns.push_back(name);
  } else {
    for (const DirObject& o : objects)
      for (const DirAttribute& a : o.attributes)
        if (!listed(a.name)) columns.push_back(a.name);
  }
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i)
    out += (i ? std::string(1, params->chColSep) : "") + Field(columns[i], params);
  out += "\r\n";
  for (const DirObject& o : objects) {
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string text;
      if (i == 0) {
        text = o.objectClass;
      } else if (i == 1) {
        text = o.dn;
      } else if (const DirAttribute* a = o.Find(columns[i])) {
        // An object without the attribute leaves text empty, yet its separator is still written,
        // which keeps the later columns in line.
        for (size_t v = 0; v < a->values.size(); ++v)
          text += (v ? std::string(1, params->chMVSep) : "") + ValueText(a->values[v]);
      }
      out += (i ? std::string(1, params->chColSep) : "") + Field(text, params);
    }
    out += "\r\n";
  }
  // The whole output is ready before the file is opened, so the earlier error returns leave an
  // existing file as it was.
  std::ofstream file(zel::win32::HostPath(params->pszFileName), std::ios::binary | std::ios::trunc);
  if (!file || !file.write(out.data(), static_cast<std::streamsize>(out.size()))) return ERROR_WRITE_FAULT;
  return failed;
}
