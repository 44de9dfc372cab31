// MLINST's memory manager: zero-filled heap blocks with a 6-byte header
// (a 4-byte signature and the 16-bit total size) that MM_free checks before
// it releases anything.
//
//   MM_alloc(size)   size zero bytes, or null (traced at level 1)
//   MM_free(ptr)     releases a block whose signature matches; otherwise
//                    traces the failure and releases nothing
//   MM_Available()   notional free bytes of a 64 KB heap, for the drivers'
//                    "Memory available" traces
#pragma once

#include <cstddef>
#include <cstdint>

namespace mlinst {

void* MM_alloc(std::uint16_t size);
void MM_free(void* pointer);
std::uint16_t MM_Available();

// Test hook: the nth allocation from now (1 = the next) fails; 0 clears.
void MM_FailNth(int nth);

}  // namespace mlinst
