// The mail handler (outbound: batches of MTS-OUT rows) and the file handler
// (inbound: batches of files found in the inbound directory). Each is a
// handler thread with a pool of worker threads; a pool thread collects a
// batch under its handler's lock, hands it to the message flow's callback
// outside the lock, and between empty batches sleeps or waits for new mail
// or a change notification (still holding the lock, so that one
// notification wakes one pool thread). Pause and stop are tested before
// every batch, and every idle wait ends at once on the stop.
#pragma once

#include "platform/mapi/prop.h"
#include "platform/mapi/types.h"
#include "platform/win32/find.h"
#include "platform/win32/types.h"

constexpr ULONG kMailHandler = 0;
constexpr ULONG kFileHandler = 1;
constexpr DWORD kLongestNotificationWait = 60000;  // ms, for each handler
constexpr DWORD kFallbackPollInterval = 3000;      // ms, without a change notification
constexpr DWORD kPoolCompletionPoll = 3000;        // ms, the handler thread's test of its pool
constexpr DWORD kPoolEndPoll = 20;                 // ms, the same test once the stop is requested
constexpr ULONG kMaxFilesPerBatch = 1024;          // files collected at once, whatever the setting

struct HandlerRecord;
using HANDLER_CALLBACK = int (*)(HandlerRecord*);

// One per handler, copied for each pool thread. A zero-filled MAPI buffer.
struct HandlerRecord {
  ULONG ulKind;
  CHAR szAddressType[MAX_PATH + 1];
  ULONG ulPacing;      // ms per message; applied by the message flow
  LONG lIdleInterval;  // ms after an empty batch; -1 waits for a notification
  ULONG ulBatchSize;
  ULONG ulPoolThreads;
  ULONG ulPoolIndex;  // 0 to n-1 in a pool thread's copy
  CHAR szDirectory[MAX_PATH + 1];
  CHAR szFileMask[MAX_PATH + 1];
  HANDLE* lphChangeNotify;  // file handler: the shared change notification
  ULONG cFoundFiles;
  WIN32_FIND_DATAA* lpFoundFiles;  // own MAPI buffer
  HANDLE* lphFind;                 // file handler: the shared enumeration
  LPSRowSet lpRows;                // mail handler: PR_ENTRYID rows
  LPMAPITABLE lpTable;             // mail handler: MTS-OUT contents, shared
  HANDLER_CALLBACK lpfnCallback;
};

HRESULT HrStartMailHandler(ULONG ulPacing, LONG lIdleInterval, ULONG ulBatchSize, ULONG ulPoolThreads,
                           LPCSTR lpszAddressType, LPCSTR lpszDirectory, HANDLER_CALLBACK lpfnCallback);
HRESULT HrStartFileHandler(ULONG ulPacing, LONG lIdleInterval, ULONG ulBatchSize, ULONG ulPoolThreads,
                           LPCSTR lpszAddressType, LPCSTR lpszFileMask, LPCSTR lpszDirectory,
                           HANDLER_CALLBACK lpfnCallback);

// The batch as a callback sees it; rows and files belong to the pool
// thread and are freed once the callback returns.
LPSRowSet GetHandlerRows(HandlerRecord* lpHandler);
WIN32_FIND_DATAA* GetHandlerFiles(HandlerRecord* lpHandler);
ULONG GetHandlerFileCount(HandlerRecord* lpHandler);

void FreeHandlerRecord(HandlerRecord* lpHandler);

// The collection steps, for the pool threads (and tests).
HRESULT HrWaitForMessages(LPMAPITABLE lpTable, ULONG ulBatchSize, LONG lIdleInterval, LPSRowSet* lppRows);
HRESULT HrWaitForFiles(ULONG ulBatchSize, LONG lIdleInterval, LPCSTR lpszDirectory, LPCSTR lpszMask, HANDLE* lphFind,
                       HANDLE* lphChangeNotify, ULONG* lpcFiles, WIN32_FIND_DATAA** lppFiles);
HRESULT HrNextFile(LPCSTR lpszDirectory, LPCSTR lpszMask, HANDLE* lphFind, WIN32_FIND_DATAA* lpFound);

// The shared change notification (INVALID_HANDLE_VALUE when none is open).
HANDLE GetFileChangeNotification();
// Handler threads started and not yet ended.
LONG CountRunningHandlers();
