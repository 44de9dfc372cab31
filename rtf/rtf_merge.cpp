// Finding the old text in a changed body, and the merge of the new text
// into the RTF.
#include "rtf/rtf_merge.h"

#include <cstring>
#include <deque>
#include <vector>

#include "platform/win32/codepage.h"
#include "rtf/body_sync_attach.h"
#include "rtf/body_sync_info.h"
#include "rtf/body_to_rtf.h"
#include "rtf/compressed_stream.h"
#include "rtf/crc32.h"

namespace {

// Recognises the text an RTF was made from inside a changed body and decides whether the RTF is
// kept, extended or dropped. HrSyncBodyChanged finds the start of the old text with FindSyncTag,
// then checks its CRC with HashSignificantBytes and passes its tail with SkipTrailingPunctuation;
// the last two consume the same PropBuffer, so their order is fixed. What lies before and after
// the old text goes to HrMergeBodyIntoRtf. FoldSyncByte sorts the bytes: 0 is ignorable, 1 is
// punctuation, 2 and above a significant byte in folded form.
enum class Match { kFound, kMismatch, kEnded };

// Compares the tag with the block from a candidate on: significant bytes
// (a double-byte pair: folded lead, trail as it stands) must follow the
// tag; ignorable and punctuation bytes between them are passed over.
Match CompareTag(const BYTE* block, ULONG length, ULONG at, const BYTE* tag, ULONG tagLength,
                 const SyncLeadBytes& isLead) {
  ULONG t = 0;
  while (t < tagLength) {
    if (at >= length) return Match::kEnded;
    const BYTE b = block[at];
    const bool lead = isLead(b);
    if (lead && at + 1 >= length) return Match::kEnded;
    const BYTE f = FoldSyncByte(b);
    if (f >= 2) {
      if (tag[t] != f) return Match::kMismatch;
      if (lead) {
        if (t + 1 >= tagLength || tag[t + 1] != block[at + 1]) return Match::kMismatch;
        t += 2;
      } else {
        t += 1;
      }
    }
    at += lead ? 2 : 1;
  }
  return Match::kFound;
}

// Reads the next byte of the body, refilling its block; false at the end.
HRESULT NextBodyByte(PropBuffer* body, bool& have, BYTE& b) {
  have = false;
  if (body->left == 0) {
    HRESULT hr = HrRefillBodyReader(body);
    if (FAILED(hr)) return hr;
    if (body->left == 0) return S_OK;
  }
  b = *body->Cursor();
  have = true;
  return S_OK;
}

struct MergeCleanup {
  LPMESSAGE message;
  ~MergeCleanup() {
    zel::mapi::TagArray tags;
    if (FAILED(zel::mapi::MakeTagArray({PR_RTF_SYNC_COPY}, tags))) return;
    LPSPropProblemArray problems = nullptr;
    // The scratch copy is gone afterwards; its absence is no error.
    (void)message->DeleteProps(tags.get(), &problems);
    MAPIFreeBuffer(problems);
  }
};

HRESULT DropRtf(LPMESSAGE message, BOOL* updated) {
  // The properties are deleted before PR_RTF_IN_SYNC is set FALSE, and *updated changes only when
  // both steps have succeeded.
  HRESULT hr = DeleteSyncProps(message, true);
  if (SUCCEEDED(hr)) hr = HrSetSyncProps(message, FALSE, 0, 0, nullptr, -1, -1, TRUE);
  if (FAILED(hr)) return hr;
  if (updated) *updated = TRUE;
  return S_OK;
}

}  // namespace

BOOL FindSyncTag(const BYTE* block, ULONG length, const BYTE* tag, ULONG tagLength, ULONG prefixCount, ULONG* crc,
                 ULONG* count, ULONG* leadingLength, UINT codePage) {
  *crc = *count = *leadingLength = 0;
  if (block == nullptr) length = 0;
  const SyncLeadBytes isLead(codePage);
  if (tagLength == 0) {
    // The old text held no significant byte: the block must be its punctuation alone.
    ULONG punctuation = 0;
    for (ULONG i = 0; i < length;) {
      const BYTE f = FoldSyncByte(block[i]);
      const ULONG width = isLead(block[i]) && i + 1 < length ? 2 : 1;
      if (f >= 2) return FALSE;
      if (f == 1) punctuation += width;
      i += width;
    }
    return punctuation == prefixCount;
  }
  if (tag == nullptr) return FALSE;

  // Where each punctuation byte since the last significant one ends: the
  // old text begins after the (prefixCount+1)-th of them, counted back from
  // the candidate, or right after that significant byte.
  std::deque<ULONG> punctuation;
  // One entry more than prefixCount is enough, and the second form keeps prefixCount + 1 from
  // wrapping to 0. Example: a significant byte ends at 4, punctuation stands at 4, 5 and 6, and
  // the tag at 7. With prefixCount 1 the entries kept are 6 and 7, and leadingLength becomes 6;
  // with prefixCount 3 there are too few entries, and it becomes 4.
  const ULONG keep = prefixCount < length ? prefixCount + 1 : length + 1;
  ULONG lastSignificantEnd = 0;
  ULONG runCrc = 0, runCount = 0;
  for (ULONG i = 0; i < length;) {
    const BYTE b = block[i];
    const BYTE f = FoldSyncByte(b);
    const bool lead = isLead(b);
    const ULONG width = lead && i + 1 < length ? 2 : 1;
    if (f == 0) {
      i += width;
      continue;
    }
    if (f == 1) {
      // A pair makes two entries because punctuation is counted in bytes; the first is the pair's
      // start, so that leadingLength cannot fall between lead and trail.
      if (width == 2) punctuation.push_back(i);
      punctuation.push_back(i + width);
      while (punctuation.size() > keep) punctuation.pop_front();
      i += width;
      continue;
    }
    if (f == tag[0]) {
      const Match m = CompareTag(block, length, i, tag, tagLength, isLead);
      // A later candidate has still fewer bytes behind it, so none can complete the tag once the
      // block has run out.
      if (m == Match::kEnded) return FALSE;
      if (m == Match::kFound) {
        *leadingLength =
            punctuation.size() > prefixCount ? punctuation[punctuation.size() - prefixCount - 1] : lastSignificantEnd;
        *crc = runCrc;
        *count = runCount;
        return TRUE;
      }
    }
    // Not the old text: a significant byte of the new leading text.
    if (lead && width == 1) return FALSE;  // a lead byte cut off by the block's end
    // The CRC takes the folded single or lead byte and the trail as it stands, just as
    // HashSignificantBytes does, so that one running CRC can go on from here over the old text.
    runCrc = RtfCrc32(runCrc, &f, 1);
    if (width == 2) runCrc = RtfCrc32(runCrc, block + i + 1, 1);
    runCount += width;
    i += width;
    lastSignificantEnd = i;
    // Punctuation in front of a significant byte of the new text cannot belong to the old text's
    // prefix.
    punctuation.clear();
  }
  return FALSE;
}

HRESULT HashSignificantBytes(PropBuffer* body, ULONG n, ULONG* crc, ULONG* runningCrc, ULONG* runningCount,
                             ULONG* position, UINT codePage) {
  *crc = 0;
  if (n == 0) return S_OK;
  const SyncLeadBytes isLead(codePage);
  enum { kNone, kHashTrail, kSkipTrail } pending = kNone;
  ULONG taken = 0;
  // pending carries a pair's trail byte over to the next turn, as a refill may come between lead
  // and trail. The loop goes on past n until that trail is consumed, so that a pair is not left
  // half read.
  while (taken < n || pending != kNone) {
    bool have = false;
    BYTE b = 0;
    HRESULT hr = NextBodyByte(body, have, b);
    if (FAILED(hr)) return hr;
    // S_FALSE stands for missing significant bytes only; a body that ends right after the lead
    // byte that completed n still gives S_OK.
    if (!have) return taken < n ? S_FALSE : S_OK;
    body->Advance(1);
    if (pending == kHashTrail) {
      *crc = RtfCrc32(*crc, &b, 1);
      *runningCrc = RtfCrc32(*runningCrc, &b, 1);
      ++taken;
      ++*runningCount;
      pending = kNone;
      continue;
    }
    if (pending == kSkipTrail) {
      pending = kNone;
      continue;
    }
    ++*position;
    const BYTE f = FoldSyncByte(b);
    const bool lead = isLead(b);
    if (f == 0) continue;
    if (f == 1) {
      if (lead) pending = kSkipTrail;
      continue;
    }
    *crc = RtfCrc32(*crc, &f, 1);
    *runningCrc = RtfCrc32(*runningCrc, &f, 1);
    ++taken;
    ++*runningCount;
    // When a lead byte uses up n, its trail is consumed but not hashed. With n = 3 and two pairs,
    // lead, trail and lead are hashed and the second trail is skipped.
    if (lead) pending = taken < n ? kHashTrail : kSkipTrail;
  }
  return S_OK;
}

HRESULT SkipTrailingPunctuation(PropBuffer* body, ULONG* trailingCount, ULONG* position, UINT codePage) {
  const SyncLeadBytes isLead(codePage);
  ULONG consumed = 0;
  for (;;) {
    bool have = false;
    BYTE b = 0;
    HRESULT hr = NextBodyByte(body, have, b);
    if (FAILED(hr)) return hr;
    if (!have) break;
    const BYTE f = FoldSyncByte(b);
    const bool lead = isLead(b);
    // Ignorable bytes pass even after the allowance is used up. A punctuation pair is taken whole,
    // so consumed can exceed *trailingCount by one: 1 allowed, a pair met, 2 consumed.
    if (f >= 2 || (f == 1 && consumed >= *trailingCount)) break;
    body->Advance(1);
    ++*position;
    if (f == 1) consumed += lead ? 2 : 1;
    if (lead) {
      hr = NextBodyByte(body, have, b);
      if (FAILED(hr)) return hr;
      if (have) body->Advance(1);
    }
  }
  *trailingCount = consumed;
  return S_OK;
}

HRESULT HrSyncBodyChanged(LPMESSAGE message, LPSPropValue syncProps, BOOL* updated, UINT codePage) {
  if (message == nullptr || syncProps == nullptr) return E_INVALIDARG;
  if (codePage == 0) codePage = GetACP();
  const SPropValue& tagValue = syncProps[kSyncTag];
  if (tagValue.ulPropTag != PR_RTF_SYNC_BODY_TAG) {
    const SCODE sc = PROP_TYPE(tagValue.ulPropTag) == PT_ERROR ? tagValue.Value.err : MAPI_E_NOT_FOUND;
    // Other errors go to the caller, so that a tag that merely could not be read does not cost the
    // message its RTF.
    if (sc != MAPI_E_NOT_FOUND) return sc;
    return DropRtf(message, updated);
  }
  // Without the stored CRC and count the old text cannot be recognised.
  if (syncProps[kSyncCrc].ulPropTag != PR_RTF_SYNC_BODY_CRC ||
      syncProps[kSyncCount].ulPropTag != PR_RTF_SYNC_BODY_COUNT)
    return DropRtf(message, updated);
  const auto* tag = reinterpret_cast<const BYTE*>(tagValue.Value.lpszA ? tagValue.Value.lpszA : "");
  const ULONG tagLength = static_cast<ULONG>(std::strlen(reinterpret_cast<const char*>(tag)));
  const ULONG storedCrc = static_cast<ULONG>(syncProps[kSyncCrc].Value.l);
  const ULONG storedCount = static_cast<ULONG>(syncProps[kSyncCount].Value.l);
  const ULONG prefixCount =
      syncProps[kSyncPrefixCount].ulPropTag == PR_RTF_SYNC_PREFIX_COUNT ? syncProps[kSyncPrefixCount].Value.l : 0;
  ULONG trailingCount =
      syncProps[kSyncTrailingCount].ulPropTag == PR_RTF_SYNC_TRAILING_COUNT ? syncProps[kSyncTrailingCount].Value.l : 0;

  PropBuffer body;
  HRESULT hr = HrOpenBodyReader(message, PR_BODY, &body);
  if (hr != S_OK) return hr;

  ULONG crc = 0, count = 0, leadingLength = 0;
  if (!FindSyncTag(body.Cursor(), body.left, tag, tagLength, prefixCount, &crc, &count, &leadingLength, codePage))
    return DropRtf(message, updated);

  // The leading text outlives the block when the body comes from a stream.
  std::vector<BYTE> leading(body.Cursor(), body.Cursor() + leadingLength);
  ULONG position = 0;
  {
    const SyncLeadBytes isLead(codePage);
    // Positions count characters: a pair moves i by two and position by one.
    for (ULONG i = 0; i < leadingLength; i += isLead(leading[i]) ? 2 : 1) ++position;
  }
  body.Advance(leadingLength);

  ULONG oldCrc = 0;
  // crc and count already cover the leading text and go on over the old text here, while oldCrc
  // covers the old text alone, for the comparison with storedCrc.
  hr = HashSignificantBytes(&body, storedCount, &oldCrc, &crc, &count, &position, codePage);
  if (FAILED(hr)) return hr;
  if (hr != S_OK || oldCrc != storedCrc) return DropRtf(message, updated);

  // FindSyncTag reported no leading text, so these bytes are still unread; with prefixCount 3 and
  // trailingCount 0 the skip below may pass 3.
  if (tagLength == 0) trailingCount += prefixCount;  // all its punctuation was counted as prefix
  hr = SkipTrailingPunctuation(&body, &trailingCount, &position, codePage);
  if (FAILED(hr)) return hr;

  BOOL hasAttachments = FALSE;
  LPSPropValue hasAttach = nullptr;
  if (SUCCEEDED(HrGetOneProp(message, PR_HASATTACH, &hasAttach))) {
    hasAttachments = hasAttach->Value.b ? TRUE : FALSE;
    MAPIFreeBuffer(hasAttach);
  }

  bool more = false;
  hr = HrBodyReaderHasData(&body, &more);
  if (FAILED(hr)) return hr;
  if (more || leadingLength > 0)
    return HrMergeBodyIntoRtf(message, leading.data(), leadingLength, &body, position, crc, count, tag, tagLength,
                              prefixCount, trailingCount, updated, codePage, hasAttachments);
  return HrSetSyncProps(message, TRUE, 0, 0, nullptr, -1, -1, TRUE);
}

HRESULT HrMergeBodyIntoRtf(LPMESSAGE message, const BYTE* leading, ULONG leadingLength, PropBuffer* body,
                           ULONG position, ULONG crc, ULONG count, const BYTE* tag, ULONG tagLength, ULONG prefixCount,
                           ULONG trailingCount, BOOL* updated, UINT codePage, BOOL hasAttachments) {
  if (message == nullptr || (leadingLength > 0 && leading == nullptr) || (tagLength > 0 && tag == nullptr))
    return E_INVALIDARG;
  if (codePage == 0) codePage = GetACP();
  // Declared first and therefore destroyed last: on an early return, source is released before the
  // scratch copy is deleted.
  MergeCleanup cleanup{message};
  zel::mapi::ComPtr<IStream> source;
  HRESULT hr = HrOpenRtfForRead(message, TRUE, source.put());
  if (FAILED(hr)) return hr;

  // The new RTF is made in memory and stored only once it is complete, so
  // that a failed merge leaves the old RTF as it was.
  zel::mapi::ComPtr<IStream> staged;
  hr = zel::mapi::CreateMemoryStream({}, staged.put());
  if (FAILED(hr)) return hr;
  zel::mapi::ComPtr<IStream> compressing;
  hr = HrWrapRtfCompressedStream(staged.get(), RTFCOMP_WRITE, compressing.put());
  if (FAILED(hr)) return hr;
  PropBuffer writer;
  hr = HrAttachPropWriter(compressing.get(), &writer);
  if (FAILED(hr)) return hr;

  zel::mapi::RowSet rows;
  zel::mapi::MapiBuffer<LONG> positions;
  ULONG positionCount = 0;
  if (hasAttachments) {
    LPSRowSet rowSet = nullptr;
    LONG* array = nullptr;
    hr = HrGetAttachPositions(message, &rowSet, &positionCount, &array);
    if (FAILED(hr)) return hr;
    rows.reset(rowSet);
    positions.reset(array);
  }

  if (updated) *updated = TRUE;
  // crc, count and trailingCount go in by address because their values afterwards make up the new
  // fingerprint. A success code other than S_OK is kept and returned at the end.
  const HRESULT written = HrWriteRtfFromText(source.get(), &writer, leading, leadingLength, body, position, &crc,
                                             &count, &trailingCount, 0, codePage, positionCount, positions.get());
  if (FAILED(written)) return written;
  // Completes the compressed data in staged; storing it before this would store an unfinished
  // value.
  hr = compressing->Commit(STGC_DEFAULT);
  if (FAILED(hr)) return hr;
  hr = HrStorePropFromStream(message, PR_RTF_COMPRESSED, staged.get());
  if (FAILED(hr)) return hr;

  // The new tag: the leading text's first significant bytes, then the old tag's.
  BodyFingerprint fp;
  ULONG newPrefix = prefixCount;
  bool tagComplete = false;
  if (leadingLength > 0) {
    const ULONG consumed = ComputeSyncTag(leading, leadingLength, codePage, &fp);
    tagComplete = consumed < leadingLength || fp.leadWaiting;
    // If the leading text has no significant byte, its punctuation runs straight into the old
    // prefix and the two counts add up, as in 2 + 3 = 5. Otherwise the old prefix lies behind the
    // first significant byte and no longer counts.
    newPrefix = fp.tagLength == 0 && !fp.leadWaiting ? fp.prefixCount + prefixCount : fp.prefixCount;
  }
  if (!tagComplete) {
    const SyncLeadBytes isLead(codePage);
    for (ULONG i = 0; i < tagLength && fp.tagLength < kSyncTagMax;) {
      const ULONG width = isLead(tag[i]) ? 2 : 1;
      // A pair goes in whole or not at all: with one place free and a pair next, the tag ends one
      // byte short.
      if (i + width > tagLength || fp.tagLength + width > kSyncTagMax) break;
      for (ULONG k = 0; k < width; ++k) fp.tag[fp.tagLength++] = static_cast<char>(tag[i + k]);
      i += width;
    }
    // tagLength can equal kSyncTagMax here, so the terminator needs one place beyond it.
    fp.tag[fp.tagLength] = 0;
  }
  source.reset();  // before the scratch copy it may read from is deleted
  hr = HrSetSyncProps(message, TRUE, crc, count, fp.tag, static_cast<LONG>(newPrefix), static_cast<LONG>(trailingCount),
                      FALSE);
  return hr != S_OK ? hr : written;
}
