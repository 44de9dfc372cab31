// The performance shared block of the gateway service: a 24-byte header
// and the Windows performance data structures (object type, counter
// definitions, one instance definition with its name, the counter block),
// laid out byte for byte for the counter library that reads the block in
// the collecting process. Everything is written here, field by field,
// little-endian; the counter values are read and written through
// ReadPerfValue/WritePerfValue.
//
//   HrBuildPerfBlock   lays the structures out in a zero-filled block;
//                      E_OUTOFMEMORY when they would not fit
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

namespace zel::gateway::perf {

constexpr std::size_t kPerfBlockBytes = 4024;
constexpr DWORD kPerfSignature = 0x47575011;

// Header of the shared block.
constexpr std::size_t kHeaderSignature = 0;
constexpr std::size_t kHeaderReady = 4;            // 0 while built, 1 when complete
constexpr std::size_t kHeaderObjectOffset = 8;     // the object type
constexpr std::size_t kHeaderObjectLength = 12;    // object type with the counter definitions
constexpr std::size_t kHeaderInstanceOffset = 16;  // the instance definition
constexpr std::size_t kHeaderInstanceLength = 20;  // instance definition, name and counter block
constexpr std::size_t kHeaderBytes = 24;

// PERF_OBJECT_TYPE: 64 bytes; the title pointers are 32-bit and stay 0.
constexpr std::size_t kObjTotalByteLength = 0;
constexpr std::size_t kObjDefinitionLength = 4;
constexpr std::size_t kObjHeaderLength = 8;
constexpr std::size_t kObjNameTitleIndex = 12;
constexpr std::size_t kObjNameTitle = 16;
constexpr std::size_t kObjHelpTitleIndex = 20;
constexpr std::size_t kObjHelpTitle = 24;
constexpr std::size_t kObjDetailLevel = 28;
constexpr std::size_t kObjNumCounters = 32;
constexpr std::size_t kObjDefaultCounter = 36;
constexpr std::size_t kObjNumInstances = 40;
constexpr std::size_t kObjCodePage = 44;
constexpr std::size_t kObjPerfTime = 48;  // 64-bit
constexpr std::size_t kObjPerfFreq = 56;  // 64-bit
constexpr std::size_t kObjectTypeBytes = 64;

// PERF_COUNTER_DEFINITION: 40 bytes.
constexpr std::size_t kCtrByteLength = 0;
constexpr std::size_t kCtrNameTitleIndex = 4;
constexpr std::size_t kCtrNameTitle = 8;
constexpr std::size_t kCtrHelpTitleIndex = 12;
constexpr std::size_t kCtrHelpTitle = 16;
constexpr std::size_t kCtrDefaultScale = 20;
constexpr std::size_t kCtrDetailLevel = 24;
constexpr std::size_t kCtrCounterType = 28;
constexpr std::size_t kCtrCounterSize = 32;
constexpr std::size_t kCtrCounterOffset = 36;
constexpr std::size_t kCounterDefinitionBytes = 40;

// PERF_INSTANCE_DEFINITION: 24 bytes, then the UTF-16 name.
constexpr std::size_t kInstByteLength = 0;
constexpr std::size_t kInstParentObjectTitleIndex = 4;
constexpr std::size_t kInstParentObjectInstance = 8;
constexpr std::size_t kInstUniqueId = 12;
constexpr std::size_t kInstNameOffset = 16;
constexpr std::size_t kInstNameLength = 20;
constexpr std::size_t kInstanceDefinitionBytes = 24;

// PERF_COUNTER_BLOCK: its length, then the values.
constexpr std::size_t kBlockByteLength = 0;
constexpr std::size_t kCounterBlockHeaderBytes = 4;

constexpr DWORD PERF_DETAIL_NOVICE = 100;
constexpr LONG PERF_NO_UNIQUE_ID = -1;
constexpr DWORD PERF_COUNTER_COUNTER = 0x10410400;
constexpr DWORD PERF_COUNTER_RAWCOUNT = 0x00010000;
constexpr DWORD kCounterValueBytes = 4;  // every counter is 32-bit

struct PerfCounterLayout {
  DWORD nameTitleIndex;
  DWORD helpTitleIndex;
  LONG defaultScale;
  DWORD detailLevel;
  DWORD counterType;
};

struct PerfObjectLayout {
  DWORD nameTitleIndex;
  DWORD helpTitleIndex;
  DWORD detailLevel;
  LONG defaultCounter;
  std::u16string instanceName;  // without its NUL
  std::vector<PerfCounterLayout> counters;
};

// Where the pieces landed, offsets from the block's start.
struct PerfBlockPlacement {
  std::size_t counterBlock = 0;  // the PERF_COUNTER_BLOCK
  std::size_t end = 0;           // just past the counter block
  std::size_t ValueOffset(std::size_t counter) const {
    return counterBlock + kCounterBlockHeaderBytes + counter * kCounterValueBytes;
  }
};

// Writes the header (signature, ready flag 0) and the structures into a
// zero-filled block of kPerfBlockBytes.
HRESULT HrBuildPerfBlock(std::span<BYTE> block, const PerfObjectLayout& object, PerfBlockPlacement* placement);

inline void PutLe32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
inline void PutLe64(BYTE* p, std::uint64_t v) {
  PutLe32(p, static_cast<std::uint32_t>(v));
  PutLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline std::uint32_t GetLe32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace zel::gateway::perf
