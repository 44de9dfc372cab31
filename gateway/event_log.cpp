// The gateway's event source in the Application log.
#include "gateway/event_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "gateway/registry_values.h"
#include "platform/win32/console.h"
#include "platform/win32/errors.h"
#include "platform/win32/eventlog.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"

namespace {

constexpr const char* kSourcesKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr const char* kDefaultParameterFile = "%SystemRoot%\\System32\\kernel32.dll";
// The sum of error 1, warning 2 and information 4, the three types EventTypeOf can return.
constexpr DWORD kTypesSupported = 7;  // error, warning, information

// Opened at gateway initialisation, closed at shutdown, while no pool
// thread runs; pool threads only read it.
HANDLE g_hEventSource = nullptr;

// LogEventCommon ends with a call to this at its first failed check, so a refused event leaves two
// debug lines, the reason and the id, and nothing in the log.
void Fail(const char* reason, DWORD dwEventId) {
  OutputDebugStringA(reason);
  char line[64];
  std::snprintf(line, sizeof line, "Unable to log event 0x%08lx\n", static_cast<unsigned long>(dwEventId));
  OutputDebugStringA(line);
}

}  // namespace

// Shifting by 30 leaves just the two severity bits: 0xC0000005 gives 3, an error, and 0x80000005
// gives 2, a warning. Severities 1 and 0 (informational and success) both take the default.
WORD EventTypeOf(DWORD dwEventId) {
  switch (dwEventId >> 30) {
    case 3:
      return EVENTLOG_ERROR_TYPE;
    case 2:
      return EVENTLOG_WARNING_TYPE;
    default:
      return EVENTLOG_INFORMATION_TYPE;
  }
}

// Stores the four registry values first and opens the source last, so g_hEventSource is set only
// when all of them were written. Each step is skipped once an earlier one has failed, but values
// already written stay in the registry.
HRESULT HrRegisterEventSource(LPCSTR lpszSource, LPCSTR lpszModule, LPCSTR lpszEventMessageFile,
                              LPCSTR lpszParameterMessageFile, LPCSTR lpszCategoryMessageFile, HANDLE* phEventSource) {
  // An open source has to be closed with CloseEventSource first; otherwise its handle would be
  // overwritten and could no longer be closed.
  if (g_hEventSource != nullptr) return E_FAIL;
  if (lpszSource == nullptr) return E_INVALIDARG;
  // Declared outside the if block because lpszModule may point into it until the last registry
  // value is written.
  char module[MAX_PATH] = {};
  if (lpszModule == nullptr) {
    if (GetModuleFileNameA(nullptr, module, sizeof module) == 0) return E_FAIL;
    lpszModule = module;
  }
  std::string path = std::string(kSourcesKey) + lpszSource;
  HKEY hKey = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &hKey, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  // A null message or category file falls back to the module, but a null parameter file falls back
  // to kernel32.dll, whose message table holds the system error texts that the numbers in
  // LogEventCommon refer to.
  HRESULT hr = HrSetRegString(hKey, "EventMessageFile", lpszEventMessageFile ? lpszEventMessageFile : lpszModule);
  if (SUCCEEDED(hr))
    hr = HrSetRegString(hKey, "ParameterMessageFile",
                        lpszParameterMessageFile ? lpszParameterMessageFile : kDefaultParameterFile);
  if (SUCCEEDED(hr))
    hr = HrSetRegString(hKey, "CategoryMessageFile", lpszCategoryMessageFile ? lpszCategoryMessageFile : lpszModule);
  if (SUCCEEDED(hr)) hr = HrSetRegDword(hKey, "TypesSupported", kTypesSupported);
  if (SUCCEEDED(hr)) {
    HANDLE h = RegisterEventSourceA(nullptr, lpszSource);
    if (h == nullptr) {
      hr = E_FAIL;
    } else {
      g_hEventSource = h;
      // The caller gets the same handle, not a second one. Deregistering it directly would leave
      // g_hEventSource stale.
      if (phEventSource != nullptr) *phEventSource = h;
    }
  }
  if (RegCloseKey(hKey) != ERROR_SUCCESS) hr = E_FAIL;
  return hr;
}

void LogEventCommon(BOOL fWide, DWORD dwEventId, DWORD cStrings, const void* const* rgpvStrings, DWORD cNumbers,
                    const LONG* rglNumbers) {
  if (g_hEventSource == nullptr) return Fail("Event log is not open in LogEventCommon()\n", dwEventId);
  if (cStrings > kMaxEventStrings) return Fail("Too many string parameters in LogEventCommon()\n", dwEventId);
  // With cStrings 0 the loop never runs, so a null rgpvStrings is refused only when strings are
  // expected.
  for (DWORD i = 0; i < cStrings; ++i)
    if (rgpvStrings == nullptr || rgpvStrings[i] == nullptr)
      return Fail("Invalid string parameter in LogEventCommon()\n", dwEventId);
  if (cStrings + cNumbers > kMaxEventStrings || (cNumbers != 0 && rglNumbers == nullptr))
    return Fail("Too many error code parameters in LogEventCommon()\n", dwEventId);

  // "%%" and the number: a parameter insertion the viewer resolves.
  std::vector<std::string> numbers;
  for (DWORD i = 0; i < cNumbers; ++i) {
    char text[24];
    // Four percent signs in the format print as two and the fifth starts %ld, so 5 becomes "%%5".
    std::snprintf(text, sizeof text, "%%%%%ld", static_cast<long>(rglNumbers[i]));
    numbers.emplace_back(text);
  }
  BOOL ok;
  if (fWide) {
    std::vector<std::u16string> wide;
    // Copying char by char is enough because the text is plain ASCII. The vector is filled
    // completely before any c_str() is taken: growing it later could move the strings and leave
    // dangling pointers.
    for (const auto& n : numbers) wide.emplace_back(n.begin(), n.end());
    std::vector<LPCWSTR> all;
    for (DWORD i = 0; i < cStrings; ++i) all.push_back(static_cast<LPCWSTR>(rgpvStrings[i]));
    for (const auto& w : wide) all.push_back(w.c_str());
    ok = ReportEventW(g_hEventSource, EventTypeOf(dwEventId), 0, dwEventId, nullptr, static_cast<WORD>(all.size()), 0,
                      all.data(), nullptr);
  } else {
    std::vector<LPCSTR> all;
    for (DWORD i = 0; i < cStrings; ++i) all.push_back(static_cast<LPCSTR>(rgpvStrings[i]));
    for (const auto& n : numbers) all.push_back(n.c_str());
    ok = ReportEventA(g_hEventSource, EventTypeOf(dwEventId), 0, dwEventId, nullptr, static_cast<WORD>(all.size()), 0,
                      all.data(), nullptr);
  }
  if (!ok) Fail("ReportEvent() failed in LogEventCommon()\n", dwEventId);
}

// The compiler checks no argument types here. The count of numbers must be passed even when it is
// 0, because it is read after the strings whenever cStrings is in range.
void LogEvent(DWORD dwEventId, DWORD cStrings, ...) {
  DWORD saved = GetLastError();
  va_list args;
  va_start(args, cStrings);
  // More strings than an event holds are not read at all: the event is
  // dropped anyway, and the count may be wrong.
  std::vector<const void*> strings;
  std::vector<LONG> numbers;
  DWORD cNumbers = 0;
  if (cStrings <= kMaxEventStrings) {
    for (DWORD i = 0; i < cStrings; ++i) strings.push_back(va_arg(args, const char16_t*));
    cNumbers = va_arg(args, DWORD);
    // With 18 strings and 3 numbers the sum is 21, so the numbers stay unread; LogEventCommon then
    // gets a null array and refuses the event by its count.
    if (cStrings + cNumbers <= kMaxEventStrings)
      for (DWORD i = 0; i < cNumbers; ++i) numbers.push_back(va_arg(args, LONG));
  }
  va_end(args);
  LogEventCommon(TRUE, dwEventId, cStrings, strings.data(), cNumbers, numbers.empty() ? nullptr : numbers.data());
  SetLastError(saved);
}

// Closing with no open source succeeds, so a second call does no harm. The handle is forgotten
// even when deregistering fails, which lets HrRegisterEventSource open a source again.
HRESULT CloseEventSource() {
  if (g_hEventSource == nullptr) return S_OK;
  BOOL ok = DeregisterEventSource(g_hEventSource);
  g_hEventSource = nullptr;
  return ok ? S_OK : E_FAIL;
}
