// The directory API's batch import and export: delimited text files
// applied to and written from the directory (directory.h).
//
//   BatchImport  applies an import file: a header line of attribute names,
//                then one object per line ("Obj-Class", "Mode" Create,
//                Modify or Delete, "Common-Name" or "Obj-Dist-Name", then
//                attribute values; several values of one attribute are
//                separated by the multi-value separator; a value "=file"
//                takes a binary value's bytes from that file; an attribute
//                of octet-string syntax (File-Version) takes its bytes from
//                hexadecimal text). An empty field leaves the attribute
//                out of a Create row and clears it in a Modify row. A Modify
//                or Delete row needs the object to exist with the row's
//                class.
//   BatchExport  writes the objects below the base point: a header line of
//                the columns ("Obj-Class", "Obj-Dist-Name", then the
//                attributes: those named by the file's first line when it
//                has one, else every attribute the objects have), then one
//                line per object; binary values as "0x" and two upper-case
//                hexadecimal digits per byte. With DAPI_EXPORT_BASE_OBJECT
//                only the base point's own object is written; otherwise
//                every object below it (DAPI_EXPORT_SUBTREE is this
//                directory's way anyway)
//
// Both take the address of one parameter block that begins with the
// signature DAPI_SIGNATURE and answer 0 for success, else the number of
// objects that could not be imported or exported, or a Win32 code
// (ERROR_INVALID_PARAMETER for a bad block, ERROR_FILE_NOT_FOUND for a
// missing import file, ERROR_WRITE_FAULT for an export file that cannot be
// written). Fields that need quoting (holding a separator, the quote
// character or a line end) are enclosed in the quote character, an inner
// one doubled. Only the local directory is served: a server name must be
// null, empty or this computer's name (with or without leading
// backslashes). Other flag bits are accepted and change nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/types.h"

inline constexpr DWORD DAPI_SIGNATURE = 0x46414400;
inline constexpr DWORD DAPI_EXPORT_SUBTREE = 0x00020000;
inline constexpr DWORD DAPI_EXPORT_BASE_OBJECT = 0x00040000;

// The parameter block, fields in the order of the directory API's layout
// (with 32-bit pointers: signature at 0, flags at 4, file name at 12,
// server at 20, base point at 24, separators at 32 to 34, export class
// list at 100). Unused fields are 0.
struct DAPI_PARAMS {
  DWORD dwDAPISignature;
  DWORD dwFlags;
  LPSTR pszFileName;    // import or export file (a Windows or host path)
  LPSTR pszDSAName;     // the server: null, empty or this computer
  LPSTR pszBasePoint;   // distinguished name below which objects are taken
  CHAR chColSep;        // column separator
  CHAR chQuote;         // quote character
  CHAR chMVSep;         // multi-value separator
  LPSTR* rgpszClasses;  // export: null-ended list of classes, null for all
};

DWORD BatchImport(const DAPI_PARAMS* params);
DWORD BatchExport(const DAPI_PARAMS* params);

namespace zel::dapi {
// The records of a delimited file as the batch import reads them: quoted
// fields may hold separators, doubled quotes and line ends; empty lines
// are no records.
std::vector<std::vector<std::string>> DirSplitRecords(std::string_view text, char separator, char quote);
}  // namespace zel::dapi
