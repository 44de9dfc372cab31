// Heap blocks with a checked header.
#include "msmail/poinstall/memory.h"

#include <cstdlib>
#include <cstring>

#include "msmail/poinstall/trace.h"

namespace mlinst {
namespace {

// The header sits directly in front of the caller's block; the block itself
// starts 16 bytes into the allocation so that it stays aligned for the list
// nodes' pointers.
constexpr std::size_t kHeader = 6;
constexpr std::size_t kLead = 16;
constexpr unsigned char kSignature[4] = {'Z', 'M', 'M', 0};

long g_inUse = 0;
int g_failIn = 0;

}  // namespace

void* MM_alloc(std::uint16_t size) {
  std::uint32_t total = static_cast<std::uint32_t>(size) + kHeader;
  bool refuse = total > 0xFFFF;
  if (g_failIn > 0 && --g_failIn == 0) refuse = true;
  unsigned char* raw = refuse ? nullptr : static_cast<unsigned char*>(std::calloc(1, kLead + size));
  if (raw == nullptr) {
    TRACEDEBUG(TR_ERROR, "Allocation Request Failed - %u Bytes", static_cast<unsigned>(total));
    return nullptr;
  }
  unsigned char* header = raw + kLead - kHeader;
  std::memcpy(header, kSignature, 4);
  header[4] = static_cast<unsigned char>(total & 0xFF);
  header[5] = static_cast<unsigned char>(total >> 8);
  g_inUse += static_cast<long>(total);
  TRACEDEBUG(TR_DEBUG, "Allocation Made  - PTR %Fx - %u Bytes", static_cast<const void*>(header),
             static_cast<unsigned>(total));
  return raw + kLead;
}

void MM_free(void* pointer) {
  if (pointer == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(pointer);
  unsigned char* header = block - kHeader;
  if (std::memcmp(header, kSignature, 4) != 0) {
    TRACEDEBUG(TR_ERROR, "MM_free Signature test failed - PTR %Fx", static_cast<const void*>(header));
    return;
  }
  unsigned total = header[4] | (header[5] << 8);
  TRACEDEBUG(TR_DEBUG, "Allocation Freed - PTR %Fx - %u Bytes", static_cast<const void*>(header), total);
  std::memset(header, 0, 4);  // a second free of the same block is refused
  g_inUse -= static_cast<long>(total);
  std::free(block - kLead);
}

std::uint16_t MM_Available() {
  long left = 0xFFFF - g_inUse;
  return static_cast<std::uint16_t>(left < 0 ? 0 : left);
}

void MM_FailNth(int nth) { g_failIn = nth < 0 ? 0 : nth; }

}  // namespace mlinst
