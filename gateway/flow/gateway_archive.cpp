// The archives of what is still in progress at shutdown, and the path
// helpers that name the archive directory (gateway_main.h).
#include "gateway/flow/gateway_main.h"

#include <cstring>

#include "gateway/mapi_helpers.h"
#include "gateway/service_control.h"
#include "gateway/service_events.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/codepage.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "platform/win32/movefile.h"

namespace {
// Steps over one character of the ANSI code page, two bytes for a double-byte one. A lead byte
// right before the terminator counts as one byte, so the walk cannot pass the end of the string.
const char* CharNext(const char* p) {
  if (*p == '\0') return p;
  if (IsDBCSLeadByteEx(GetACP(), static_cast<BYTE>(*p)) && p[1] != '\0') return p + 2;
  return p + 1;
}

// Two upper-case hex digits a byte, as the outbound list keys are written.
std::string HexFromBytes(const SBinary& bin) {
  // The high half of a byte comes first: the bytes 0A FF give "0AFF". Another order or letter case
  // would not be the key form the list uses.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (ULONG i = 0; i < bin.cb; ++i) {
    hex += kDigits[bin.lpb[i] >> 4];
    hex += kDigits[bin.lpb[i] & 15];
  }
  return hex;
}

// The subfolder ARCHIVE of root, made when there is none yet.
HRESULT HrOpenArchiveFolder(LPMAPIFOLDER root, zel::mapi::ComPtr<IMAPIFolder>& folder) {
  ULONG cbId = 0;
  LPENTRYID id = nullptr;
  HRESULT hr = HrFindSubfolder(root, "ARCHIVE", &cbId, &id);
  zel::mapi::MapiBuffer<ENTRYID> idOwner(id);
  // Any failure of the search leads to creating the folder. OPEN_IF_EXISTS is not among the flags,
  // so an ARCHIVE folder that the search missed makes the creation fail instead of being opened.
  if (FAILED(hr)) {
    LPMAPIFOLDER made = nullptr;
    if (FAILED(root->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>("ARCHIVE"), nullptr, nullptr, MAPI_DEFERRED_ERRORS,
                                  &made)))
      return E_FAIL;
    folder.reset(made);
    return S_OK;
  }
  ULONG type = 0;
  zel::mapi::ComPtr<IUnknown> opened;
  // The type has to be tested before the cast below, because OpenEntry returns only an IUnknown.
  if (FAILED(root->OpenEntry(cbId, id, nullptr, MAPI_MODIFY | MAPI_DEFERRED_ERRORS, &type, opened.put())) ||
      type != MAPI_FOLDER)
    return E_FAIL;
  // release hands the reference over to folder without counting it twice.
  folder.reset(static_cast<IMAPIFolder*>(static_cast<IMAPIProp*>(opened.release())));
  return S_OK;
}
}  // namespace

// The buffer needs one spare byte for the backslash. The walk goes by characters because the
// second byte of a double-byte character can have the value of "\", which a look at the last byte
// alone would take for a separator. An empty path becomes "\".
void AppendBackslash(LPSTR lpszPath) {
  const char* last = nullptr;
  for (const char* p = lpszPath; *p; p = CharNext(p)) last = p;
  if (last == nullptr || *last != '\\') std::strcat(lpszPath, "\\");
}

std::string ArchiveDirectoryFor(std::string_view outboundDirectory) {
  std::string path(outboundDirectory);
  // The added zero bytes guarantee a terminator inside the string, so strlen can cut the path at
  // its first one.
  path.resize(path.size() + 2);
  path.resize(std::strlen(path.data()));
  // Two zero bytes again: AppendBackslash overwrites the first with "\" and needs the second for
  // the new terminator.
  path.push_back('\0');
  path.push_back('\0');
  AppendBackslash(path.data());
  path.resize(std::strlen(path.c_str()));
  // Adding and then removing the backslash makes both spellings equal: "D:\gw\out" and
  // "D:\gw\out\" both go on as "D:\gw\out".
  path.pop_back();  // the trailing "\"
  // Searches backwards from the last character down to index 1. For "D:\gw\out" the "\" at index 5
  // gives "D:\gw\ARCHIVE\"; for "D:out" the colon gives "D:\ARCHIVE\".
  for (size_t i = path.size(); i-- > 1;) {
    if (path[i] == '\\') return path.substr(0, i) + "\\ARCHIVE\\";
    if (path[i] == ':') return path.substr(0, i + 1) + "\\ARCHIVE\\";
  }
  return path;  // no parent in the string: left as it stands
}

HRESULT HrArchiveInboundTo(InProgressList* list, LPCSTR archiveDirectory) {
  HRESULT result = S_OK;
  // The directory of an earlier stop is used as it is; only a directory
  // that cannot be made is a failure (the moves still go on).
  if (!CreateDirectoryA(archiveDirectory, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    result = E_FAIL;
    ReportGatewayEvent(kEventArchiveIncomplete, {archiveDirectory, "the archive directory cannot be made"});
  }
  // Held over all the moves, so no other thread that takes this lock can change the list while it
  // is emptied.
  EnterCriticalSection(list->lock);
  try {
    while (InProgressItem* item = list->head) {
      // The item leaves the list before its file is touched, so the head never points at an item
      // that has been freed.
      list->head = item->next;
      CHAR target[MAX_PATH];
      // GetTempFileNameA creates the target as an empty file, which is why the move must be
      // allowed to replace it. MOVEFILE_COPY_ALLOWED lets the archive lie on another volume.
      if (GetTempFileNameA(archiveDirectory, "BAK", 0, target) == 0 ||
          !MoveFileExA(item->key, target, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING)) {
        result = E_FAIL;
        ReportGatewayEvent(kEventArchiveIncomplete, {item->key, "the file cannot be moved into the archive"});
      }
      // Freed even when the move failed; the event with its path is then what remains of the item.
      MAPIFreeBuffer(item);
    }
  } catch (...) {
    // The exception ends here so that the lock is still released below. The exit code is set and
    // the stop signalled, and items not yet reached stay in the list.
    SetLastError(ERROR_UNHANDLED_EXCEPTION);
    SetExitCodes(ERROR_INTERNAL_ERROR, 0);
    SignalStop();
    result = E_FAIL;
  }
  LeaveCriticalSection(list->lock);
  return result;
}

HRESULT HrArchiveOutboundFrom(LPMAPIFOLDER root, LPMAPIFOLDER mtsOut, InProgressList* list) {
  if (root == nullptr || mtsOut == nullptr || list == nullptr) return E_FAIL;
  zel::mapi::ComPtr<IMAPIFolder> archive;
  if (FAILED(HrOpenArchiveFolder(root, archive))) return E_FAIL;
  zel::mapi::ComPtr<IMAPITable> table;
  if (FAILED(mtsOut->GetContentsTable(MAPI_DEFERRED_ERRORS, table.put()))) return E_FAIL;
  // The loop needs only the entry identifier; the record key is read from each opened message.
  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  if (FAILED(table->SetColumns(LPSPropTagArrayOf(columns), TBL_BATCH))) return E_FAIL;
  LPSRowSet rows = nullptr;
  // All rows are fetched before the first move, so messages leaving the folder cannot shift the
  // rows being walked.
  if (FAILED(HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows))) return E_FAIL;
  zel::mapi::RowSet rowsOwner(rows);
  // A row that cannot be read is passed over and reported; the others are
  // still archived.
  HRESULT result = S_OK;
  // Rows are counted from 1 in the event, and one skipped row is enough to make the final result
  // E_FAIL.
  auto skip = [&](ULONG row, const char* why) {
    result = E_FAIL;
    ReportGatewayEvent(kEventArchiveIncomplete, {"MTS-OUT row " + std::to_string(row + 1), why});
  };
  for (ULONG i = 0; i < rows->cRows; ++i) {
    LPSPropValue id = PpropFindProp(rows->aRow[i].lpProps, rows->aRow[i].cValues, PR_ENTRYID);
    if (id == nullptr) {
      skip(i, "the row has no entry identifier");
      continue;
    }
    // Points into the row set, so rowsOwner has to outlive the move at the end of the loop.
    auto* entryId = reinterpret_cast<LPENTRYID>(id->Value.bin.lpb);
    ULONG type = 0;
    zel::mapi::ComPtr<IUnknown> opened;
    if (FAILED(mtsOut->OpenEntry(id->Value.bin.cb, entryId, nullptr, MAPI_MODIFY | MAPI_DEFERRED_ERRORS, &type,
                                 opened.put())) ||
        type != MAPI_MESSAGE) {
      skip(i, "the message cannot be opened");
      continue;
    }
    zel::mapi::ComPtr<IMessage> message(static_cast<IMessage*>(static_cast<IMAPIProp*>(opened.release())));
    LPSPropValue key = nullptr;
    HRESULT hr = HrGetOneProp(message.get(), PR_RECORD_KEY, &key);
    zel::mapi::MapiBuffer<SPropValue> keyOwner(key);
    // The result is tested first, since key may be read only after success. A value of another
    // type or of no length could not form a list key.
    if (FAILED(hr) || PROP_TYPE(key->ulPropTag) != PT_BINARY || key->Value.bin.cb == 0) {
      skip(i, "the message has no record key");
      continue;
    }
    InProgressItem* item = nullptr;
    // Only messages found in the in-progress list are archived. One that is not listed is no
    // failure and leaves the result alone.
    if (FAILED(HrFindListItem(list, HexFromBytes(key->Value.bin).c_str(), &item))) continue;  // stays in MTS-OUT
    // Our reference to the message is dropped before the move, which works from the entry
    // identifier alone.
    message.reset();
    HrMoveMessage(mtsOut, archive.get(), id->Value.bin.cb, entryId);
  }
  return result;
}
