// Directory triggers: the checked import, the export of the site's mail
// recipients, and the parameter blocks the service gives the directory API.
#include "gateway/flow/directory_triggers.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gateway/flow/directory_import_check.h"
#include "gateway/service_events.h"
#include "platform/dapi/batch.h"
#include "platform/dapi/directory.h"
#include "platform/win32/files.h"

namespace {

constexpr DWORD kImportFlags = 0x01000604;
constexpr DWORD kExportFlags = 0x00027604;
constexpr DWORD kExportMFlags = 0x00021604;
constexpr size_t kPathBuffer = 261;
// What an export of the site's recipients holds beside Obj-Class and Obj-Dist-Name.
constexpr const char* kExportColumns = "Obj-Class,Display-Name,Mail-Nickname,Proxy-Addresses,Target-Address\r\n";

// A block with the service's separators and no server; each call builds its own.
DAPI_PARAMS Block(DWORD flags, LPSTR fileName, LPSTR basePoint, LPSTR* classes) {
  // Starts zeroed, so a member not set here is zero or null. The block holds only pointers to the
  // file name, base point and class list; the caller's buffers must outlive the batch call.
  DAPI_PARAMS block{};
  block.dwDAPISignature = DAPI_SIGNATURE;
  block.dwFlags = flags;
  block.pszFileName = fileName;
  block.pszDSAName = nullptr;
  block.pszBasePoint = basePoint;
  // These three match the separators of the import check, so the rows it writes are split here at
  // the same places.
  block.chColSep = ',';
  block.chQuote = '"';
  block.chMVSep = '%';
  block.rgpszClasses = classes;
  return block;
}

// Directory and name joined into a path buffer; false when it does not fit.
bool JoinPath(char (&buffer)[kPathBuffer], LPCSTR directory, LPCSTR name) {
  size_t a = std::strlen(directory), b = std::strlen(name);
  // The terminator needs a byte too: with 261 bytes the two parts may hold 260 characters
  // together. On false the buffer is untouched.
  if (a + b >= kPathBuffer) return false;
  std::memcpy(buffer, directory, a);
  // The extra byte copies the terminator of name.
  std::memcpy(buffer + a, name, b + 1);
  return true;
}

// The gateway directory: the inbound directory's parent, ending in "\".
std::string GatewayDirectory(const std::string& inbound) {
  // Traced: "D:\gw\in\" loses its last character, the last separator is then at index 5, and the
  // result is "D:\gw\". For "D:in\" the cut falls on the colon and a backslash is added, giving
  // "D:\".
  std::string dir = inbound.substr(0, inbound.size() - 1);  // without its "\"
  size_t cut = dir.find_last_of("\\:");
  return cut == std::string::npos ? std::string() : dir.substr(0, cut + 1) + (dir[cut] == ':' ? "\\" : "");
}

bool ReadFileText(const char* path, std::string* text) {
  // Binary mode hands the line ends to the record reader exactly as they are in the file.
  std::ifstream in(zel::win32::HostPath(path), std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool WriteFileText(const char* path, const std::string& text) {
  // An existing file is emptied first, which also covers the file GetTempFileNameA has just
  // created. Binary mode keeps "\r\n" from being translated.
  std::ofstream out(zel::win32::HostPath(path), std::ios::binary | std::ios::trunc);
  return static_cast<bool>(out << text);
}

// Logs the outcome of a batch call: result 0 goes out as a request event, any other value as a
// refusal with the number in its text.
void Reported(const char* trigger, const char* file, DWORD result) {
  ReportGatewayEvent(result == 0 ? kEventDirectoryRequest : kEventDirectoryRefused,
                     {trigger, file, result == 0 ? "0" : "the directory API answered " + std::to_string(result)});
}

void Import(const std::string& gatewayDir, LPCSTR dataPath, const std::string& container) {
  std::string text;
  if (!ReadFileText(dataPath, &text)) {
    ReportGatewayEvent(kEventDirectoryRefused, {"IMPORT.TXT", dataPath, "the file cannot be read"});
    return;
  }
  // CheckRow asks only after it has refused empty names and names with "/", so the path built here
  // stays one level below the container.
  zel::flow::ImportCheck check = zel::flow::CheckDirectoryImport(text, gatewayDir, [&](const std::string& cn) {
    zel::dapi::DirObject existing;
    return zel::dapi::DirGetObject(container + "/cn=" + cn, &existing) == ERROR_SUCCESS ? existing.objectClass
                                                                                        : std::string();
  });
  // A refusal does not end the import: with 5 rows and 3 accepted this logs "2 of 5 rows refused"
  // with the first reason, and the 3 still go on.
  if (!check.firstRefusal.empty())
    ReportGatewayEvent(kEventDirectoryRefused,
                       {"IMPORT.TXT", dataPath,
                        std::to_string(check.rows - check.acceptedRows) + " of " + std::to_string(check.rows) +
                            " rows refused; " + check.firstRefusal});
  // Also the way out for a file refused as a whole, and for one with a header and no rows, which
  // logs nothing.
  if (check.acceptedRows == 0) return;
  // The accepted rows go to the directory from a file of their own.
  char checked[MAX_PATH];
  // With 0 as its number GetTempFileNameA picks an unused name and creates the file, so the write
  // runs only once there is a name to write to.
  if (GetTempFileNameA(gatewayDir.c_str(), "IMP", 0, checked) == 0 || !WriteFileText(checked, check.accepted)) {
    ReportGatewayEvent(kEventDirectoryRefused, {"IMPORT.TXT", dataPath, "the checked rows cannot be written"});
    return;
  }
  // The block wants a writable string, so the container is copied; the copy must live until
  // BatchImport returns.
  std::string base = container;
  DAPI_PARAMS block = Block(kImportFlags, checked, base.data(), nullptr);
  // BatchImport reads the checked file during this call, so the file may be deleted only
  // afterwards.
  Reported("IMPORT.TXT", dataPath, BatchImport(&block));
  DeleteFileA(checked);
}

void Export(DirectoryTrigger trigger, LPSTR dataPath, const std::string& siteDn) {
  const char* name = trigger == DirectoryTrigger::kExport ? "EXPORT.TXT" : "EXPORTM.TXT";
  // The first line names the columns the export writes.
  if (!WriteFileText(dataPath, kExportColumns)) {
    ReportGatewayEvent(kEventDirectoryRefused, {name, dataPath, "the file cannot be written"});
    return;
  }
  // The class list takes writable strings, hence arrays instead of literals. The null entry ends
  // the list.
  static char mailbox[] = "Mailbox", custom[] = "Remote-Address";
  LPSTR classes[] = {mailbox, custom, nullptr};
  std::string base = siteDn;
  // The two export triggers differ only in these flags and in the name that is logged.
  DAPI_PARAMS block =
      Block(trigger == DirectoryTrigger::kExport ? kExportFlags : kExportMFlags, dataPath, base.data(), classes);
  Reported(name, dataPath, BatchExport(&block));
}

}  // namespace

DirectoryTrigger GetDirectoryTrigger(LPCSTR fileName) {
  if (!fileName) return DirectoryTrigger::kNone;
  if (std::strcmp(fileName, "IMPORT.TXT") == 0) return DirectoryTrigger::kImport;
  if (std::strcmp(fileName, "EXPORT.TXT") == 0) return DirectoryTrigger::kExport;
  if (std::strcmp(fileName, "EXPORTM.TXT") == 0) return DirectoryTrigger::kExportM;
  return DirectoryTrigger::kNone;
}

bool RunDirectoryTrigger(DirectoryTrigger trigger, LPCSTR inboundDirectory, LPCSTR fileName, LPCSTR siteDn) {
  // Nothing was asked for, or an argument is missing: no file is touched, and true tells the
  // caller that no deletion failed.
  if (trigger == DirectoryTrigger::kNone || !inboundDirectory || !fileName || !siteDn) return true;
  char triggerPath[kPathBuffer] = {};
  bool triggerFits = JoinPath(triggerPath, inboundDirectory, fileName);
  // A path that did not fit counts as a failed deletion. JoinPath wrote nothing then, so the event
  // shows an empty path.
  auto removeTrigger = [&] {
    if (triggerFits && DeleteFileA(triggerPath)) return true;
    ReportGatewayEvent(kEventDirectoryRefused, {fileName, triggerPath, "the trigger file cannot be deleted"});
    return false;
  };
  char dataPath[kPathBuffer] = {};
  if (trigger == DirectoryTrigger::kImport) {
    // The inbound directory ends in "\", so "D:\gw\in\" gives "D:\gw\in\..\IMPORT.DAT", a file in
    // the same directory that GatewayDirectory returns for the "=file" values.
    if (JoinPath(dataPath, inboundDirectory, "..\\IMPORT.DAT"))
      Import(GatewayDirectory(inboundDirectory), dataPath, std::string(siteDn) + "/cn=Recipients");
    return removeTrigger();
  }
  // The export trigger goes first, so that a failing export does not repeat.
  bool removed = removeTrigger();
  // The export runs even when the trigger could not be deleted; the return value speaks only of
  // the trigger, and export errors go to the event log.
  if (JoinPath(dataPath, inboundDirectory, "..\\EXPORT.OUT")) Export(trigger, dataPath, siteDn);
  return removed;
}
