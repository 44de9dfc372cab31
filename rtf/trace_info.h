// Trace-info blocks: the values of PR_GATEWAY_TRACE_INFO (108-byte trace
// entries) and PR_GATEWAY_INTERNAL_TRACE_INFO (180-byte internal entries).
//
// This is the one place that lays the blocks out. The inbound trace readers
// build them with the create and append routines; the outbound writers and
// the message flow read them with HrReadTraceInfo / HrReadInternalTraceInfo,
// which check a block from outside against its length.
//
// Block: entry count (32-bit unsigned), then the entries, little-endian,
// no padding. Trace entry (108 bytes):
//   offset  width  field
//        0      4  action (signed)
//        4      8  arrival time (FILETIME: low 32 bits, then high)
//       12      8  deferred time (FILETIME)
//       20     20  ADMD name, at most 16 characters, zero-terminated and -padded
//       40      4  country name, at most 3 characters
//       44     20  PRMD identifier, at most 16 characters
//       64     20  attempted ADMD name, at most 16 characters
//       84      4  attempted country name, at most 3 characters
//       88     20  attempted PRMD identifier, at most 16 characters
// Internal trace entry (180 bytes): the trace entry, then
//      108     36  MTA name, at most 32 characters
//      144     36  attempted MTA name, at most 32 characters
// Longer texts are cut at the limit; a null or empty text leaves the field
// all zero.
//
// Blocks are MAPI buffers the caller frees with MAPIFreeBuffer. Diagnostics:
// E_OUTOFMEMORY when a block cannot be had (the caller's block is then
// unchanged), E_INVALIDARG for null out or entry pointers,
// MAPI_E_CORRUPT_DATA for a block whose count does not fit its length.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/mapi/errors.h"
#include "platform/mapi/types.h"

constexpr ULONG cbTraceEntry = 108;
constexpr ULONG cbInternalTraceEntry = 180;

HRESULT FillTraceEntry(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow, ULONG deferredHigh,
                       LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR attemptedAdmd, LPCSTR attemptedCountry,
                       LPCSTR attemptedPrmd, LPBYTE entry);
HRESULT HrCreateTraceInfo(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow, ULONG deferredHigh,
                          LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR attemptedAdmd, LPCSTR attemptedCountry,
                          LPCSTR attemptedPrmd, LPBYTE* block);
// A null *block is taken as a block of no entries.
HRESULT HrAppendTraceInfo(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow, ULONG deferredHigh,
                          LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR attemptedAdmd, LPCSTR attemptedCountry,
                          LPCSTR attemptedPrmd, LPBYTE* block);

HRESULT FillInternalTraceEntry(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow, ULONG deferredHigh,
                               LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR mta, LPCSTR attemptedAdmd,
                               LPCSTR attemptedCountry, LPCSTR attemptedPrmd, LPCSTR attemptedMta, LPBYTE entry);
HRESULT HrCreateInternalTraceInfo(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow,
                                  ULONG deferredHigh, LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR mta,
                                  LPCSTR attemptedAdmd, LPCSTR attemptedCountry, LPCSTR attemptedPrmd,
                                  LPCSTR attemptedMta, LPBYTE* block);
HRESULT HrAppendInternalTraceInfo(LONG action, ULONG arrivalLow, ULONG arrivalHigh, ULONG deferredLow,
                                  ULONG deferredHigh, LPCSTR admd, LPCSTR country, LPCSTR prmd, LPCSTR mta,
                                  LPCSTR attemptedAdmd, LPCSTR attemptedCountry, LPCSTR attemptedPrmd,
                                  LPCSTR attemptedMta, LPBYTE* block);

// Byte size of a block made here (4 + count × entry size), for storing it
// as a PT_BINARY value; 0 for a null block.
ULONG CbTraceInfo(const BYTE* block);
ULONG CbInternalTraceInfo(const BYTE* block);

// One entry's fields as read from a block (the MTA names stay empty for a
// trace entry).
struct TraceEntry {
  LONG action = 0;
  FILETIME arrival{};
  FILETIME deferred{};
  std::string admd, country, prmd;
  std::string attemptedAdmd, attemptedCountry, attemptedPrmd;
  std::string mta, attemptedMta;
};

// Reads every entry of a block of the given length; bytes after the last
// entry are ignored. A text field is read up to its zero or its limit.
HRESULT HrReadTraceInfo(std::span<const BYTE> block, std::vector<TraceEntry>& entries);
HRESULT HrReadInternalTraceInfo(std::span<const BYTE> block, std::vector<TraceEntry>& entries);
