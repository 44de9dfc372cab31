// DOS date and time over the host's local clock.
#include "platform/dos/clock.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

namespace zel::dos {
namespace {

// Gives DOS date and time from a fixed value if one is set, otherwise from the host clock plus an
// offset. Now reads this state under its mutex and works out the offset at the first reading that
// is not fixed, then keeps it so the clock runs on. GetDate and GetTime each take a reading of
// their own.
struct ClockState {
  std::mutex m;
  std::optional<DosDateTime> fixed;
  bool offsetRead = false;
  long offset = 0;  // seconds added to the host clock (ZEL_DOS_CLOCK)
};

ClockState& State() {
  static ClockState s;
  return s;
}

// Wanting 23:59:50 (86390) at local 10:00:00 (36000) gives 50390 seconds. An earlier time gives a
// negative offset, and a malformed or out-of-range value gives 0.
long OffsetFromEnvironment(const timeval& now) {
  const char* v = std::getenv("ZEL_DOS_CLOCK");
  int h = 0, m = 0, s = 0;
  if (!v || std::sscanf(v, "%d:%d:%d", &h, &m, &s) != 3 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
    return 0;
  time_t t = now.tv_sec;
  tm local{};
  localtime_r(&t, &local);
  long want = h * 3600L + m * 60L + s;
  long have = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
  return want - have;
}

DosDateTime Now() {
  ClockState& st = State();
  std::lock_guard<std::mutex> lock(st.m);
  if (st.fixed) return *st.fixed;
  timeval now{};
  ::gettimeofday(&now, nullptr);
  if (!st.offsetRead) {
    st.offset = OffsetFromEnvironment(now);
    st.offsetRead = true;
  }
  time_t t = now.tv_sec + st.offset;
  tm local{};
  localtime_r(&t, &local);
  DosDateTime out;
  out.date.year = static_cast<WORD>(local.tm_year + 1900);
  out.date.month = static_cast<WORD>(local.tm_mon + 1);
  out.date.day = static_cast<WORD>(local.tm_mday);
  out.date.dayOfWeek = static_cast<WORD>(local.tm_wday);
  out.time.hour = static_cast<WORD>(local.tm_hour);
  out.time.minute = static_cast<WORD>(local.tm_min);
  // A leap second may read 60, which is held at 59.
  out.time.second = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
  out.time.hundredths = static_cast<WORD>(now.tv_usec / 10000);
  return out;
}

}  // namespace

void GetDate(DosDate* date) { *date = Now().date; }
void GetTime(DosTime* time) { *time = Now().time; }

void SetDosClock(const DosDateTime* fixed) {
  ClockState& st = State();
  std::lock_guard<std::mutex> lock(st.m);
  // The value is copied, so the caller's need not outlive the call.
  if (fixed)
    st.fixed = *fixed;
  else
    st.fixed.reset();
}

}  // namespace zel::dos
