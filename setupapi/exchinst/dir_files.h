// The installation library's way into the Exchange directory: the directory
// import and export files, the parameter blocks it gives the directory API,
// the reader of export files, and the generic operations built on them.
// Only the library calls these (they trace at the private level).
//
//   FCsvGetRecord       one line of an open export file, control bytes dropped
//   FCsvGetField        one field of a record, or one value of a field ("%")
//   HrDirImportObject   writes an import file (header line, CR LF, value
//                       line) and runs the batch import on it
//   HrDirExportObject   writes an export file holding the requested header
//                       and runs the batch export into it; the file stays
//                       for the caller (removed again when the export fails)
//   HrDirEnumDNs        the Obj-Dist-Name of every exported object, as a
//                       multi-string (null when there is none)
//   HrDirObjectExists   0 when the object is there (a Modify that changes
//                       nothing)
//   HrDeleteObject      a Delete row
//   HrDirReadAttribute  one attribute of one object, by its own
//                       distinguished name, as the export writes it
//
// The temporary files are unique names with the prefix "EXCH" in the
// temporary directory; none outlives its call but the export file that
// HrDirExportObject hands its caller. A directory API answer other than 0
// is E_FAIL; file and platform failures are the folded last error.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/dapi/batch.h"
#include "platform/win32/errors.h"
#include "platform/win32/types.h"

namespace zel::exchinst {

inline constexpr size_t kDirectoryLine = 2048;
inline constexpr size_t kDirectoryName = 2048;
inline constexpr WORD kExportRecord = 2048;
inline constexpr WORD kExportColumn = 260;
inline constexpr size_t kExportFileName = 261;

inline constexpr DWORD kImportFlags = 0x01800F84;
inline constexpr DWORD kExportFlagsAdded = 0x00800E80;
inline constexpr DWORD kExportOrganizations = 0x00020000;
inline constexpr DWORD kExportOneObject = 0x00040000;

// The directory API's two batch entry points. Tests put a double in their
// place; an empty function restores the directory's own.
struct DapiCalls {
  std::function<DWORD(const DAPI_PARAMS*)> batchImport;
  std::function<DWORD(const DAPI_PARAMS*)> batchExport;
};
void SetDapiCalls(DapiCalls calls);

// parts joined into *out when the result fits a buffer of that many bytes
// with its NUL; the "%s%s/cn=%s" compositions of names.
bool FJoinName(std::string* out, std::initializer_list<std::string_view> parts, size_t buffer = kDirectoryName);

// The header and value lines of one import, each within its 2048-byte
// buffer: a column that would not fit marks the pair as overflowing.
class DirImportLines {
 public:
  void Add(std::string_view column, std::string_view value);
  bool Fits() const { return fits_; }
  const char* Header() const { return header_.c_str(); }
  const char* Values() const { return values_.c_str(); }

 private:
  std::string header_, values_;
  bool fits_ = true;
};

}  // namespace zel::exchinst

BOOL FCsvGetRecord(WORD limit, HANDLE file, LPSTR record);
BOOL FCsvGetField(WORD limit, WORD field, char separator, LPCSTR record, LPSTR fieldBuffer);

HRESULT HrDirImportObject(LPCSTR server, LPCSTR basePoint, LPCSTR headerLine, LPCSTR valueLine);
HRESULT HrDirExportObject(LPCSTR server, LPCSTR basePoint, DWORD flags, const LPCSTR* classes, LPCSTR attributeHeader,
                          LPSTR exportFileName);
HRESULT HrDirEnumDNs(LPCSTR basePoint, LPCSTR server, DWORD flags, const LPCSTR* classes, LPSTR* result);
HRESULT HrDirObjectExists(LPCSTR server, LPCSTR basePoint, LPCSTR objectClass, LPCSTR commonName);
HRESULT HrDeleteObject(LPCSTR server, LPCSTR basePoint, LPCSTR commonName, LPCSTR objectClass);
// field: kExportRecord bytes.
HRESULT HrDirReadAttribute(LPCSTR server, LPCSTR distinguishedName, LPCSTR attribute, LPSTR field);
