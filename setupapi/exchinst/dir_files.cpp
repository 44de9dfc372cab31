// Directory import and export files, the parameter blocks of the two batch
// calls, and the generic operations on one object built on them.
#include "setupapi/exchinst/dir_files.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/win32/file_handle.h"
#include "platform/win32/files.h"
#include "platform/win32/global_memory.h"
#include "setupapi/exchinst/arg_checks.h"
#include "setupapi/exchinst/conventions.h"

namespace zel::exchinst {
namespace {

// Talks to the directory through tab-separated text files. An import writes a header line and a
// value line to a temporary file and names it in a parameter block; an export writes only the
// header, lets the batch call fill the file, and reads the records back with the FCsv functions.
// Existence tests and deletions are one-row imports, while enumeration and attribute reading are
// exports. The batch calls go through g_calls, which is shared by the whole process, so a
// replacement affects all later operations.
DapiCalls g_calls;

DWORD CallBatchImport(const DAPI_PARAMS* block) {
  return g_calls.batchImport ? g_calls.batchImport(block) : BatchImport(block);
}
DWORD CallBatchExport(const DAPI_PARAMS* block) {
  return g_calls.batchExport ? g_calls.batchExport(block) : BatchExport(block);
}

// A file handle closed on every path; a failing close is recorded only.
class DirFile {
 public:
  DirFile() = default;
  ~DirFile() { Close(); }
  DirFile(const DirFile&) = delete;
  DirFile& operator=(const DirFile&) = delete;
  bool Open(LPCSTR name, DWORD access, DWORD disposition, DWORD flags) {
    Close();
    // Share mode 0 keeps others from opening the file while this handle is open, so the file has
    // to be closed before its name goes to the directory API.
    file_ = CreateFileA(name, access, 0, nullptr, disposition, flags, nullptr);
    return file_ != INVALID_HANDLE_VALUE;
  }
  HANDLE get() const { return file_; }
  bool Write(std::string_view text) {
    DWORD written = 0;
    return WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
  }
  void Close() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    if (!CloseHandle(file_)) TraceResult(E_FAIL, __FILE__, __LINE__);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// A unique temporary file (created empty by the platform) that is deleted
// when the owner lets go of it, unless kept.
class TempDirFile {
 public:
  ~TempDirFile() {
    // An empty name means there is nothing to delete: Make was not called, it failed, or Keep gave
    // the file away.
    if (name_[0] != '\0' && !DeleteFileA(name_)) TraceResult(E_FAIL, __FILE__, __LINE__);
  }
  HRESULT Make() {
    char directory[MAX_PATH] = {};
    DWORD length = GetTempPathA(sizeof directory, directory);
    // GetTempPathA returns the needed size, not an error, when the buffer is too small, so a
    // length at or above the buffer size also counts as failure.
    if (length == 0 || length >= sizeof directory) return HrFoldLastError();
    if (GetTempFileNameA(directory, "EXCH", 0, name_) == 0) {
      // Clearing the name keeps the destructor from deleting a file that was not created.
      name_[0] = '\0';
      return HrFoldLastError();
    }
    return S_OK;
  }
  const char* Name() const { return name_; }
  void Keep() { name_[0] = '\0'; }

 private:
  char name_[MAX_PATH + 1] = {};
};

// Writes the lines of a directory file into a made temporary file.
HRESULT HrWriteLines(const TempDirFile& temp, std::initializer_list<std::string_view> parts) {
  // This local handle closes on return, which leaves the file free for the batch call that
  // follows. The error codes below are folded before that close can change the last error.
  DirFile file;
  if (!file.Open(temp.Name(), GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL)) return HrFoldLastError();
  for (std::string_view part : parts)
    if (!file.Write(part)) return HrFoldLastError();
  return S_OK;
}

// The block only borrows the strings, so they must stay alive until the batch call returns. The
// tab set as column separator must match the one DirImportLines::Add, the export headers and the
// field reader use.
DAPI_PARAMS Block(DWORD flags, LPCSTR fileName, LPCSTR server, LPCSTR basePoint) {
  DAPI_PARAMS block{};
  block.dwDAPISignature = DAPI_SIGNATURE;
  block.dwFlags = flags;
  block.pszFileName = const_cast<LPSTR>(fileName);
  block.pszDSAName = const_cast<LPSTR>(server);
  block.pszBasePoint = const_cast<LPSTR>(basePoint);
  block.chColSep = '\t';
  block.chQuote = '"';
  block.chMVSep = '%';
  return block;
}

// The import of one Obj-Class / Mode / Common-Name row.
HRESULT HrImportModeRow(LPCSTR server, LPCSTR basePoint, LPCSTR objectClass, const char* mode, LPCSTR commonName) {
  DirImportLines lines;
  lines.Add("Obj-Class", objectClass);
  lines.Add("Mode", mode);
  lines.Add("Common-Name", commonName);
  if (!lines.Fits()) return E_FAIL;
  return HrDirImportObject(server, basePoint, lines.Header(), lines.Values());
}

// The column of a header record whose name is exactly `name`, from 1; 0
// when there is none.
WORD FindColumn(LPCSTR header, const char* name) {
  char field[kExportColumn] = {};
  // WORD wraps to 0 after 65535, and the test on 0 ends the loop there instead of starting over.
  for (WORD column = 1; column != 0; ++column) {
    // FCsvGetField fails once the column lies past the last separator. With "Obj-Class" and
    // "Obj-Dist-Name" in the header, columns 1 and 2 are read and column 3 ends the search with 0.
    if (!FCsvGetField(kExportColumn, column, '\t', header, field)) return 0;
    if (std::strcmp(field, name) == 0) return column;
  }
  return 0;
}

}  // namespace

void SetDapiCalls(DapiCalls calls) { g_calls = std::move(calls); }

bool FJoinName(std::string* out, std::initializer_list<std::string_view> parts, size_t buffer) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  // The NUL counts, so a 2048-byte buffer takes at most 2047 characters. *out is changed only on
  // success.
  if (text.size() + 1 > buffer) return false;
  *out = std::move(text);
  return true;
}

void DirImportLines::Add(std::string_view column, std::string_view value) {
  const size_t separator = header_.empty() ? 0 : 1;
  // Both lines are checked before either grows, so header and values keep the same number of
  // columns. A refused column is dropped whole and fits_ stays false, though later, shorter
  // columns may still go in; callers must therefore ask Fits() before using the lines.
  if (header_.size() + separator + column.size() + 1 > kDirectoryLine ||
      values_.size() + separator + value.size() + 1 > kDirectoryLine) {
    fits_ = false;
    return;
  }
  if (separator) {
    header_ += '\t';
    values_ += '\t';
  }
  header_ += column;
  values_ += value;
}

}  // namespace zel::exchinst

using namespace zel::exchinst;

HRESULT HrDirImportObject(LPCSTR server, LPCSTR basePoint, LPCSTR headerLine, LPCSTR valueLine) {
  TraceEntry(TraceLevel::kPrivate, "HrDirImportObject");
  if (!FRequiredString(server) || !FRequiredString(basePoint) || !FRequiredString(headerLine) ||
      !FRequiredString(valueLine))
    EXCH_RETURN(E_INVALIDARG);
  TempDirFile temp;  // deleted whatever the outcome
  HRESULT hr = temp.Make();
  if (FAILED(hr)) EXCH_RETURN(hr);
  // The value line gets no line end of its own. For a deletion the file may read "Obj-Class",
  // "Mode", "Common-Name" on the first line and "Mail-Gateway", "Delete", "GW1" on the second,
  // with tabs between.
  hr = HrWriteLines(temp, {headerLine, "\r\n", valueLine});
  if (FAILED(hr)) EXCH_RETURN(hr);
  DAPI_PARAMS block = Block(kImportFlags, temp.Name(), server, basePoint);
  if (CallBatchImport(&block) != 0) EXCH_RETURN(E_FAIL);
  return S_OK;
}

HRESULT HrDirExportObject(LPCSTR server, LPCSTR basePoint, DWORD flags, const LPCSTR* classes, LPCSTR attributeHeader,
                          LPSTR exportFileName) {
  TraceEntry(TraceLevel::kPrivate, "HrDirExportObject");
  if (!FRequiredString(server) || !FRequiredString(basePoint) || !FClassList(classes) ||
      !FRequiredString(attributeHeader) || !FRequiredString(exportFileName))
    EXCH_RETURN(E_INVALIDARG);
  TempDirFile temp;
  HRESULT hr = temp.Make();
  if (FAILED(hr)) EXCH_RETURN(hr);
  hr = HrWriteLines(temp, {attributeHeader, "\r\n"});
  if (FAILED(hr)) EXCH_RETURN(hr);
  // The caller's flags only add to the fixed export flags; passing 0 still sets those.
  DAPI_PARAMS block = Block(flags | kExportFlagsAdded, temp.Name(), server, basePoint);
  block.rgpszClasses = const_cast<LPSTR*>(classes);
  // A failed export leaves no file behind: the caller reads it only after
  // success.
  if (CallBatchExport(&block) != 0) EXCH_RETURN(E_FAIL);
  // The caller's buffer must hold kExportFileName bytes, which is the size of the name kept in
  // TempDirFile.
  std::memcpy(exportFileName, temp.Name(), std::strlen(temp.Name()) + 1);
  // From here on the caller has to delete the file.
  temp.Keep();
  return S_OK;
}

HRESULT HrDirEnumDNs(LPCSTR basePoint, LPCSTR server, DWORD flags, const LPCSTR* classes, LPSTR* result) {
  TraceEntry(TraceLevel::kPrivate, "HrDirEnumDNs");
  if (!FRequiredString(basePoint) || !FRequiredString(server) || !FClassList(classes) || !FOutput(result))
    EXCH_RETURN(E_INVALIDARG);
  *result = nullptr;
  // The buffer starts zeroed because HrDirExportObject checks it as a readable string, which needs
  // a NUL in it before the call.
  char exportFile[kExportFileName] = {};
  HRESULT hr = HrDirExportObject(server, basePoint, flags, classes, "Obj-Class\tObj-Dist-Name", exportFile);
  if (FAILED(hr)) EXCH_RETURN(hr);
  DirFile file;  // closing deletes it
  if (!file.Open(exportFile, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE)) {
    // No handle exists to delete the file on close, so it is removed by name.
    DeleteFileA(exportFile);
    EXCH_RETURN(E_FAIL);
  }
  char record[kExportRecord] = {};
  if (!FCsvGetRecord(kExportRecord, file.get(), record)) record[0] = '\0';
  // The column is looked up in the header that the export left in the file, not assumed from the
  // order requested. An empty header record finds nothing and ends in E_FAIL.
  WORD column = FindColumn(record, "Obj-Dist-Name");
  if (column == 0) EXCH_RETURN(E_FAIL);

  std::string list;
  while (FCsvGetRecord(kExportRecord, file.get(), record)) {
    char name[kExportColumn] = {};
    FCsvGetField(kExportColumn, column, '\t', record, name);
    // An empty name would put two NULs in a row and end the multi-string early for its reader.
    if (name[0] == '\0') continue;
    list.append(name);
    list.push_back('\0');
  }
  if (list.empty()) return S_OK;
  // The extra NUL closes the list: "a" and "b" become a, NUL, b, NUL, NUL, 5 bytes in all. The
  // block then belongs to the caller.
  list.push_back('\0');
  auto* block = static_cast<LPSTR>(GlobalAlloc(GMEM_FIXED, list.size()));
  if (block == nullptr) EXCH_RETURN(HrFoldLastError());
  std::memcpy(block, list.data(), list.size());
  *result = block;
  return S_OK;
}

HRESULT HrDirObjectExists(LPCSTR server, LPCSTR basePoint, LPCSTR objectClass, LPCSTR commonName) {
  TraceEntry(TraceLevel::kPrivate, "HrDirObjectExists");
  if (!FRequiredString(server) || !FRequiredString(basePoint) || !FRequiredString(commonName))
    EXCH_RETURN(E_INVALIDARG);
  // Any nonzero answer from the directory comes back as E_FAIL, so a missing object cannot be told
  // from another directory failure. A null class is sent as an empty value.
  EXCH_RETURN(HrImportModeRow(server, basePoint, objectClass ? objectClass : "", "Modify", commonName));
}

// The common name comes before the class here, the reverse of HrDirObjectExists; both are plain
// strings, so the compiler will not catch a swap.
HRESULT HrDeleteObject(LPCSTR server, LPCSTR basePoint, LPCSTR commonName, LPCSTR objectClass) {
  TraceEntry(TraceLevel::kPrivate, "HrDeleteObject");
  if (!FRequiredString(server) || !FRequiredString(basePoint) || !FRequiredString(commonName) ||
      !FRequiredString(objectClass))
    EXCH_RETURN(E_INVALIDARG);
  EXCH_RETURN(HrImportModeRow(server, basePoint, objectClass, "Delete", commonName));
}

HRESULT HrDirReadAttribute(LPCSTR server, LPCSTR distinguishedName, LPCSTR attribute, LPSTR field) {
  TraceEntry(TraceLevel::kPrivate, "HrDirReadAttribute");
  if (!FRequiredString(server) || !FRequiredString(distinguishedName) || !FRequiredString(attribute) ||
      !FOutput(field, 1))
    EXCH_RETURN(E_INVALIDARG);
  // Clearing the field at once means later failures leave an empty string. It also gives the
  // buffer the NUL that FCsvGetField looks for when it checks its output.
  field[0] = '\0';
  std::string header;
  if (!FJoinName(&header, {"Obj-Class\t", attribute}, kDirectoryLine)) EXCH_RETURN(E_FAIL);
  char exportFile[kExportFileName] = {};
  HRESULT hr = HrDirExportObject(server, distinguishedName, kExportOneObject, nullptr, header.c_str(), exportFile);
  if (FAILED(hr)) EXCH_RETURN(hr);
  DirFile file;
  if (!file.Open(exportFile, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE)) {
    // The error is folded before DeleteFileA, which could overwrite the last error.
    hr = HrFoldLastError();
    DeleteFileA(exportFile);
    EXCH_RETURN(hr);
  }
  char record[kExportRecord] = {};
  if (!FCsvGetRecord(kExportRecord, file.get(), record)) record[0] = '\0';
  WORD column = FindColumn(record, attribute);
  if (column == 0) EXCH_RETURN(E_FAIL);
  // Whether an object line follows is not asked: none gives an empty field.
  record[0] = '\0';
  if (!FCsvGetRecord(kExportRecord, file.get(), record)) record[0] = '\0';
  // Up to kExportRecord bytes may be written, far more than the few that the argument check
  // probes.
  FCsvGetField(kExportRecord, column, '\t', record, field);
  return S_OK;
}
