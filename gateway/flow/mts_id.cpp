/*
 * Builds MTS identifiers from a domain, a service name, the current UTC time and a counter. The
 * counter is kept here behind a mutex, but the builder does not draw from it: the caller passes
 * the value in.
 */
#include "gateway/flow/mts_id.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/win32/errors.h"
#include "platform/win32/time.h"

namespace {

std::mutex g_counterLock;
ULONG g_counter = 0;

}  // namespace

HRESULT HrBuildMtsId(LPCSTR localDomain, LPCSTR serviceName, ULONG counter, LPSTR buffer) {
  if (localDomain == nullptr || serviceName == nullptr || buffer == nullptr) return E_INVALIDARG;
  FILETIME now{};
  SYSTEMTIME t{};
  GetSystemTimeAsFileTime(&now);
  if (!FileTimeToSystemTime(&now, &t)) return E_FAIL;
  char stamp[32];
  char count[16];
  std::snprintf(stamp, sizeof stamp, "%04u%02u%02u%02u%02u%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  std::snprintf(count, sizeof count, "%08lx", static_cast<unsigned long>(counter));
  // The name gets what is left of 30 characters after stamp and counter.
  std::string name = serviceName;
  // The stamp has 15 characters and the counter 8, which leaves 7: GATEWAY01 becomes GATEWAY.
  size_t room = 30 - std::string(stamp).size() - std::string(count).size();
  if (name.size() > room) name.resize(room);
  int n = std::snprintf(buffer, cbMtsIdBuffer, "%s;L=%s-%s-%s", localDomain, name.c_str(), stamp, count);
  // snprintf returns the length it needed, so a cut-off identifier is noticed and emptied.
  if (n < 0 || static_cast<ULONG>(n) >= cbMtsIdBuffer) {
    buffer[0] = '\0';
    return E_FAIL;
  }
  return S_OK;
}

ULONG UlNextMtsIdCounter() {
  std::lock_guard<std::mutex> lock(g_counterLock);
  // Increments first, so the first value after a start or reset is 1.
  return ++g_counter;
}

void ResetMtsIdCounter() {
  std::lock_guard<std::mutex> lock(g_counterLock);
  g_counter = 0;
}
