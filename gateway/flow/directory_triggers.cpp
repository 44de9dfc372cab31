// Directory triggers: the trigger names and the parameter blocks the
// service gives the directory API.
#include "gateway/flow/directory_triggers.h"

#include <cstring>
#include <string>

#include "platform/dapi/batch.h"
#include "platform/win32/files.h"

namespace {

constexpr DWORD kImportFlags = 0x01000604;
constexpr DWORD kExportFlags = 0x00027604;
constexpr DWORD kExportMFlags = 0x00021604;
constexpr size_t kPathBuffer = 261;

// A block with the service's separators, no server and the empty base
// point; each call builds its own.
DAPI_PARAMS Block(DWORD flags, LPSTR fileName, LPSTR basePoint) {
  DAPI_PARAMS block{};
  block.dwDAPISignature = DAPI_SIGNATURE;
  block.dwFlags = flags;
  block.pszFileName = fileName;
  block.pszDSAName = nullptr;
  block.pszBasePoint = basePoint;
  block.chColSep = ',';
  block.chQuote = '"';
  block.chMVSep = '%';
  block.rgpszClasses = nullptr;
  return block;
}

// Directory and name joined into a path buffer; false when it does not fit.
bool JoinPath(char (&buffer)[kPathBuffer], LPCSTR directory, LPCSTR name) {
  size_t a = std::strlen(directory), b = std::strlen(name);
  if (a + b >= kPathBuffer) return false;
  std::memcpy(buffer, directory, a);
  std::memcpy(buffer + a, name, b + 1);
  return true;
}

}  // namespace

DirectoryTrigger GetDirectoryTrigger(LPCSTR fileName) {
  if (!fileName) return DirectoryTrigger::kNone;
  if (std::strcmp(fileName, "IMPORT.TXT") == 0) return DirectoryTrigger::kImport;
  if (std::strcmp(fileName, "EXPORT.TXT") == 0) return DirectoryTrigger::kExport;
  if (std::strcmp(fileName, "EXPORTM.TXT") == 0) return DirectoryTrigger::kExportM;
  return DirectoryTrigger::kNone;
}

void RunDirectoryTrigger(DirectoryTrigger trigger, LPCSTR inboundDirectory, LPCSTR fileName) {
  if (trigger == DirectoryTrigger::kNone || !inboundDirectory || !fileName) return;
  char triggerPath[kPathBuffer] = {};
  bool triggerFits = JoinPath(triggerPath, inboundDirectory, fileName);
  char basePoint[1] = {'\0'};
  char dataPath[kPathBuffer] = {};
  if (trigger == DirectoryTrigger::kImport) {
    if (JoinPath(dataPath, inboundDirectory, "..\\IMPORT.DAT")) {
      DAPI_PARAMS block = Block(kImportFlags, dataPath, basePoint);
      BatchImport(&block);
    }
    if (triggerFits) DeleteFileA(triggerPath);
    return;
  }
  // The export trigger goes first, so that a failing export does not repeat.
  if (triggerFits) DeleteFileA(triggerPath);
  if (JoinPath(dataPath, inboundDirectory, "..\\EXPORT.OUT")) {
    DAPI_PARAMS block = Block(trigger == DirectoryTrigger::kExport ? kExportFlags : kExportMFlags, dataPath, basePoint);
    BatchExport(&block);
  }
}
