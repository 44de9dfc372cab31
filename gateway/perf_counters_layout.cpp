// Layout of the performance shared block.
#include "gateway/perf_counters_layout.h"

#include <algorithm>

namespace zel::gateway::perf {
namespace {

// Works out where each piece of the shared block goes and writes it there in little-endian form.
// HrBuildPerfBlock computes the offsets, writes the signature and a ready flag of 0, checks the
// sizes, and then lets the helpers fill in the object type, counter definitions and instance
// definition. It adds the name and a zeroed counter block itself and returns the offsets needed to
// find the values. It takes no lock and never sets the ready flag to 1; both are left to the
// caller.
constexpr std::size_t Align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// definitionLength spans the object type and its counter definitions; totalLength adds the
// instance, its name and the counter block, so a reader can step over the whole object.
void WriteObjectType(BYTE* p, const PerfObjectLayout& object, DWORD totalLength, DWORD definitionLength) {
  PutLe32(p + kObjTotalByteLength, totalLength);
  PutLe32(p + kObjDefinitionLength, definitionLength);
  PutLe32(p + kObjHeaderLength, kObjectTypeBytes);
  PutLe32(p + kObjNameTitleIndex, object.nameTitleIndex);
  PutLe32(p + kObjNameTitle, 0);
  PutLe32(p + kObjHelpTitleIndex, object.helpTitleIndex);
  PutLe32(p + kObjHelpTitle, 0);
  PutLe32(p + kObjDetailLevel, object.detailLevel);
  PutLe32(p + kObjNumCounters, static_cast<DWORD>(object.counters.size()));
  PutLe32(p + kObjDefaultCounter, static_cast<DWORD>(object.defaultCounter));
  PutLe32(p + kObjNumInstances, 1);
  PutLe32(p + kObjCodePage, 0);
  PutLe64(p + kObjPerfTime, 0);
  PutLe64(p + kObjPerfFreq, 0);
}

// offsetInBlock counts from the start of the counter block, whose length field takes 4 bytes: the
// first counter has 4, the second 8.
void WriteCounterDefinition(BYTE* p, const PerfCounterLayout& counter, DWORD offsetInBlock) {
  PutLe32(p + kCtrByteLength, kCounterDefinitionBytes);
  PutLe32(p + kCtrNameTitleIndex, counter.nameTitleIndex);
  PutLe32(p + kCtrNameTitle, 0);
  PutLe32(p + kCtrHelpTitleIndex, counter.helpTitleIndex);
  PutLe32(p + kCtrHelpTitle, 0);
  PutLe32(p + kCtrDefaultScale, static_cast<DWORD>(counter.defaultScale));
  PutLe32(p + kCtrDetailLevel, counter.detailLevel);
  PutLe32(p + kCtrCounterType, counter.counterType);
  PutLe32(p + kCtrCounterSize, kCounterValueBytes);
  PutLe32(p + kCtrCounterOffset, offsetInBlock);
}

// byteLength includes the padded name but not the counter block that follows. nameLength counts
// the NUL but not the padding.
void WriteInstanceDefinition(BYTE* p, DWORD byteLength, DWORD nameLength) {
  PutLe32(p + kInstByteLength, byteLength);
  PutLe32(p + kInstParentObjectTitleIndex, 0);
  PutLe32(p + kInstParentObjectInstance, 0);
  PutLe32(p + kInstUniqueId, static_cast<DWORD>(PERF_NO_UNIQUE_ID));
  PutLe32(p + kInstNameOffset, kInstanceDefinitionBytes);
  PutLe32(p + kInstNameLength, nameLength);
}

}  // namespace

// For four counters and the 19-character name "ZEL Gateway Service", the object starts at 24, the
// instance at 24 + 64 + 160 = 248, the counter block at 248 + 24 + 40 = 312, and the end is 332.
// *placement is written on success only.
HRESULT HrBuildPerfBlock(std::span<BYTE> block, const PerfObjectLayout& object, PerfBlockPlacement* placement) {
  if (block.size() < kPerfBlockBytes || placement == nullptr) return E_INVALIDARG;
  // Each piece follows the one before it on a 4-byte boundary; sizes are
  // checked before anything is written past the header.
  const std::size_t counters = object.counters.size();
  const std::size_t objectAt = Align4(kHeaderBytes);
  const std::size_t definitionLength = kObjectTypeBytes + counters * kCounterDefinitionBytes;
  const std::size_t instanceAt = objectAt + definitionLength;
  const std::size_t nameLength = (object.instanceName.size() + 1) * 2;
  const std::size_t instanceLength = kInstanceDefinitionBytes + Align4(nameLength);
  const std::size_t counterBlockAt = instanceAt + instanceLength;
  const std::size_t counterBlockLength = Align4(kCounterBlockHeaderBytes + counters * kCounterValueBytes);
  const std::size_t end = counterBlockAt + counterBlockLength;

  PutLe32(block.data() + kHeaderSignature, kPerfSignature);
  PutLe32(block.data() + kHeaderReady, 0);
  // The count and the name length are also tested on their own, because a huge one could wrap the
  // sums above and make end look small.
  if (counters > kPerfBlockBytes || object.instanceName.size() > kPerfBlockBytes || end > kPerfBlockBytes)
    return E_OUTOFMEMORY;

  PutLe32(block.data() + kHeaderObjectOffset, static_cast<DWORD>(objectAt));
  PutLe32(block.data() + kHeaderObjectLength, static_cast<DWORD>(definitionLength));
  PutLe32(block.data() + kHeaderInstanceOffset, static_cast<DWORD>(instanceAt));
  // Unlike the instance's own byte length, this header field also covers the counter block.
  PutLe32(block.data() + kHeaderInstanceLength, static_cast<DWORD>(instanceLength + counterBlockLength));

  WriteObjectType(block.data() + objectAt, object,
                  static_cast<DWORD>(definitionLength + instanceLength + counterBlockLength),
                  static_cast<DWORD>(definitionLength));
  for (std::size_t i = 0; i < counters; ++i) {
    WriteCounterDefinition(block.data() + objectAt + kObjectTypeBytes + i * kCounterDefinitionBytes, object.counters[i],
                           static_cast<DWORD>(kCounterBlockHeaderBytes + i * kCounterValueBytes));
  }
  WriteInstanceDefinition(block.data() + instanceAt, static_cast<DWORD>(instanceLength),
                          static_cast<DWORD>(nameLength));
  BYTE* name = block.data() + instanceAt + kInstanceDefinitionBytes;
  for (std::size_t i = 0; i < object.instanceName.size(); ++i) {
    name[2 * i] = static_cast<BYTE>(object.instanceName[i]);
    name[2 * i + 1] = static_cast<BYTE>(object.instanceName[i] >> 8);
  }
  std::fill(name + 2 * object.instanceName.size(), block.data() + counterBlockAt, BYTE{0});  // NUL and padding
  PutLe32(block.data() + counterBlockAt + kBlockByteLength, static_cast<DWORD>(counterBlockLength));
  // Values start at zero; the 4-byte length in front of them is kept.
  std::fill(block.data() + counterBlockAt + kCounterBlockHeaderBytes, block.data() + end, BYTE{0});

  placement->counterBlock = counterBlockAt;
  placement->end = end;
  return S_OK;
}

}  // namespace zel::gateway::perf
