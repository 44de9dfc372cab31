// Start and end of the performance counters, and the lock of their block.
#include "gateway/perf_counters.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gateway/perf_counters_layout.h"
#include "gateway/perf_counters_registry.h"
#include "platform/win32/codepage.h"
#include "platform/win32/named_mutex.h"
#include "platform/win32/shared_memory.h"
#include "platform/win32/sync.h"

namespace perf = zel::gateway::perf;
using zel::win32::UniqueHandle;

namespace {

// Keeps one process-wide context for the counters and runs its whole life. HrPerfInit fills it and
// hands over to Start, which checks the registry, opens the named mutex and shared memory, builds
// the block, stores a copy and makes one counter object per definition. The mutex is held from
// OpenObjects to the end of Start, and the block's ready flag goes to 1 just before the release. A
// failed start and HrPerfShutdown both end in FreeContext. HrLockPerf and HrUnlockPerf reach the
// mutex through the same context, so they fail while none exists.
constexpr DWORD kLockTimeoutMs = 300000;

// Owns what a start makes. The view is a plain pointer that the destructor does not unmap, so a
// context has to end through FreeContext.
struct PerfContext {
  std::string objectClass;
  std::string serviceName;
  UniqueHandle mutex;
  UniqueHandle mapping;
  BYTE* view = nullptr;
  perf::PerfTitleIndexes indexes;
  DWORD objectTitleOffset = 0;
  DWORD detailLevel = 0;
  LONG defaultCounter = 0;
  bool locked = false;  // this thread holds the mutex for the start
  std::vector<std::unique_ptr<CPerfCounter>> counters;
};

// Already set while Start is running, because HrLockPerf finds the mutex through it.
std::unique_ptr<PerfContext> g_context;  // one per process

// The objects are open to every process of the machine and their handles
// inheritable; the platform keeps no access control on named objects, so
// no descriptor (the null DACL) is needed to say so.
SECURITY_ATTRIBUTES* SharedAttributes() {
  static SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return &attributes;
}

// The prefix is upper-cased along with the service name: "ZEL PerfMon Mutex " and "ZEL Gateway
// Service" give "ZEL PERFMON MUTEX ZEL GATEWAY SERVICE". A process that opens the objects must
// spell them the same way.
std::string ObjectName(const char* pattern, const std::string& serviceName) {
  std::string name = std::string(pattern) + serviceName;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Returns false for an unknown mode and leaves *type alone; BuildBlock turns that into
// E_INVALIDARG.
bool CounterTypeOf(ULONG mode, DWORD* type) {
  switch (mode) {
    case PERF_MODE_COUNTING:
      *type = perf::PERF_COUNTER_COUNTER;
      return true;
    case PERF_MODE_RAW:
      *type = perf::PERF_COUNTER_RAWCOUNT;
      return true;
    default:
      return false;
  }
}

// Every mode other than PERF_MODE_RAW gets a counting counter. Start calls this after BuildBlock,
// which has refused unknown modes by then.
std::unique_ptr<CPerfCounter> MakeCounter(ULONG mode, BYTE* value) {
  if (mode == PERF_MODE_RAW) return std::make_unique<CRawCounter>(value);
  return std::make_unique<CCountingCounter>(value);
}

// On success the calling thread holds the mutex and the block is cleared, with its signature set
// and ready flag 0. On failure the handles gathered so far stay in the context for FreeContext.
HRESULT OpenObjects(PerfContext& context) {
  std::string mutexName = ObjectName("ZEL PerfMon Mutex ", context.serviceName);
  HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, mutexName.c_str());
  if (mutex != nullptr) {
    context.mutex.reset(mutex);
    if (FAILED(HrLockPerf())) return E_FAIL;
  } else {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return E_FAIL;
    // TRUE asks for ownership at once, but that is granted only if this call really creates the
    // mutex.
    mutex = CreateMutexA(SharedAttributes(), TRUE, mutexName.c_str());
    if (mutex == nullptr) return E_FAIL;
    // Read straight after the create, before another call can change the last error. An existing
    // mutex still yields a valid handle, so this is the only sign that the lock must be waited
    // for.
    bool madeElsewhere = GetLastError() == ERROR_ALREADY_EXISTS;
    context.mutex.reset(mutex);
    // Another process may have made it since the open; then it is not ours.
    if (madeElsewhere && FAILED(HrLockPerf())) return E_FAIL;
  }
  // From here on a failing step leaves the release to FreeContext.
  context.locked = true;

  std::string mappingName = ObjectName("ZEL PerfMon Mapping ", context.serviceName);
  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mappingName.c_str());
  if (mapping == nullptr) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return E_FAIL;
    // INVALID_HANDLE_VALUE backs the memory with the paging file instead of a file on disk.
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, SharedAttributes(), PAGE_READWRITE, 0,
                                 static_cast<DWORD>(perf::kPerfBlockBytes), mappingName.c_str());
    if (mapping == nullptr) return E_FAIL;
  }
  context.mapping.reset(mapping);
  context.view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, perf::kPerfBlockBytes));
  if (context.view == nullptr) return E_FAIL;
  // An existing mapping is wiped too, so counts from an earlier start are lost and a reader sees
  // ready flag 0 until this start is complete.
  std::memset(context.view, 0, perf::kPerfBlockBytes);
  perf::PutLe32(context.view + perf::kHeaderSignature, perf::kPerfSignature);
  perf::PutLe32(context.view + perf::kHeaderReady, 0);
  return S_OK;
}

// Turns title offsets into absolute indexes and has the block laid out. With First Counter 2000,
// First Help 2001 and offset 6, a counter gets name index 2006 and help index 2007; if Last
// Counter were 2004, it would be refused.
HRESULT BuildBlock(PerfContext& context, ULONG cCounters, const PERFCOUNTERDEF* rgCounters,
                   perf::PerfBlockPlacement* placement) {
  const perf::PerfTitleIndexes& ix = context.indexes;
  perf::PerfObjectLayout object;
  object.nameTitleIndex = ix.firstCounter + context.objectTitleOffset;
  object.helpTitleIndex = ix.firstHelp + context.objectTitleOffset;
  object.detailLevel = context.detailLevel;
  object.defaultCounter = context.defaultCounter;
  if (object.nameTitleIndex > ix.lastCounter || object.helpTitleIndex > ix.lastHelp) return E_INVALIDARG;
  for (ULONG i = 0; i < cCounters; ++i) {
    perf::PerfCounterLayout counter{};
    counter.nameTitleIndex = ix.firstCounter + rgCounters[i].dwTitleIndexOffset;
    counter.helpTitleIndex = ix.firstHelp + rgCounters[i].dwTitleIndexOffset;
    counter.defaultScale = rgCounters[i].lDefaultScale;
    counter.detailLevel = rgCounters[i].dwDetailLevel;
    if (!CounterTypeOf(rgCounters[i].ulMode, &counter.counterType)) return E_INVALIDARG;
    if (counter.nameTitleIndex > ix.lastCounter || counter.helpTitleIndex > ix.lastHelp) return E_INVALIDARG;
    object.counters.push_back(counter);
  }
  const std::string& name = context.serviceName;
  // The null buffer asks for the length alone. The byte count is passed explicitly, so no NUL is
  // counted or converted; zero units are accepted for an empty name only.
  int units = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (units < 0 || (units == 0 && !name.empty())) return E_FAIL;
  object.instanceName.resize(static_cast<std::size_t>(units));
  if (units > 0 && MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()),
                                       reinterpret_cast<LPWSTR>(object.instanceName.data()), units) != units)
    return E_FAIL;
  return perf::HrBuildPerfBlock(std::span<BYTE>(context.view, perf::kPerfBlockBytes), object, placement);
}

// The stored copy says "complete", as a reader will find the block when the
// start is over.
HRESULT StoreDefaultData(PerfContext& context, const perf::PerfBlockPlacement& placement) {
  perf::PutLe32(context.view + perf::kHeaderReady, 1);
  HRESULT hr =
      perf::HrWritePerfDefaultData(context.serviceName.c_str(), std::span<const BYTE>(context.view, placement.end));
  perf::PutLe32(context.view + perf::kHeaderReady, 0);
  return hr;
}

// Everything the start made, in reverse; the block is left as it stands.
HRESULT FreeContext() {
  HRESULT hr = S_OK;
  // The counters point into the view, so they go before it is unmapped.
  g_context->counters.clear();
  // A failed unmap is remembered for the result, but the remaining steps still run.
  if (g_context->view != nullptr && !UnmapViewOfFile(g_context->view)) hr = E_FAIL;
  g_context->view = nullptr;
  g_context->mapping.reset();
  if (g_context->locked) ReleaseMutex(g_context->mutex.get());  // a failed start holds nothing
  g_context->mutex.reset();
  g_context.reset();
  return hr;
}

// The registry checks come first, so a missing Linkage or title index fails the start before any
// named object is touched.
HRESULT Start(ULONG cCounters, const PERFCOUNTERDEF* rgCounters) {
  PerfContext& context = *g_context;
  HRESULT hr = perf::HrCheckPerfLinkage(context.objectClass.c_str(), context.serviceName.c_str());
  if (FAILED(hr)) return hr;
  hr = perf::HrReadPerfTitleIndexes(context.objectClass.c_str(), &context.indexes);
  if (FAILED(hr)) return hr;
  hr = OpenObjects(context);
  if (FAILED(hr)) return hr;
  perf::PerfBlockPlacement placement;
  hr = BuildBlock(context, cCounters, rgCounters, &placement);
  if (FAILED(hr)) return hr;
  hr = StoreDefaultData(context, placement);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < cCounters; ++i)
    context.counters.push_back(MakeCounter(rgCounters[i].ulMode, context.view + placement.ValueOffset(i)));
  perf::PutLe32(context.view + perf::kHeaderReady, 1);
  // Cleared before the release, so that if HrUnlockPerf fails, FreeContext does not release the
  // mutex a second time.
  context.locked = false;
  return HrUnlockPerf();
}

}  // namespace

HRESULT HrPerfInit(DWORD dwReserved, LPCSTR lpszObjectClass, LPCSTR lpszServiceName, DWORD dwObjectTitleOffset,
                   DWORD dwDetailLevel, LONG lDefaultCounter, ULONG cCounters, const PERFCOUNTERDEF* rgCounters) {
  if (dwReserved != 0 || lpszObjectClass == nullptr || lpszServiceName == nullptr ||
      (cCounters > 0 && rgCounters == nullptr))
    return E_INVALIDARG;
  for (ULONG i = 0; i < cCounters; ++i) {
    if (rgCounters[i].lpFolder != nullptr) return E_NOTIMPL;  // counters that watch a folder are not provided
  }
  if (g_context) return E_FAIL;
  // The context must be in place before Start, and an early error return above leaves no context
  // behind.
  g_context = std::make_unique<PerfContext>();
  g_context->objectClass = lpszObjectClass;
  g_context->serviceName = lpszServiceName;
  g_context->objectTitleOffset = dwObjectTitleOffset;
  g_context->detailLevel = dwDetailLevel;
  g_context->defaultCounter = lDefaultCounter;
  HRESULT hr = Start(cCounters, rgCounters);
  // The caller gets the error of the start; the result of the cleanup is dropped.
  if (FAILED(hr)) FreeContext();
  return hr;
}

// Frees the counter objects, so pointers obtained from PerfCounterAt must not be used afterwards.
HRESULT HrPerfShutdown() {
  if (!g_context) return E_FAIL;
  return FreeContext();
}

HRESULT HrLockPerf() {
  if (!g_context || !g_context->mutex) return E_FAIL;
  DWORD wait = WaitForSingleObject(g_context->mutex.get(), kLockTimeoutMs);
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED ? S_OK : E_FAIL;
}

// A mutex belongs to a thread: a call from a thread that does not hold it makes ReleaseMutex fail
// and returns E_FAIL.
HRESULT HrUnlockPerf() {
  if (!g_context || !g_context->mutex) return E_FAIL;
  return ReleaseMutex(g_context->mutex.get()) ? S_OK : E_FAIL;
}

// Positions follow the order of rgCounters in HrPerfInit. The context keeps ownership, so the
// caller must not delete the result.
CPerfCounter* PerfCounterAt(ULONG iCounter) {
  if (!g_context || iCounter >= g_context->counters.size()) return nullptr;
  return g_context->counters[iCounter].get();
}
