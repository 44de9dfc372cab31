// The check of a directory import file from the switch (directory_import_check.h).
#include "gateway/flow/directory_import_check.h"

#include <strings.h>

#include "platform/dapi/batch.h"
#include "platform/fs/path.h"

namespace zel::flow {
namespace {

constexpr char kSeparator = ',';
constexpr char kQuote = '"';
constexpr char kValueSeparator = '%';
constexpr const char* kCustomRecipient = "Remote-Address";

// Column names, classes and modes all compare through here, so a file may write "obj-class" or
// "CREATE" in any letter case.
bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The reverse of what the reader does: a field is quoted only when it holds a comma, a quote or a
// line end, and inner quotes are doubled. A field a"b goes out as "a""b"; a plain field goes out
// unchanged.
std::string Quoted(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string out(1, kQuote);
  for (char c : field) {
    if (c == kQuote) out += kQuote;
    out += c;
  }
  return out + kQuote;
}

std::string Line(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + Quoted(fields[i]);
  return line + "\r\n";
}

// Gives the index of the first header field with that name, or -1, which CheckRow's field lookup
// turns into an empty value.
int Column(const std::vector<std::string>& header, const char* name) {
  for (size_t i = 0; i < header.size(); ++i)
    if (Same(header[i], name)) return static_cast<int>(i);
  return -1;
}

// "=NAME" values made to name files of the gateway directory; false when a
// value names anything but one plain file name.
bool RewriteFileValues(std::string* field, const std::string& gatewayDirectory) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = field->find(kValueSeparator, start);
    std::string value = field->substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A lone "=" names no file and is copied as it stands.
    if (value.size() > 1 && value[0] == '=') {
      if (!zel::fs::IsPlainComponent(std::string_view(value).substr(1))) return false;
      value = "=" + gatewayDirectory + value.substr(1);
    }
    out += value;
    // The last value has no "%" after it. Leaving here, after the append, keeps the number of
    // values, even when the last one is empty.
    if (end == std::string::npos) break;
    out += kValueSeparator;
    start = end + 1;
  }
  *field = out;
  return true;
}

// Why a row is refused, or empty when it is accepted (its file values rewritten).
std::string CheckRow(std::vector<std::string>& row, const std::vector<std::string>& header, int classColumn,
                     int modeColumn, int nameColumn, const std::string& gatewayDirectory,
                     const ExistingClass& existingClass) {
  // Rows may be shorter than the header and a column may be absent; both read as an empty value
  // instead of indexing past the row.
  auto field = [&](int column) { return column >= 0 && static_cast<size_t>(column) < row.size() ? row[column] : ""; };
  // Without a Mode column each row counts as Create. When the column is there but the cell is
  // empty, the mode is "" and the row is refused below.
  std::string cls = field(classColumn), mode = modeColumn >= 0 ? field(modeColumn) : "Create", name = field(nameColumn);
  if (!Same(cls, kCustomRecipient)) return "class \"" + cls + "\" is not a custom recipient (Remote-Address)";
  if (!Same(mode, "Create") && !Same(mode, "Modify") && !Same(mode, "Delete"))
    return "mode \"" + mode + "\" is unknown";
  // The caller looks the object up as container + "/cn=" + name, so a "/" would lead to a
  // different level of the directory.
  if (name.empty() || name.find('/') != std::string::npos)
    return "common name \"" + name + "\" is not one name of the recipients container";
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return "common name holds a control character";
  // An empty callback skips the lookup. An empty answer means the name is free, and the row passes
  // in any of the three modes.
  std::string existing = existingClass ? existingClass(name) : std::string();
  if (!existing.empty() && !Same(existing, kCustomRecipient))
    return "\"" + name + "\" is a " + existing + ", not a custom recipient";
  // Rewriting comes last, so a row refused for its class, mode or name is never changed.
  for (size_t i = 0; i < row.size() && i < header.size(); ++i)
    if (!RewriteFileValues(&row[i], gatewayDirectory))
      return "a file value of " + header[i] + " names a file outside the gateway directory";
  return {};
}

}  // namespace

std::vector<std::vector<std::string>> ReadDelimitedRecords(std::string_view text, char separator, char quote) {
  // Read exactly as the import that takes the accepted rows reads them.
  return zel::dapi::DirSplitRecords(text, separator, quote);
}

ImportCheck CheckDirectoryImport(std::string_view text, const std::string& gatewayDirectory,
                                 const ExistingClass& existingClass) {
  ImportCheck check;
  auto records = ReadDelimitedRecords(text, kSeparator, kQuote);
  if (records.empty()) {
    check.firstRefusal = "the file is empty";
    return check;
  }
  const std::vector<std::string>& header = records[0];
  // The header record is not counted; the test for an empty file above keeps this subtraction from
  // wrapping.
  check.rows = records.size() - 1;
  int classColumn = Column(header, "Obj-Class"), modeColumn = Column(header, "Mode"),
      nameColumn = Column(header, "Common-Name");
  // A distinguished name would pick the object without the common name that CheckRow examines, so
  // the whole file is refused before any row is read.
  if (Column(header, "Obj-Dist-Name") >= 0) {
    check.firstRefusal = "the file names objects by Obj-Dist-Name";
    return check;
  }
  if (classColumn < 0 || nameColumn < 0) {
    check.firstRefusal = "the file has no Obj-Class or Common-Name column";
    return check;
  }
  check.accepted = Line(header);
  // Record 0 is the header, so r is also the row number shown in the refusal: "row 1" is the first
  // record after it.
  for (size_t r = 1; r < records.size(); ++r) {
    std::string why =
        CheckRow(records[r], header, classColumn, modeColumn, nameColumn, gatewayDirectory, existingClass);
    if (!why.empty()) {
      if (check.firstRefusal.empty()) check.firstRefusal = "row " + std::to_string(r) + ": " + why;
      continue;
    }
    // CheckRow took the record by reference, so this writes the rewritten file values, not those
    // the file came with.
    check.accepted += Line(records[r]);
    ++check.acceptedRows;
  }
  return check;
}

}  // namespace zel::flow
