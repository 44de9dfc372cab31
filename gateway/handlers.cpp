// The mail and file handlers: start, handler threads, pools, batch
// collection and idle waits.
#include "gateway/handlers.h"

#include <cstring>

#include "gateway/gateway_mapi.h"
#include "gateway/handler_services.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/change_notify.h"
#include "platform/win32/errors.h"
#include "platform/win32/sync.h"

namespace {

// Runs a mail handler and a file handler, each a thread that starts a pool and waits for it to
// end. The start function fills a record and hands it to the handler thread, which gives each pool
// thread a copy. A pool thread collects a batch under a lock, passes it to the callback, frees it
// and collects again until the collecting function fails, as it does at the stop. The copies point
// to one shared table or one shared enumeration, and the lock keeps two threads from moving its
// position at once.
constexpr DWORD kSkippedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
constexpr DWORD kSmallestFile = 64;

// The shared enumeration and change notification of the file handler.
HANDLE g_changeNotify = INVALID_HANDLE_VALUE;
HANDLE g_find = INVALID_HANDLE_VALUE;
// Raised before a handler thread is created and lowered as its last step, so 0 means that the
// handlers' own clean-up is over too.
LONG volatile g_running = 0;  // handler threads not yet ended

// The service frame, or a test's doubles of it.
const HandlerServices& Frame() { return HandlerServicesInUse(); }

void Fatal() {
  // The exit code is set before the stop is signalled, so it is in place when other threads react
  // to the stop.
  Frame().SetExitCodes(ERROR_INTERNAL_ERROR, 0);
  Frame().SignalStop();
}

void FatalException() {
  SetLastError(ERROR_UNHANDLED_EXCEPTION);
  Fatal();
}

// Cuts the text at MAX_PATH characters: of 300 characters the first 260 are kept. strncpy writes
// no terminator when it cuts, so the last element is set separately. Null becomes an empty text.
void CopyText(CHAR (&target)[MAX_PATH + 1], LPCSTR text) {
  if (text == nullptr) text = "";
  std::strncpy(target, text, MAX_PATH);
  target[MAX_PATH] = '\0';
}

// The record comes zeroed, because FreeHandlerRecord takes every non-null batch pointer as
// something to free. Null means that the allocation failed.
HandlerRecord* NewRecord() {
  LPVOID p = nullptr;
  if (FAILED(MAPIAllocateBuffer(sizeof(HandlerRecord), &p))) return nullptr;
  std::memset(p, 0, sizeof(HandlerRecord));
  return static_cast<HandlerRecord*>(p);
}

// The low size word counts only when the high word is 0: a file of 63 bytes is skipped and one of
// 64 is taken, while a file of exactly 4 GB (high 1, low 0) is not mistaken for an empty one.
bool Skipped(const WIN32_FIND_DATAA& f) {
  return (f.dwFileAttributes & kSkippedAttributes) != 0 || (f.nFileSizeHigh == 0 && f.nFileSizeLow < kSmallestFile);
}

// Waits out an idle interval; true when the stop came first (at once).
bool IdleUntilStop(DWORD ms) { return WaitForSingleObject(Frame().GetStopEvent(), ms) != WAIT_TIMEOUT; }

// Resetting the shared handle makes the next HrNextFile call begin a new search and keeps the
// handler's end from closing it twice.
void CloseEnumeration(HANDLE* find) {
  FindClose(*find);
  *find = INVALID_HANDLE_VALUE;
}

// --- pool threads -----------------------------------------------------------

void MailPoolThread(LPVOID arg) {
  auto* record = static_cast<HandlerRecord*>(arg);
  try {
    // Any failure ends the loop, the stop included. The table lock is held only inside the call,
    // so callbacks of several pool threads can run side by side.
    while (SUCCEEDED(HrWaitForMessages(record->lpTable, record->ulBatchSize, record->lIdleInterval, &record->lpRows))) {
      record->lpfnCallback(record);
      FreeProws(record->lpRows);
      // Cleared because FreeHandlerRecord would otherwise free the same rows again when the next
      // wait fails.
      record->lpRows = nullptr;
    }
    FreeHandlerRecord(record);
  } catch (...) {
    FatalException();
  }
}

void FilePoolThread(LPVOID arg) {
  auto* record = static_cast<HandlerRecord*>(arg);
  try {
    while (SUCCEEDED(HrWaitForFiles(record->ulBatchSize, record->lIdleInterval, record->szDirectory, record->szFileMask,
                                    record->lphFind, record->lphChangeNotify, &record->cFoundFiles,
                                    &record->lpFoundFiles))) {
      record->lpfnCallback(record);
      MAPIFreeBuffer(record->lpFoundFiles);
      // As with the mail rows, a pointer left here would be freed a second time with the record.
      record->lpFoundFiles = nullptr;
      record->cFoundFiles = 0;
    }
    FreeHandlerRecord(record);
  } catch (...) {
    FatalException();
  }
}

// --- pools --------------------------------------------------------------------

// Starts the pool threads and waits for them all to end. False when the
// pool could not be completed.
bool RunPool(HandlerRecord* record, COUNTED_THREAD_ROUTINE routine) {
  // The pool threads get the addresses of these two counters on this stack, so the function may
  // not return before the counts show that every created thread has finished.
  LONG volatile started = 0;
  LONG volatile finished = 0;
  LONG count = 0;
  bool complete = true;
  for (ULONG i = 0; i < record->ulPoolThreads; ++i) {
    HandlerRecord* copy = NewRecord();
    if (copy == nullptr) {
      complete = false;
      break;
    }
    // The copy takes over the table, enumeration and notification pointers as they are, so all
    // pool threads share those objects. The batch fields are cleared, since each thread owns its
    // own batch.
    std::memcpy(copy, record, sizeof *copy);
    copy->ulPoolIndex = i;
    copy->lpRows = nullptr;
    copy->lpFoundFiles = nullptr;
    copy->cFoundFiles = 0;
    HANDLE thread = Frame().CreateCountedThread(&started, &finished, nullptr, 0, routine, copy, 0, nullptr);
    if (thread == nullptr) {
      // No thread took the copy over. Otherwise the pool thread owns it and frees it at its end.
      MAPIFreeBuffer(copy);
      complete = false;
      break;
    }
    // Closing the handle does not end the thread; its completion is followed through the counters.
    // Only threads really created are counted: if the third of four fails, the waits below are for
    // 2.
    CloseHandle(thread);
    ++count;
  }
  // After the stop the pool threads end within their batch; the handler
  // then looks more often, so that the stop is not held up by the poll.
  auto poll = [] {
    // Once the stop event is set the wait returns immediately, and without the Sleep the loop
    // would spin.
    if (WaitForSingleObject(Frame().GetStopEvent(), kPoolCompletionPoll) != WAIT_TIMEOUT) Sleep(kPoolEndPoll);
  };
  while (started != count) poll();
  while (finished != count) poll();
  return complete;
}

void RunMailPool(HandlerRecord* record) {
  LPMAPIFOLDER mtsOut = GetMtsOutFolder();
  LPMAPITABLE table = nullptr;
  // The entry ID is the only column, so the callback must open a message to learn more about it.
  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  // Both flags let the provider put off work and its errors, so a failure may first appear when
  // the rows are queried.
  bool ok = mtsOut != nullptr && SUCCEEDED(mtsOut->GetContentsTable(MAPI_DEFERRED_ERRORS, &table)) &&
            SUCCEEDED(table->SetColumns(LPSPropTagArrayOf(columns), TBL_BATCH)) &&
            SUCCEEDED(Frame().HrCheckPauseStop());
  if (ok) {
    record->lpTable = table;
    ok = RunPool(record, MailPoolThread);
    record->lpTable = nullptr;
  }
  // The pool copies hold the table without a reference of their own, so it is released only after
  // RunPool has seen them all finish.
  if (table) table->Release();
  if (!ok) Fatal();
}

void RunFilePool(HandlerRecord* record) {
  bool ok = SUCCEEDED(Frame().HrCheckPauseStop()) && RunPool(record, FilePoolThread);
  if (!ok) Fatal();
}

DWORD MailHandlerThread(LPVOID arg) {
  auto* record = static_cast<HandlerRecord*>(arg);
  try {
    RunMailPool(record);
  } catch (...) {
    FatalException();
  }
  // The pool works on copies, so the handler thread still owns the original record and frees it on
  // both the normal and the exception path.
  FreeHandlerRecord(record);
  InterlockedDecrement(&g_running);
  return 0;
}

DWORD FileHandlerThread(LPVOID arg) {
  auto* record = static_cast<HandlerRecord*>(arg);
  try {
    RunFilePool(record);
  } catch (...) {
    FatalException();
  }
  // The notification may be closed already: HrWaitForFiles does that when it cannot be armed
  // again.
  if (g_changeNotify != INVALID_HANDLE_VALUE) {
    FindCloseChangeNotification(g_changeNotify);
    g_changeNotify = INVALID_HANDLE_VALUE;
  }
  // The enumeration outlives batches, not the handler.
  if (g_find != INVALID_HANDLE_VALUE) CloseEnumeration(&g_find);
  FreeHandlerRecord(record);
  InterlockedDecrement(&g_running);
  return 0;
}

HandlerRecord* FillRecord(ULONG kind, ULONG pacing, LONG idle, ULONG batch, ULONG threads, LPCSTR addressType,
                          LPCSTR directory, HANDLER_CALLBACK callback) {
  HandlerRecord* record = NewRecord();
  if (record == nullptr) return nullptr;
  record->ulKind = kind;
  record->ulPacing = pacing;
  record->lIdleInterval = idle;
  record->ulBatchSize = batch;
  record->ulPoolThreads = threads;
  CopyText(record->szAddressType, addressType);
  CopyText(record->szDirectory, directory);
  record->lpfnCallback = callback;
  return record;
}

}  // namespace

// S_OK means only that the handler thread was created. Later failures, such as a table that cannot
// be opened, are reported through Fatal. The new thread owns the record.
HRESULT HrStartMailHandler(ULONG ulPacing, LONG lIdleInterval, ULONG ulBatchSize, ULONG ulPoolThreads,
                           LPCSTR lpszAddressType, LPCSTR lpszDirectory, HANDLER_CALLBACK lpfnCallback) {
  HandlerRecord* record = FillRecord(kMailHandler, ulPacing, lIdleInterval, ulBatchSize, ulPoolThreads, lpszAddressType,
                                     lpszDirectory, lpfnCallback);
  if (record == nullptr) return E_FAIL;
  DWORD id = 0;
  // Counted before the thread exists, since a thread that ended quickly could otherwise lower the
  // count first.
  InterlockedIncrement(&g_running);
  HANDLE thread = CreateThread(nullptr, 0, MailHandlerThread, record, 0, &id);
  if (thread == nullptr) {
    InterlockedDecrement(&g_running);
    FreeHandlerRecord(record);
    return E_FAIL;
  }
  SetMailHandlerThread(thread);
  return S_OK;
}

HRESULT HrStartFileHandler(ULONG ulPacing, LONG lIdleInterval, ULONG ulBatchSize, ULONG ulPoolThreads,
                           LPCSTR lpszAddressType, LPCSTR lpszFileMask, LPCSTR lpszDirectory,
                           HANDLER_CALLBACK lpfnCallback) {
  HandlerRecord* record = FillRecord(kFileHandler, ulPacing, lIdleInterval, ulBatchSize, ulPoolThreads, lpszAddressType,
                                     lpszDirectory, lpfnCallback);
  if (record == nullptr) return E_FAIL;
  CopyText(record->szFileMask, lpszFileMask);
  // Opened before the thread starts, so a change in between is not lost. It watches attribute
  // changes in this directory alone, such as a file losing the read-only attribute that made
  // Skipped pass it over.
  g_changeNotify = FindFirstChangeNotificationA(record->szDirectory, FALSE, FILE_NOTIFY_CHANGE_ATTRIBUTES);
  if (g_changeNotify == INVALID_HANDLE_VALUE) {
    FreeHandlerRecord(record);
    return E_FAIL;
  }
  // Pointers to the shared handles, not their values, go into the record, so when one pool thread
  // closes or replaces a handle the others see it.
  record->lphChangeNotify = &g_changeNotify;
  record->lphFind = &g_find;
  DWORD id = 0;
  InterlockedIncrement(&g_running);
  HANDLE thread = CreateThread(nullptr, 0, FileHandlerThread, record, 0, &id);
  if (thread == nullptr) {
    InterlockedDecrement(&g_running);
    FindCloseChangeNotification(g_changeNotify);
    g_changeNotify = INVALID_HANDLE_VALUE;
    FreeHandlerRecord(record);
    return E_FAIL;
  }
  SetFileHandlerThread(thread);
  return S_OK;
}

// Valid only within the callback: the pool thread frees the rows when it returns. A file handler's
// record gives null.
LPSRowSet GetHandlerRows(HandlerRecord* lpHandler) {
  return lpHandler->ulKind == kMailHandler ? lpHandler->lpRows : nullptr;
}
WIN32_FIND_DATAA* GetHandlerFiles(HandlerRecord* lpHandler) {
  return lpHandler->ulKind == kFileHandler ? lpHandler->lpFoundFiles : nullptr;
}
ULONG GetHandlerFileCount(HandlerRecord* lpHandler) {
  return lpHandler->ulKind == kFileHandler ? lpHandler->cFoundFiles : 0;
}

// Frees the batch before the record that points to it. The table and the shared file handles are
// left alone, as the handler thread closes those.
void FreeHandlerRecord(HandlerRecord* lpHandler) {
  if (lpHandler == nullptr) return;
  if (lpHandler->lpRows) FreeProws(lpHandler->lpRows);
  if (lpHandler->lpFoundFiles) MAPIFreeBuffer(lpHandler->lpFoundFiles);
  MAPIFreeBuffer(lpHandler);
}

HANDLE GetFileChangeNotification() { return g_changeNotify; }
LONG CountRunningHandlers() { return g_running; }

// Holds the table lock through the query and the idle wait, so one pool thread waits while the
// others queue behind it. Each query moves the shared position on: with a batch size of 10 and 25
// rows, successive calls get 10, 10 and 5. The next query is empty and leads to the wait. The
// caller frees the returned rows.
HRESULT HrWaitForMessages(LPMAPITABLE lpTable, ULONG ulBatchSize, LONG lIdleInterval, LPSRowSet* lppRows) {
  *lppRows = nullptr;
  zel::win32::CriticalSectionLock hold(GetMailTableLock());
  for (;;) {
    // Checked before every query, so a stop takes effect even while messages are still queued.
    HRESULT hr = Frame().HrCheckPauseStop();
    if (FAILED(hr)) return hr;
    LPSRowSet rows = nullptr;
    hr = lpTable->QueryRows(static_cast<LONG>(ulBatchSize), 0, &rows);
    if (FAILED(hr)) return hr;
    if (rows->cRows > 0) {
      *lppRows = rows;
      return S_OK;
    }
    // An empty row set is an allocation too and must be freed on each round.
    FreeProws(rows);
    if (lIdleInterval == -1) {
      // The stop event comes first because the wait reports the lowest signalled index, so the
      // stop wins over new mail.
      HANDLE events[2] = {Frame().GetStopEvent(), GetNewMailEvent()};
      DWORD r = WaitForMultipleObjects(2, events, FALSE, kLongestNotificationWait);
      if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) return ZEL_E_STOP;
      // A timeout is not an error: the table is simply read again, so a missed mail signal only
      // causes a delay.
      if (r != WAIT_OBJECT_0 + 1 && r != WAIT_ABANDONED_0 + 1 && r != WAIT_TIMEOUT) return E_FAIL;
    } else if (IdleUntilStop(static_cast<DWORD>(lIdleInterval))) {
      return ZEL_E_STOP;
    }
    // The position is at the end after an empty query. Without going back, rows placed before it
    // would not be found.
    hr = lpTable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    if (FAILED(hr)) return hr;
  }
}

// Continues the open enumeration or begins one, and leaves it open after a success, so a listing
// can span several batches. Callers sharing the handle must hold the listing lock. At the end the
// handle is closed, and the next call starts from the first file again.
HRESULT HrNextFile(LPCSTR lpszDirectory, LPCSTR lpszMask, HANDLE* lphFind, WIN32_FIND_DATAA* lpFound) {
  if (*lphFind != INVALID_HANDLE_VALUE) {
    if (!FindNextFileA(*lphFind, lpFound)) {
      DWORD error = GetLastError();
      CloseEnumeration(lphFind);
      return error == ERROR_NO_MORE_FILES ? ZEL_E_NOT_FOUND : HRESULT_FROM_WIN32(error);
    }
  } else {
    size_t dirLength = std::strlen(lpszDirectory), maskLength = std::strlen(lpszMask);
    // The joined pattern may have 259 characters, which with the terminator fill the 260 of the
    // buffer. No separator is put between the parts, so the directory must bring its own.
    if (dirLength + maskLength > MAX_PATH - 1) return HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW);
    CHAR pattern[MAX_PATH];
    std::memcpy(pattern, lpszDirectory, dirLength);
    std::memcpy(pattern + dirLength, lpszMask, maskLength + 1);
    HANDLE find = FindFirstFileA(pattern, lpFound);
    // No match and any other failure of the first search both count as no files, so HrWaitForFiles
    // waits and tries again.
    if (find == INVALID_HANDLE_VALUE) return ZEL_E_NOT_FOUND;
    *lphFind = find;
  }
  while (Skipped(*lpFound)) {
    if (!FindNextFileA(*lphFind, lpFound)) {
      CloseEnumeration(lphFind);
      return ZEL_E_NOT_FOUND;
    }
  }
  return S_OK;
}

// Fills one array with up to a batch of files and returns a partly filled one at once instead of
// waiting for more. A file still in the directory when a new enumeration begins is handed out
// again. On success the caller frees the array with MAPIFreeBuffer.
HRESULT HrWaitForFiles(ULONG ulBatchSize, LONG lIdleInterval, LPCSTR lpszDirectory, LPCSTR lpszMask, HANDLE* lphFind,
                       HANDLE* lphChangeNotify, ULONG* lpcFiles, WIN32_FIND_DATAA** lppFiles) {
  *lpcFiles = 0;
  *lppFiles = nullptr;
  zel::win32::CriticalSectionLock hold(GetFileListingLock());
  // A local copy, so that the change to polling below leaves the caller's interval as it was.
  LONG idle = lIdleInterval;
  for (;;) {
    HRESULT hr = Frame().HrCheckPauseStop();
    if (FAILED(hr)) return hr;
    // A batch larger than kMaxFilesPerBatch is collected as several: its
    // array would not fit one allocation.
    ULONG batch = ulBatchSize < kMaxFilesPerBatch ? ulBatchSize : kMaxFilesPerBatch;
    LPVOID block = nullptr;
    // A batch size of 0 fails here; it could never collect a file and the loop would only wait.
    if (batch == 0 || FAILED(MAPIAllocateBuffer(batch * static_cast<ULONG>(sizeof(WIN32_FIND_DATAA)), &block)))
      return E_FAIL;
    auto* files = static_cast<WIN32_FIND_DATAA*>(block);
    ULONG count = 0;
    while (count < batch) {
      hr = HrNextFile(lpszDirectory, lpszMask, lphFind, &files[count]);
      // The end of the listing closes the batch, not the handler: files found so far are returned,
      // and only an empty batch goes on to the wait.
      if (hr == ZEL_E_NOT_FOUND) break;
      if (FAILED(hr)) {
        MAPIFreeBuffer(files);
        return E_FAIL;
      }
      ++count;
    }
    if (count > 0) {
      *lpcFiles = count;
      *lppFiles = files;
      return S_OK;
    }
    MAPIFreeBuffer(files);
    if (idle == -1 && *lphChangeNotify != INVALID_HANDLE_VALUE) {
      HANDLE events[2] = {Frame().GetStopEvent(), *lphChangeNotify};
      DWORD r = WaitForMultipleObjects(2, events, FALSE, kLongestNotificationWait);
      if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) return ZEL_E_STOP;
      if (r == WAIT_OBJECT_0 + 1 || r == WAIT_ABANDONED_0 + 1) {
        // Armed again before the next listing, so a change made during that listing still signals.
        // After a timeout it is still armed and needs no call.
        if (!FindNextChangeNotification(*lphChangeNotify)) {
          // From now on every pool thread polls instead.
          FindCloseChangeNotification(*lphChangeNotify);
          *lphChangeNotify = INVALID_HANDLE_VALUE;
        }
      } else if (r != WAIT_TIMEOUT) {
        return E_FAIL;
      }
      continue;
    }
    // Reached with -1 only when the notification is closed, perhaps by another pool thread. Each
    // later call finds it closed too and falls back in the same way.
    if (idle == -1) idle = static_cast<LONG>(kFallbackPollInterval);
    if (IdleUntilStop(static_cast<DWORD>(idle))) return ZEL_E_STOP;
  }
}
