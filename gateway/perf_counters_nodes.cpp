// The counter classes: values in the counter block, changed under the
// performance mutex so that a collector never reads half a change.
#include "gateway/perf_counters.h"
#include "gateway/perf_counters_layout.h"

using zel::gateway::perf::GetLe32;
using zel::gateway::perf::PutLe32;

HRESULT CPerfCounter::HrAdd(DWORD dwDelta) {
  HRESULT hr = HrLockPerf();
  if (FAILED(hr)) return hr;
  PutLe32(pbValue_, GetLe32(pbValue_) + dwDelta);  // wraps as the platform's 32-bit counters do
  return HrUnlockPerf();
}

HRESULT CPerfCounter::HrSet(DWORD dwValue) {
  HRESULT hr = HrLockPerf();
  if (FAILED(hr)) return hr;
  PutLe32(pbValue_, dwValue);
  return HrUnlockPerf();
}

HRESULT CPerfCounter::HrGet(DWORD* pdwValue) const {
  if (pdwValue == nullptr) return E_INVALIDARG;
  HRESULT hr = HrLockPerf();
  if (FAILED(hr)) return hr;
  *pdwValue = GetLe32(pbValue_);
  return HrUnlockPerf();
}

DWORD CCountingCounter::CounterType() const { return zel::gateway::perf::PERF_COUNTER_COUNTER; }
HRESULT CCountingCounter::HrSet(DWORD) { return E_NOTIMPL; }

DWORD CRawCounter::CounterType() const { return zel::gateway::perf::PERF_COUNTER_RAWCOUNT; }
