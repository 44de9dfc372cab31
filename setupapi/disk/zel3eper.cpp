// zel3eper: the counter library of the gateway's performance object "ZEL
// Exchange API", which a collecting process loads through the object's
// Performance key (Library, Open, Collect, Close). It reads the block the
// gateway service publishes in the shared memory "ZEL PERFMON MAPPING ZEL
// GATEWAY SERVICE" under the mutex "ZEL PERFMON MUTEX ZEL GATEWAY SERVICE":
// a 24-byte header (signature 0x47575011, ready flag, then the offset and
// length of the object type with its counter definitions and of the
// instance with its counter block), then the performance data itself.
//
//   OpenGatewayPerformanceData     maps the block; ERROR_SUCCESS, also when
//                                  the service has not published it yet
//   CollectGatewayPerformanceData  copies the object (type, counter
//                                  definitions, instance, counter block)
//                                  to *data and moves *data past it; no
//                                  object while the service is not there
//                                  or the block not complete;
//                                  ERROR_MORE_DATA when it does not fit
//   CloseGatewayPerformanceData    lets the block go
#include <cstring>

#include "platform/win32/module.h"
#include "platform/win32/named_mutex.h"
#include "platform/win32/shared_memory.h"
#include "platform/win32/sync.h"

namespace {

constexpr char kMapping[] = "ZEL PERFMON MAPPING ZEL GATEWAY SERVICE";
constexpr char kMutex[] = "ZEL PERFMON MUTEX ZEL GATEWAY SERVICE";
constexpr DWORD kBlockBytes = 4024;
constexpr DWORD kSignature = 0x47575011;
constexpr DWORD kLockWaitMs = 1000;
constexpr DWORD kErrorMoreData = 234;

HANDLE g_mapping = nullptr;
HANDLE g_mutex = nullptr;
const BYTE* g_block = nullptr;

DWORD Get32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// The block, mapped once the service has published it.
bool Mapped() {
  if (g_block != nullptr) return true;
  g_mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, kMapping);
  if (g_mapping == nullptr) return false;
  g_block = static_cast<const BYTE*>(MapViewOfFile(g_mapping, FILE_MAP_READ, 0, 0, kBlockBytes));
  if (g_block == nullptr) {
    CloseHandle(g_mapping);
    g_mapping = nullptr;
    return false;
  }
  if (g_mutex == nullptr) g_mutex = OpenMutexA(SYNCHRONIZE, FALSE, kMutex);
  return true;
}

}  // namespace

ZEL_EXPORT DWORD OpenGatewayPerformanceData(LPWSTR) {
  Mapped();
  return ERROR_SUCCESS;
}

ZEL_EXPORT DWORD CollectGatewayPerformanceData(LPWSTR, LPVOID* data, LPDWORD totalBytes, LPDWORD objectTypes) {
  DWORD room = *totalBytes;
  *totalBytes = 0;
  *objectTypes = 0;
  if (!Mapped()) return ERROR_SUCCESS;
  bool locked = false;
  if (g_mutex != nullptr) {
    DWORD wait = WaitForSingleObject(g_mutex, kLockWaitMs);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return ERROR_SUCCESS;
    locked = true;
  }
  DWORD rc = ERROR_SUCCESS;
  DWORD offset = Get32(g_block + 8), length = Get32(g_block + 12) + Get32(g_block + 20);
  if (Get32(g_block) == kSignature && Get32(g_block + 4) == 1 && offset >= 24 && length <= kBlockBytes - offset) {
    if (length > room) {
      rc = kErrorMoreData;
    } else {
      std::memcpy(*data, g_block + offset, length);
      *data = static_cast<BYTE*>(*data) + length;
      *totalBytes = length;
      *objectTypes = 1;
    }
  }
  if (locked) ReleaseMutex(g_mutex);
  return rc;
}

ZEL_EXPORT DWORD CloseGatewayPerformanceData() {
  if (g_block != nullptr) UnmapViewOfFile(g_block);
  if (g_mapping != nullptr) CloseHandle(g_mapping);
  if (g_mutex != nullptr) CloseHandle(g_mutex);
  g_block = nullptr;
  g_mapping = g_mutex = nullptr;
  return ERROR_SUCCESS;
}
