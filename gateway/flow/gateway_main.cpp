// Path helpers of the main routine and the inbound archive.
#include "gateway/flow/gateway_main.h"

#include <cstring>

#include "gateway/flow/flow_deps.h"
#include "platform/mapi/buffer.h"
#include "platform/win32/codepage.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "platform/win32/movefile.h"

namespace {
// Steps over one character in the ANSI code page: two bytes after a lead byte, otherwise one. A
// lead byte directly before the terminator counts as one byte, so the walk cannot jump past the
// end.
const char* CharNext(const char* p) {
  if (*p == '\0') return p;
  if (IsDBCSLeadByteEx(GetACP(), static_cast<BYTE>(*p)) && p[1] != '\0') return p + 2;
  return p + 1;
}
}  // namespace

void AppendBackslash(LPSTR lpszPath) {
  const char* last = nullptr;
  for (const char* p = lpszPath; *p; p = CharNext(p)) last = p;
  // An empty string has no last character and becomes "\".
  if (last == nullptr || *last != '\\') std::strcat(lpszPath, "\\");
}

std::string ArchiveDirectoryFor(std::string_view outboundDirectory) {
  std::string path(outboundDirectory);
  // The added zero bytes end the text for strlen, which also cuts it at an embedded zero; the two
  // pushed afterwards are the room AppendBackslash needs.
  path.resize(path.size() + 2);
  path.resize(std::strlen(path.data()));
  path.push_back('\0');
  path.push_back('\0');
  AppendBackslash(path.data());
  path.resize(std::strlen(path.c_str()));
  path.pop_back();  // the trailing "\"
  // Searches backwards for the parent's separator, stopping before index 0.
  for (size_t i = path.size(); i-- > 1;) {
    if (path[i] == '\\') return path.substr(0, i) + "\\ARCHIVE\\";
    if (path[i] == ':') return path.substr(0, i + 1) + "\\ARCHIVE\\";
  }
  return path;  // no parent in the string: left as it stands
}

HRESULT HrArchiveInboundTo(InProgressList* list, LPCSTR archiveDirectory) {
  HRESULT result = S_OK;
  if (!CreateDirectoryA(archiveDirectory, nullptr)) result = E_FAIL;  // also when it exists; go on
  EnterCriticalSection(list->lock);
  try {
    while (InProgressItem* item = list->head) {
      // Unlinked before the move, so a failed item also leaves the list and the loop ends.
      list->head = item->next;
      CHAR target[MAX_PATH];
      // With 0 as its number the call creates the empty target, hence MOVEFILE_REPLACE_EXISTING.
      if (GetTempFileNameA(archiveDirectory, "BAK", 0, target) == 0 ||
          !MoveFileExA(item->key, target, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING))
        result = E_FAIL;
      MAPIFreeBuffer(item);
    }
  } catch (...) {
    // The exception ends here, so the lock below is still released.
    SetLastError(kErrorUnhandledException);
    SetExitCodes(ERROR_INTERNAL_ERROR, 0);
    SignalStop();
    result = E_FAIL;
  }
  LeaveCriticalSection(list->lock);
  return result;
}
