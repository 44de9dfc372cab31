// The setup INF file: sections of lines, each line an optional key and a
// list of fields, as the setup program's zel3eset.inf is written:
//
//   ; comment
//   [Gateway]
//   1, zel3eapi.exe, SIZE=40960
//   1, readme.txt, RENAME=zel3e.txt
//   Title = "ZEL Gateway", 2
//
// Fields are separated by commas and trimmed; a field in double quotes keeps
// its spaces, commas and semicolons, with "" for a quote. A line has a key
// when an '=' outside quotes comes before its first comma. Section names are
// compared without case; a file ends at Ctrl-Z. A section header without its
// ']' or a quote left open is an error, with its line number.
//
//   FOpenInf                reads the file (Win32 path) as the open INF
//   CLinesFromInfSection    the number of lines of a section (0: missing)
//   CbGetInfSectionKeyField field n (from 1; 0 is the key) of the line
//                           with that key
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/setupkit/symbols.h"

constexpr DWORD ERROR_BAD_FORMAT = 11;

BOOL FOpenInf(LPCSTR path, BOOL check, BOOL symbols);
USHORT CLinesFromInfSection(LPCSTR section);
CB CbGetInfSectionKeyField(LPCSTR section, LPCSTR key, USHORT field, LPSTR buffer, CB size);

namespace zel::setupkit {

struct InfLine {
  std::string key;  // empty when the line has none
  std::vector<std::string> fields;
};

struct InfSection {
  std::string name;
  std::vector<InfLine> lines;
};

class InfFile {
 public:
  // nullopt with a message ("line 7: ...") in *error when the text is bad.
  static std::optional<InfFile> Parse(std::string_view text, std::string* error);
  const InfSection* Section(std::string_view name) const;
  const std::vector<InfSection>& Sections() const { return sections_; }

 private:
  std::vector<InfSection> sections_;
};

// A file line of a copy section: the disk, the source name and its options.
struct InfFileEntry {
  std::string disk;
  std::string source;
  std::string rename;   // the name at the destination when it differs
  long long size = -1;  // SIZE= when given
};
std::optional<InfFileEntry> ParseFileLine(const InfLine& line);

// The INF that FOpenInf opened last (nullptr before); CloseInf forgets it.
const InfFile* OpenedInf();
void CloseInf();

}  // namespace zel::setupkit
