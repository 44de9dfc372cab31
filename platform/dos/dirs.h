// DOS directory services: current drive and directory, path resolution,
// attributes, delete, rename, directories and file search.
//
//   GetCurrentDrive, SetCurrentDrive, GetCurrentDir, ChangeDir
//   ResolvePath            a DOS path to the host path it names
//   GetAttributes, SetAttributes   read-only is the owner write bit
//   IsPlainFile            a regular file, not a link or device
//   Delete, Rename         refused with 32 while the file is open anywhere
//   MakeDir, RemoveDir
//   FindFirst, FindNext    wildcard search, names matched without case
//
// The current drive starts as C: and every drive's current directory as its
// root; both live for the process, as under DOS. Paths go through
// platform/fs, so drive letters follow ZEL_DRIVES.
//
// Wildcards follow DOS 8.3 rules on the name and the extension separately:
// "*" matches any run, "?" one character (or none at the end of a part); a
// pattern without a dot matches names without an extension, except "*",
// which matches every name. Entries come in name order. Hidden and system
// attributes are never reported; directories only when asked for; "." and
// ".." are not listed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/files.h"
#include "platform/fs/path.h"

namespace zel::dos {

constexpr WORD kAttrReadOnly = 0x01;
constexpr WORD kAttrHidden = 0x02;
constexpr WORD kAttrSystem = 0x04;
constexpr WORD kAttrDirectory = 0x10;
constexpr WORD kAttrArchive = 0x20;

char GetCurrentDrive();
WORD SetCurrentDrive(char letter);
// The drive's current directory as "\MAIL\DATA" ("\" at the root); drive 0
// is the current drive.
WORD GetCurrentDir(char drive, std::string* out);
WORD ChangeDir(std::string_view path);

// The current drive and directories, for platform/fs.
const fs::CurrentDirectories& CurrentDirs();
std::optional<std::string> ResolvePath(std::string_view path);

WORD GetAttributes(std::string_view path, WORD* attributes);
// Only the read-only bit is kept; the others are accepted and ignored.
WORD SetAttributes(std::string_view path, WORD attributes);
bool Exists(std::string_view path);
// True when the path names a regular file itself, not a directory, device
// or link to somewhere else. A DOS directory holds nothing else; the kit
// takes a file from a directory another party writes into (a gateway's IN
// and OUT) only when it is one.
bool IsPlainFile(std::string_view path);

WORD Delete(std::string_view path);
// Without replace an existing target fails with 5, as DOS does; with it the
// target is replaced in one step (the host's rename).
WORD Rename(std::string_view from, std::string_view to, bool replace = false);
WORD MakeDir(std::string_view path);
WORD RemoveDir(std::string_view path);

struct FindData {
  std::string name;  // as stored
  WORD attributes = 0;
  std::uint32_t size = 0;
  WORD time = 0;  // DOS packed time and date of the last write
  WORD date = 0;

  struct Search;
  std::shared_ptr<Search> search;
};

// Fills found with the first match; 18 when nothing matches, 3 when the
// directory does not exist.
WORD FindFirst(std::string_view pattern, WORD attributes, FindData* found);
WORD FindNext(FindData* found);

// The matching rule of FindFirst, for callers that filter names themselves.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace zel::dos
