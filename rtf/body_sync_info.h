// BodySyncInfo: the 120-byte fingerprint of a plain-text body.
//
// The RTF/body synchronisation stores it in the PR_RTF_SYNC_* properties to
// recognise later whether PR_BODY still shows the text of the RTF. The
// RTF-to-text reader computes it over the text it hands out; the
// synchronisation computes it over PR_BODY with the same rules:
//   FoldSyncByte         the folding table: 0 ignored, 1 punctuation, else significant
//   AddToBodySyncInfo    adds one piece of text, in order, to a fingerprint
//
// Significant bytes (folded; "a" to "z" become capitals) go into the CRC
// and the count and, up to 99 of them, into the text prefix; punctuation
// before the first significant byte is the prefix count, punctuation after
// the last one the trailing count. In a double-byte code page a lead byte
// takes its trail byte with it, unfolded; a lead byte at the end of a piece
// waits in the state for the next piece.
#pragma once

#include <cstddef>
#include <span>

#include "platform/win32/types.h"

// The block is filled in place by the reader and read field by field by the
// synchronisation; it never leaves the process as bytes.
struct BodySyncInfo {
  ULONG ulCrc;            // offset 0: RtfCrc32 from 0 over the significant bytes
  ULONG ulCount;          // offset 4: significant bytes (a double-byte pair counts 2)
  ULONG ulPrefixCount;    // offset 8: punctuation before the first significant byte
  ULONG ulTrailingCount;  // offset 12: punctuation since the last significant byte
  char szPrefix[100];     // offset 16: first significant bytes, at most 99, zero-terminated
  ULONG ulReserved;       // offset 116: not written
};
static_assert(sizeof(BodySyncInfo) == 120);
static_assert(offsetof(BodySyncInfo, szPrefix) == 16 && offsetof(BodySyncInfo, ulReserved) == 116);

constexpr size_t kBodySyncPrefixMax = 99;

// Running state beside a fingerprint: whether the prefix is still being
// collected, and a double-byte lead byte that waits for its trail byte.
struct BodySyncState {
  bool collecting = true;
  bool leadPending = false;
  BYTE lead = 0;
};

// 0: ignored (controls, blank, DEL); 1: punctuation; 2 or more: significant.
BYTE FoldSyncByte(BYTE b);

// Adds the bytes (text in codePage) to the fingerprint. Lead bytes are
// taken as such only for the double-byte pages 932, 936, 949 and 950.
void AddToBodySyncInfo(BodySyncInfo& info, BodySyncState& state, UINT codePage, std::span<const BYTE> bytes);
