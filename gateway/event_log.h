// The gateway service's event source "ZEL" and its one way of logging.
//
//   HrRegisterEventSource  writes the source's registry entry (message
//                          files, TypesSupported 7) and opens the source;
//                          only one source is open per process
//   LogEventCommon         reports one event with up to 20 insertion
//                          strings: the given ones, then one "%%<number>"
//                          per given number (resolved by the viewer through
//                          the parameter message file)
//   LogEvent               the wide form with variable arguments: count,
//                          UTF-16 strings..., count, 32-bit numbers...; keeps
//                          the caller's last error
//   CloseEventSource       closes the open source
//
// A failed report is never returned nor logged: it goes to the debug output
// only, so that logging can never stop a conversion.
#pragma once

#include "platform/win32/types.h"

// The event source of the gateway and its message file.
constexpr const char* kGatewayEventSource = "ZEL";
constexpr const char* kGatewayEventMessageFile = "ZELMSG.DLL";
constexpr DWORD kMaxEventStrings = 20;

// The event type an event id's severity bits (the top two) give.
WORD EventTypeOf(DWORD dwEventId);

HRESULT HrRegisterEventSource(LPCSTR lpszSource, LPCSTR lpszModule, LPCSTR lpszEventMessageFile,
                              LPCSTR lpszParameterMessageFile, LPCSTR lpszCategoryMessageFile, HANDLE* phEventSource);

// strings: cStrings pointers, UTF-16 (fWide) or ANSI.
void LogEventCommon(BOOL fWide, DWORD dwEventId, DWORD cStrings, const void* const* rgpvStrings, DWORD cNumbers,
                    const LONG* rglNumbers);

void LogEvent(DWORD dwEventId, DWORD cStrings, ...);

HRESULT CloseEventSource();
