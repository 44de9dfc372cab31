// HrWriteRtfFromText: the merge writer of the RTF/body synchronisation.
//
// When a message's plain-text body has gained text before or after the
// text its RTF shows, the synchronisation rewrites the RTF with this: the
// old RTF is copied token by token (so its formatting survives), the new
// leading text goes in as a paragraph group of its own in front of the
// first text of the old document, and the rest of the body (the trailing
// text) as a last paragraph before the document's closing brace. Both are
// written in a body font: the font-table entry that matches the code
// page's font (RtfBodyFontEntry) when the old font table has one, else a
// new entry added to the table. Placeholders ("\objattph") follow the
// attachment positions given; old placeholders take the next slots and are
// dropped when none is left.
//
// The running fingerprint (CRC, significant count, trailing count) is
// carried on over the trailing text as it is written.
//
// Failures: the first error of the output stream, of a code-page conversion
// or of the old RTF (MAPI_E_CORRUPT_DATA for RTF that ends before its last
// group closes, a brace closing no group, or a CRC mismatch); else the
// warning 1 (S_FALSE) of a code page that had to be replaced.
#pragma once

#include "rtf/body_sync_io.h"

// oldRtf: a PR_RTF_COMPRESSED stream. writer: an open property writer
// (HrOpenPropWriter); it is flushed at the end, not committed. leading:
// leadingLength bytes of text in codePage. body: a body reader positioned
// at the first byte after the old text (or null), whose first byte has the
// character position bodyPosition. raw: 0 escapes text and places
// attachments; otherwise text is written as it stands.
HRESULT HrWriteRtfFromText(IStream* oldRtf, PropBuffer* writer, const BYTE* leading, ULONG leadingLength,
                           PropBuffer* body, ULONG bodyPosition, ULONG* crc, ULONG* count, ULONG* trailingCount,
                           ULONG raw, UINT codePage, ULONG positionCount, LONG* positions);
