// What the service tells the person who runs it about its own start, run
// and stop: events of the source "ZEL" in the Application log, and the same
// line on standard error (the console in console mode, the service's log
// under the service control manager).
//
//   ReportStartFailure   the first failing step of a start (or of the
//                        worker's start of the handlers), its reason and
//                        its result; later failures of the same run are
//                        consequences and are not reported again
//   ReportGatewayEvent   any other of the service's own events
//
// The events are written through a source handle of their own, so they
// are written also before the gateway has registered its event source and
// after it has closed it. A report that cannot be written goes to the
// debug output only.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/win32/types.h"

// The service's own events (the conversion engine's are 0xE0000008 to
// 0xE000000C). Their insertion strings, in order:
constexpr DWORD kEventGatewayStarted = 0x40000001;     // inbound directory, outbound directory
constexpr DWORD kEventGatewayStopped = 0x40000002;     // exit code
constexpr DWORD kEventDirectoryRequest = 0x40000003;   // trigger, directory file, result
constexpr DWORD kEventDirectoryRefused = 0x80000004;   // trigger, directory file, reason
constexpr DWORD kEventArchiveIncomplete = 0x80000005;  // archive, reason
constexpr DWORD kEventStartFailed = 0xE0000001;        // step, reason, result code
constexpr DWORD kEventMessageFailed = 0xE0000002;      // file or message, reason

void ReportStartFailure(const char* step, const std::string& reason, HRESULT hr);
void ReportGatewayEvent(DWORD eventId, std::initializer_list<std::string> strings);
// A new run: the next start failure is reported again.
void ResetStartFailureReport();
// Whether this run has reported a start failure.
bool StartFailureReported();
