// The service's own events and console lines (gateway_report.h).
#include "gateway/service_events.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "gateway/event_log.h"
#include "platform/win32/console.h"
#include "platform/win32/eventlog.h"

namespace {

// Sends the service's own reports to the event log and standard error. Both report functions go
// through Write, which opens and closes an event source for each call and falls back to the debug
// output. The flag lets one start failure through per run, until ResetStartFailureReport clears
// it.
std::atomic<bool> g_startFailureReported{false};

void Write(DWORD eventId, std::initializer_list<std::string> strings) {
  std::vector<LPCSTR> texts;
  // Only pointers are kept; the strings live in the caller's list until the call returns.
  for (const std::string& s : strings) texts.push_back(s.c_str());
  HANDLE source = RegisterEventSourceA(nullptr, kGatewayEventSource);
  bool written = source != nullptr && ReportEventA(source, EventTypeOf(eventId), 0, eventId, nullptr,
                                                   static_cast<WORD>(texts.size()), 0, texts.data(), nullptr);
  if (source != nullptr) DeregisterEventSource(source);
  if (!written) {
    char line[64];
    std::snprintf(line, sizeof line, "Unable to log event 0x%08lx\n", static_cast<unsigned long>(eventId));
    OutputDebugStringA(line);
  }
}

}  // namespace

void ReportGatewayEvent(DWORD eventId, std::initializer_list<std::string> strings) {
  Write(eventId, strings);
  std::string line = "ZEL3EAPI:";
  for (const std::string& s : strings) line += " " + s;
  // Information goes to the log only; warnings and errors to the console too.
  if (EventTypeOf(eventId) != EVENTLOG_INFORMATION_TYPE) std::fprintf(stderr, "%s\n", line.c_str());
}

void ReportStartFailure(const char* step, const std::string& reason, HRESULT hr) {
  if (g_startFailureReported.exchange(true)) return;
  char code[16];
  // The cast to DWORD keeps a negative HRESULT at eight digits where unsigned long has 64 bits:
  // E_FAIL prints as 80004005, not ffffffff80004005.
  std::snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(static_cast<DWORD>(hr)));
  Write(kEventStartFailed, {step, reason, code});
  std::fprintf(stderr, "ZEL3EAPI: the gateway cannot start: %s: %s (0x%s)\n", step, reason.c_str(), code);
}

void ResetStartFailureReport() { g_startFailureReported = false; }
bool StartFailureReported() { return g_startFailureReported; }
