// Performance counters of the gateway service: one performance object,
// "ZEL Exchange API", with one instance named after the service and its
// counters, published in the named shared memory "ZEL PerfMon Mapping %s"
// under the named mutex "ZEL PerfMon Mutex %s" (the service name, the whole
// upper-cased) for the counter library in the collecting process; a copy of
// the block goes into the service's Parameters key as
// ObjectDefaultPerformanceData.
//
//   HrPerfInit      checks the object's Linkage, reads its title indexes,
//                   opens or creates the mutex and the 4024-byte mapping,
//                   builds the block (perf_counters_layout.h), stores the
//                   default data and makes the counters; E_FAIL when already
//                   started, on a registry or object failure; E_INVALIDARG
//                   for a title index past Last Counter or Last Help;
//                   E_OUTOFMEMORY when the layout passes the block;
//                   E_NOTIMPL for a counter that watches a folder
//   HrPerfShutdown  frees the counters and closes the objects, leaving the
//                   block as it is for a reader that still maps it; E_FAIL
//                   when not started
//   HrLockPerf      waits at most 300000 ms for the mutex (E_FAIL otherwise);
//                   a mutex left abandoned by a dead holder is taken, since
//                   the ready flag tells readers whether the block is whole
//   HrUnlockPerf    releases it
//   PerfCounterAt   the started counters, by position
//
// The gateway main starts the counters at its beginning and ends them after
// the stop; a failure to start leaves the gateway running without them.
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

class IMAPIFolder;

// How a counter counts; its counter type follows from it.
constexpr ULONG PERF_MODE_COUNTING = 0;  // events counted, shown as a rate (PERF_COUNTER_COUNTER)
constexpr ULONG PERF_MODE_RAW = 1;       // a value as it stands (PERF_COUNTER_RAWCOUNT)

struct PERFCOUNTERDEF {
  DWORD dwTitleIndexOffset;  // from First Counter (name) and First Help (help)
  DWORD dwDetailLevel;
  LONG lDefaultScale;
  IMAPIFolder* lpFolder;  // a folder to watch; the gateway's counters watch none
  ULONG ulMode;           // PERF_MODE_*
};

// One counter of the started object: its value in the counter block of the
// shared memory. Every change is made under the performance mutex.
class CPerfCounter {
 public:
  virtual ~CPerfCounter() = default;
  CPerfCounter(const CPerfCounter&) = delete;
  CPerfCounter& operator=(const CPerfCounter&) = delete;

  virtual DWORD CounterType() const = 0;
  virtual HRESULT HrIncrement() { return HrAdd(1); }
  virtual HRESULT HrAdd(DWORD dwDelta);
  virtual HRESULT HrSet(DWORD dwValue);
  HRESULT HrGet(DWORD* pdwValue) const;

 protected:
  explicit CPerfCounter(BYTE* pbValue) : pbValue_(pbValue) {}
  BYTE* pbValue_;  // 32 bits, little-endian
};

// Counts events; the collector shows their rate, so it only goes up.
class CCountingCounter final : public CPerfCounter {
 public:
  explicit CCountingCounter(BYTE* pbValue) : CPerfCounter(pbValue) {}
  DWORD CounterType() const override;
  HRESULT HrSet(DWORD dwValue) override;  // E_NOTIMPL
};

// Holds a value as it stands (a queue length, say).
class CRawCounter final : public CPerfCounter {
 public:
  explicit CRawCounter(BYTE* pbValue) : CPerfCounter(pbValue) {}
  DWORD CounterType() const override;
};

HRESULT HrPerfInit(DWORD dwReserved, LPCSTR lpszObjectClass, LPCSTR lpszServiceName, DWORD dwObjectTitleOffset,
                   DWORD dwDetailLevel, LONG lDefaultCounter, ULONG cCounters, const PERFCOUNTERDEF* rgCounters);
HRESULT HrPerfShutdown();
HRESULT HrLockPerf();
HRESULT HrUnlockPerf();
CPerfCounter* PerfCounterAt(ULONG iCounter);  // null when not started or out of range

// What the gateway main passes.
inline constexpr char kPerfObjectClass[] = "ZEL Exchange API";
inline constexpr char kPerfServiceName[] = "ZEL Gateway Service";
inline constexpr DWORD kPerfObjectTitleOffset = 0;
inline constexpr DWORD kPerfDetailLevel = 100;
inline constexpr LONG kPerfDefaultCounter = 1;
inline constexpr PERFCOUNTERDEF kGatewayPerfCounters[4] = {
    {2, 100, 0, nullptr, PERF_MODE_COUNTING},
    {6, 100, 0, nullptr, PERF_MODE_COUNTING},
    {4, 100, 0, nullptr, PERF_MODE_COUNTING},
    {8, 100, 0, nullptr, PERF_MODE_COUNTING},
};
