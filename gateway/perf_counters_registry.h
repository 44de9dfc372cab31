// What the performance counters read from and write to the registry
// (HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Services"):
//
//   HrCheckPerfLinkage      <object class>\Linkage Export (REG_MULTI_SZ, at
//                           most 1000 bytes) lists the service name, compared
//                           without regard to case; else E_FAIL
//   HrReadPerfTitleIndexes  <object class>\Performance First Counter, First
//                           Help, Last Counter, Last Help, each REG_DWORD;
//                           else E_FAIL
//   HrWritePerfDefaultData  <service>\Parameters ObjectDefaultPerformanceData
//                           (REG_BINARY); E_FAIL when the key is missing or
//                           the write fails
#pragma once

#include <span>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

namespace zel::gateway::perf {

struct PerfTitleIndexes {
  DWORD firstCounter = 0;
  DWORD firstHelp = 0;
  DWORD lastCounter = 0;
  DWORD lastHelp = 0;
};

HRESULT HrCheckPerfLinkage(LPCSTR objectClass, LPCSTR serviceName);
HRESULT HrReadPerfTitleIndexes(LPCSTR objectClass, PerfTitleIndexes* indexes);
HRESULT HrWritePerfDefaultData(LPCSTR serviceName, std::span<const BYTE> data);

}  // namespace zel::gateway::perf
