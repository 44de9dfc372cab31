// Windows and DOS paths mapped onto the host file system.
//
// Shared by the DOS services (platform/dos) and the Win32 file API: every
// path the kit's code names ("C:\GW\OUT\", "M:GLB\MASTER.GLB", "\IN\ZEL1.TMP")
// is turned into a host path here, in one place.
//
//   DriveRoot        host directory behind a drive letter
//   ParseDosPath     a path split into drive and components, "." and ".." folded
//   MapToHost        a path resolved to a host path, components matched without case
//   IsPlainComponent a name from outside that is safe to join to a directory
//   HostToDosPath    a host directory named back as a drive path (start directory)
//
// Drive letters come from ZEL_DRIVES ("C=/srv/zel/c;M=/srv/po"); an unmapped
// letter is $ZEL_MACHINE/drives/<letter> (ZEL_MACHINE defaults to ./machine),
// created on first use. Backslash and slash both separate components. A path
// that starts with "/" is a host path: it is not drive-mapped, but what
// follows still gets the case-blind lookup, so "/srv/po\GLB\MASTER.GLB"
// works. Lookup takes an exact match first, then the first entry (in name
// order) equal ignoring ASCII case; a component that matches nothing keeps
// the spelling given, so new files are created as named.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::fs {

// Where relative paths start from: the caller's current drive and each
// drive's current directory. The DOS layer and the Win32 layer keep their
// own and hand them in.
class CurrentDirectories {
 public:
  virtual ~CurrentDirectories() = default;
  // Upper-case drive letter.
  virtual char CurrentDrive() const = 0;
  // The drive's current directory as components below its root.
  virtual std::vector<std::string> CurrentDirOf(char drive) const = 0;
};

// A path taken apart: a drive path (drive letter and components from its
// root) or a host path (components from the host's root, drive 0).
struct DosPath {
  char drive = 0;  // 'A'..'Z', or 0 for a host path
  std::vector<std::string> components;

  // "M:\GLB\MASTER.GLB", or "/srv/po/GLB" for a host path.
  std::string ToString() const;
};

// Host directory of a drive letter (either case); creates the default
// folder of an unmapped letter. nullopt for a character that is no letter
// or a default folder that cannot be created.
std::optional<std::string> DriveRoot(char letter);

// Splits a path against the current directories and folds "." and "..",
// which never climb above the drive's root. nullopt for an empty path, a
// bad drive letter or a component holding a character DOS cannot name
// (control characters, NUL, < > " | ? * in a path being resolved).
std::optional<DosPath> ParseDosPath(std::string_view path, const CurrentDirectories& cwd);

// Drive letters connected to a host directory for the life of the process
// (the connections of network shares, platform/win32/network.h); a
// connection comes before ZEL_DRIVES and the default folder.
// ConnectDrive fails for a letter in use; DisconnectDrive for one that is
// not connected.
bool ConnectDrive(char letter, const std::string& hostRoot);
bool DisconnectDrive(char letter);
std::optional<std::string> DriveConnection(char letter);
// A letter in use: connected, mapped by ZEL_DRIVES, or one whose default
// folder has been made (by a use of the drive).
bool DriveInUse(char letter);

// Resolves a parsed path to a host path, matching every component without
// regard to case. nullopt when the drive has no root.
std::optional<std::string> MapToHost(const DosPath& path);

// ParseDosPath and MapToHost in one.
std::optional<std::string> MapToHost(std::string_view path, const CurrentDirectories& cwd);

// True when a name that came from outside (a directory entry, a field of a
// file) is one plain component: not empty, not "." or "..", no separator,
// drive colon, NUL or control character. Such a name joined to a directory
// stays inside it.
bool IsPlainComponent(std::string_view name);

// The drive path that names an existing host directory: the drive whose
// root holds it most closely (the longest matching root, after links are
// resolved; on a tie the letter listed first in ZEL_DRIVES, then the
// lowest default folder that already exists) and the components below that
// root as the host spells them. nullopt when no drive root holds it, or a
// component below the root is one DOS cannot name. Creates nothing.
std::optional<DosPath> HostToDosPath(std::string_view hostDir);

// Case-blind ASCII comparison, the rule for every name the layer matches.
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace zel::fs
