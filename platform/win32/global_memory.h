// The global memory heap: fixed blocks that cross a call from a library to
// its caller, who frees them (the installation library's strings and lists
// for the setup program).
//
//   GlobalAlloc    GMEM_FIXED (optionally GMEM_ZEROINIT); the handle is the
//                  block's address. Movable blocks are not provided:
//                  GMEM_MOVEABLE fails with ERROR_INVALID_PARAMETER.
//   GlobalFree     null on success; the handle itself, with
//                  ERROR_INVALID_HANDLE, for anything this heap did not give
//                  out (also a block freed already)
//   GlobalLock     a fixed block's address; null for an unknown handle
//   GlobalUnlock   FALSE with last error NO_ERROR, as for any fixed block
//   GlobalSize     the size asked for; 0 for an unknown handle
//
// For tests: ZelGlobalLiveBlocks counts the blocks not yet freed;
// ZelFailGlobalAlloc(n) makes the nth allocation from now fail with
// ERROR_NOT_ENOUGH_MEMORY (0 turns it off).
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

using HGLOBAL = HANDLE;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL block);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);

SIZE_T ZelGlobalLiveBlocks();
void ZelFailGlobalAlloc(unsigned nth);
