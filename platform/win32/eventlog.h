// The event log: sources that report events, and readers for the viewer.
//
//   RegisterEventSourceA/W   opens a source of this computer's log; the log
//                            is the one whose registry key
//                            HKLM\SYSTEM\CurrentControlSet\Services\EventLog\<log>
//                            lists the source, else "Application"
//   ReportEventA/W           stores one record: type, category, id, the
//                            insertion strings (kept as UTF-16), raw data
//   DeregisterEventSource    closes the source
//   OpenEventLogA/W          opens a log ("Application", "System", ...) for
//                            reading; ReadEventLogA/W fill EVENTLOGRECORD
//                            blocks, sequentially forwards or backwards, or
//                            from a record number; CloseEventLog
//   GetNumberOfEventLogRecords, GetOldestEventLogRecord
//
// Records live in $ZEL_MACHINE/eventlog.db, one transaction per report, so
// every process of the machine writes to and reads the same log. A server
// name other than this computer fails with ERROR_BAD_NETPATH; a user SID is
// not supported (ERROR_NOT_SUPPORTED), since the layer knows no accounts.
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

using PSID = void*;

constexpr WORD EVENTLOG_SUCCESS = 0x0000;
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

constexpr DWORD EVENTLOG_SEQUENTIAL_READ = 0x0001;
constexpr DWORD EVENTLOG_SEEK_READ = 0x0002;
constexpr DWORD EVENTLOG_FORWARDS_READ = 0x0004;
constexpr DWORD EVENTLOG_BACKWARDS_READ = 0x0008;

// The fixed head of a record as ReadEventLog lays it out (little-endian):
//   0 Length  4 Reserved "LfLe" (0x654C664C)  8 RecordNumber
//  12 TimeGenerated  16 TimeWritten (seconds since 1970, UTC)  20 EventID
//  24 EventType (16)  26 NumStrings (16)  28 EventCategory (16)
//  30 ReservedFlags (16)  32 ClosingRecordNumber  36 StringOffset
//  40 UserSidLength  44 UserSidOffset  48 DataLength  52 DataOffset
//  56 SourceName, Computername (each with its NUL), the strings (each with
//     its NUL), the data, padding to 4 bytes, and Length again.
// The W reader writes the names and strings in UTF-16, the A reader in
// code page 1252.
constexpr DWORD EVENTLOGRECORD_HEADER_SIZE = 56;
constexpr DWORD EVENTLOG_RECORD_SIGNATURE = 0x654C664C;

HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source);
HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source);
BOOL DeregisterEventSource(HANDLE source);
BOOL ReportEventA(HANDLE source, WORD type, WORD category, DWORD eventId, PSID user, WORD numStrings, DWORD dataSize,
                  LPCSTR* strings, LPVOID data);
BOOL ReportEventW(HANDLE source, WORD type, WORD category, DWORD eventId, PSID user, WORD numStrings, DWORD dataSize,
                  LPCWSTR* strings, LPVOID data);

HANDLE OpenEventLogA(LPCSTR server, LPCSTR log);
HANDLE OpenEventLogW(LPCWSTR server, LPCWSTR log);
BOOL CloseEventLog(HANDLE log);
// Fills buffer with as many whole records as fit. Nothing fits: FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size of the next record in *minNeeded;
// no record left: FALSE with ERROR_HANDLE_EOF.
BOOL ReadEventLogA(HANDLE log, DWORD flags, DWORD recordOffset, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead,
                   DWORD* minNeeded);
BOOL ReadEventLogW(HANDLE log, DWORD flags, DWORD recordOffset, LPVOID buffer, DWORD bytesToRead, DWORD* bytesRead,
                   DWORD* minNeeded);
BOOL GetNumberOfEventLogRecords(HANDLE log, DWORD* count);
BOOL GetOldestEventLogRecord(HANDLE log, DWORD* oldest);
