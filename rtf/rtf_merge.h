// Body change detection and RTF merge.
//
// When PR_BODY has changed, HrSyncBodyChanged looks in the new body for the
// text the RTF shows, as the stored fingerprint describes it (tag,
// significant count, CRC, prefix and trailing counts):
//   found, nothing added   PR_RTF_IN_SYNC TRUE, nothing else changes
//   found, text added      HrMergeBodyIntoRtf rewrites the RTF with the text
//                          before and after the old text (body_to_rtf.h) and
//                          stores the new fingerprint
//   not found              PR_RTF_COMPRESSED and the fingerprint are deleted and
//                          PR_RTF_IN_SYNC set FALSE; the body stands alone
// Only the first block of a streamed body (8192 bytes) is searched.
//
//   FindSyncTag              the old text's start in a block
//   HashSignificantBytes     CRC of the next N significant bytes of the body
//   SkipTrailingPunctuation  passes the old text's trailing punctuation
//
// Failures: read, write and property errors as they come. A failed merge
// leaves the old RTF and the sync properties as they were.
#pragma once

#include "rtf/body_sync.h"

// syncProps: the six values read in SyncPropIndex order.
HRESULT HrSyncBodyChanged(LPMESSAGE message, LPSPropValue syncProps, BOOL* updated, UINT codePage);

HRESULT HrMergeBodyIntoRtf(LPMESSAGE message, const BYTE* leading, ULONG leadingLength, PropBuffer* body,
                           ULONG position, ULONG crc, ULONG count, const BYTE* tag, ULONG tagLength, ULONG prefixCount,
                           ULONG trailingCount, BOOL* updated, UINT codePage, BOOL hasAttachments);

// Whether the old text (its tag, and prefixCount punctuation bytes before
// it) starts in block; *leadingLength is where it starts, *crc and *count
// the fingerprint of the significant bytes in front of it.
BOOL FindSyncTag(const BYTE* block, ULONG length, const BYTE* tag, ULONG tagLength, ULONG prefixCount, ULONG* crc,
                 ULONG* count, ULONG* leadingLength, UINT codePage);

// Consumes the body up to and including its next n significant bytes.
// *crc: their CRC; the running CRC and count go on over them; the character
// position counts every byte consumed (a double-byte pair once). S_FALSE
// (1) when the body ends first.
HRESULT HashSignificantBytes(PropBuffer* body, ULONG n, ULONG* crc, ULONG* runningCrc, ULONG* runningCount,
                             ULONG* position, UINT codePage);

// Consumes ignorable bytes and up to *trailingCount punctuation bytes;
// *trailingCount becomes the number of punctuation bytes consumed.
HRESULT SkipTrailingPunctuation(PropBuffer* body, ULONG* trailingCount, ULONG* position, UINT codePage);
