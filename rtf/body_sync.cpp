// The synchronisation's entry, the RTF-to-body direction, the resync from
// the body, the sync properties and the body fingerprint.
#include "rtf/body_sync.h"

#include <cstring>

#include "platform/win32/codepage.h"
#include "rtf/body_sync_attach.h"
#include "rtf/body_sync_info.h"
#include "rtf/codepage.h"
#include "rtf/crc32.h"
#include "rtf/prop_value_reader.h"
#include "rtf/rtf_merge.h"
#include "rtf/rtf_to_text.h"

// Brings a message's plain body and its compressed RTF back into step, and keeps a fingerprint of
// the body (CRC, count, leading tag, prefix and trailing counts) in the sync properties. The
// caller's flags and the stored properties choose the path: rebuild the body from the RTF, pass
// the change to HrSyncBodyChanged, or take a new fingerprint from the body. A fingerprint is made
// in two steps that share one BodyFingerprint: ComputeSyncTag fills the tag, then
// ContinueBodyFingerprint hashes the rest. The order of these tags matters, since fetched values
// are picked out by index.
const ULONG kSyncPropTags[kSyncPropCount] = {
    PR_RTF_IN_SYNC,       PR_RTF_SYNC_BODY_CRC,     PR_RTF_SYNC_BODY_COUNT,
    PR_RTF_SYNC_BODY_TAG, PR_RTF_SYNC_PREFIX_COUNT, PR_RTF_SYNC_TRAILING_COUNT,
};

namespace {

// Codes GetProps puts in place of a value too large to return; such a property has to be opened as
// a stream.
bool TooBigForGetProps(SCODE sc) { return sc == MAPI_E_TOO_BIG || sc == MAPI_E_NOT_ENOUGH_MEMORY; }

// PR_BODY rebuilt from the RTF. The text is gathered in memory first, so
// that a body is replaced only by the text of an RTF read to its end with
// a matching CRC.
HRESULT HrSyncRtfToBody(LPMESSAGE message, UINT codePage, BodySyncInfo* info, BOOL* updated) {
  zel::mapi::ComPtr<IStream> rtf;
  HRESULT hr = HrOpenRtfForRead(message, FALSE, rtf.put());
  if (FAILED(hr)) return hr;
  zel::mapi::ComPtr<IStream> staged;
  hr = zel::mapi::CreateMemoryStream({}, staged.put());
  if (FAILED(hr)) return hr;

  zel::mapi::RowSet rows;
  zel::mapi::MapiBuffer<LONG> positions;
  ULONG count = 0;
  LPSPropValue hasAttach = nullptr;
  // A message that cannot answer this counts as having no attachments: count stays 0 and the
  // position steps are skipped.
  if (SUCCEEDED(HrGetOneProp(message, PR_HASATTACH, &hasAttach))) {
    // The flag is copied out because the property's buffer is freed on the next line.
    const bool attached = hasAttach->Value.b != 0;
    MAPIFreeBuffer(hasAttach);
    if (attached) {
      LPSRowSet rowSet = nullptr;
      LONG* array = nullptr;
      hr = HrGetAttachPositions(message, &rowSet, &count, &array);
      if (FAILED(hr)) return hr;
      // The wrappers take over both arrays here, so the later returns free them.
      rows.reset(rowSet);
      positions.reset(array);
    }
  }

  zel::mapi::ComPtr<IStream> reader;
  hr = HrOpenRtfToTextReader(rtf.get(), reader.put(), info, codePage, count, positions.get());
  if (FAILED(hr)) return hr;
  const HRESULT copied = reader->CopyTo(staged.get(), zel::mapi::Size(0xFFFFFFFF), nullptr, nullptr);
  if (FAILED(copied)) return copied;
  reader.reset();
  // From here on the message changes. A failure further down returns with the new body already
  // stored and the sync properties not yet updated.
  hr = HrStorePropFromStream(message, PR_BODY, staged.get());
  if (FAILED(hr)) return hr;
  if (updated) *updated = TRUE;
  if (count > 0) {
    hr = HrSetAttachPositions(message, rows.get(), count, positions.get(), updated);
    if (FAILED(hr)) return hr;
  }
  // Hands on a success code other than S_OK from the copy, which the caller returns in turn.
  return copied;
}

// The body changed and the RTF is kept as it is: the fingerprint is taken
// from the body.
HRESULT HrResyncFromBody(LPMESSAGE message, UINT codePage, BOOL* updated) {
  zel::mapi::ComPtr<IUnknown> rtf;
  HRESULT hr = message->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, rtf.put());
  // Without RTF there is nothing to be in step with: the old fingerprint is deleted and the
  // in-sync property alone is written, as false. The -1 counts leave the other two out.
  if (hr == MAPI_E_NOT_FOUND) {
    hr = DeleteSyncProps(message, false);
    if (SUCCEEDED(hr)) hr = HrSetSyncProps(message, FALSE, 0, 0, nullptr, -1, -1, TRUE);
    if (FAILED(hr)) return hr;
    if (updated) *updated = TRUE;
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  rtf.reset();

  PropBuffer body;
  hr = HrOpenBodyReader(message, PR_BODY, &body);
  // Anything but plain S_OK ends here, so another success code also leaves the stored fingerprint
  // as it was.
  if (hr != S_OK) return hr;
  BodyFingerprint fp;
  if (body.left > 0) {
    ComputeSyncTag(&body, codePage, &fp);
    // ComputeSyncTag does not set count. A waiting lead byte is already in the CRC but not in the
    // tag, so it is added here: 5 tag bytes and a waiting lead give 6, and its trail byte makes 7
    // in the next step.
    fp.count = fp.tagLength + (fp.leadWaiting ? 1 : 0);
    hr = ContinueBodyFingerprint(&body, codePage, &fp);
    if (FAILED(hr)) return hr;
  }
  hr = HrSetSyncProps(message, TRUE, fp.crc, fp.count, fp.tag, static_cast<LONG>(fp.prefixCount),
                      static_cast<LONG>(fp.trailingCount), FALSE);
  if (SUCCEEDED(hr) && updated) *updated = TRUE;
  return hr;
}

// Compares the tag alone. A value GetProps could not deliver comes back with an error type in its
// tag, so it does not match.
bool IsLong(const SPropValue& v, ULONG tag) { return v.ulPropTag == tag; }

}  // namespace

SyncLeadBytes::SyncLeadBytes(UINT codePage) {
  if (!IsDoubleByteCodePage(codePage)) return;
  // The counter is an int because a BYTE would wrap at 0x100 and the loop would not end. Bytes
  // below 0x80 are not asked about.
  for (int b = 0x80; b < 0x100; ++b) lead_[b] = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b)) != FALSE;
}

HRESULT HrSyncBodyAndRtf(LPMESSAGE message, ULONG flags, BOOL* updated) {
  return HrSyncBodyAndRtfCodePage(message, flags, updated, 0);
}

HRESULT HrSyncBodyAndRtfCodePage(LPMESSAGE message, ULONG flags, BOOL* updated, UINT codePage) {
  // Cleared before any return, so an early exit or a call with no change flags reports no update.
  if (updated) *updated = FALSE;
  if (message == nullptr) return E_INVALIDARG;
  const bool rtfChanged = (flags & SYNC_RTF_CHANGED) != 0;
  const bool bodyChanged = (flags & SYNC_BODY_CHANGED) != 0;
  if (!rtfChanged && !bodyChanged) return S_OK;
  // Zero stands for the system's ANSI code page.
  if (codePage == 0) codePage = GetACP();

  zel::mapi::TagArray tags;
  HRESULT hr = zel::mapi::MakeTagArray(
      {kSyncPropTags[0], kSyncPropTags[1], kSyncPropTags[2], kSyncPropTags[3], kSyncPropTags[4], kSyncPropTags[5]},
      tags);
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  LPSPropValue raw = nullptr;
  hr = message->GetProps(tags.get(), 0, &count, &raw);
  if (FAILED(hr)) return hr;
  zel::mapi::PropArray props(raw);
  // The lookups by index further down need all six values to be there.
  if (raw == nullptr || count != kSyncPropCount) return MAPI_E_CALL_FAILED;

  if (rtfChanged && !bodyChanged) {
    BodySyncInfo info{};
    const HRESULT synced = HrSyncRtfToBody(message, codePage, &info, updated);
    if (FAILED(synced)) return synced;
    hr = HrSetSyncProps(message, TRUE, info.ulCrc, info.ulCount, info.szPrefix, static_cast<LONG>(info.ulPrefixCount),
                        static_cast<LONG>(info.ulTrailingCount), FALSE);
    // A problem with storing the properties comes first; otherwise the result of the copy is
    // passed on.
    return hr != S_OK ? hr : synced;
  }
  // The body alone changed.
  if (!rtfChanged) return HrSyncBodyChanged(message, raw, updated, codePage);

  // Both changed: the stored state says which side to believe.
  const bool inSync = raw[kSyncInSync].ulPropTag == PR_RTF_IN_SYNC && raw[kSyncInSync].Value.b != 0;
  const bool hasTag = raw[kSyncTag].ulPropTag == PR_RTF_SYNC_BODY_TAG;
  const bool fingerprint =
      IsLong(raw[kSyncCrc], PR_RTF_SYNC_BODY_CRC) && IsLong(raw[kSyncCount], PR_RTF_SYNC_BODY_COUNT) && hasTag;
  // In sync with a full fingerprint, or neither, leads to the resync, as does in sync without a
  // tag. In sync with a tag but no CRC or count, or a full fingerprint not marked in sync, goes to
  // HrSyncBodyChanged.
  if (inSync != fingerprint && !(inSync && !hasTag)) return HrSyncBodyChanged(message, raw, updated, codePage);
  return HrResyncFromBody(message, codePage, updated);
}

// Writes the chosen sync properties in one SetProps call. A negative prefix or trailing count
// leaves that property out, and inSyncOnly leaves out CRC, count and tag, so old values of these
// stay unless deleted first.
HRESULT HrSetSyncProps(LPMESSAGE message, BOOL inSync, ULONG crc, ULONG count, LPCSTR tag, LONG prefixCount,
                       LONG trailingCount, BOOL inSyncOnly) {
  if (message == nullptr) return E_INVALIDARG;
  // Room for the largest case: the flag, CRC, count, prefix count, trailing count and tag make
  // six.
  SPropValue values[kSyncPropCount] = {};
  ULONG n = 0;
  values[n].ulPropTag = PR_RTF_IN_SYNC;
  values[n++].Value.b = inSync ? TRUE : FALSE;
  if (!inSyncOnly) {
    values[n].ulPropTag = PR_RTF_SYNC_BODY_CRC;
    values[n++].Value.l = static_cast<LONG>(crc);
    values[n].ulPropTag = PR_RTF_SYNC_BODY_COUNT;
    values[n++].Value.l = static_cast<LONG>(count);
  }
  if (prefixCount >= 0) {
    values[n].ulPropTag = PR_RTF_SYNC_PREFIX_COUNT;
    values[n++].Value.l = prefixCount;
  }
  if (trailingCount >= 0) {
    values[n].ulPropTag = PR_RTF_SYNC_TRAILING_COUNT;
    values[n++].Value.l = trailingCount;
  }
  if (!inSyncOnly) {
    values[n].ulPropTag = PR_RTF_SYNC_BODY_TAG;
    // Stores the pointer, not the text, so the tag must stay valid until SetProps returns.
    values[n++].Value.lpszA = const_cast<LPSTR>(tag ? tag : "");
  }
  LPSPropProblemArray problems = nullptr;
  HRESULT hr = message->SetProps(n, values, &problems);
  // SetProps can succeed as a whole and still refuse single properties; the first refusal becomes
  // the result.
  if (SUCCEEDED(hr) && problems && problems->cProblem > 0) hr = problems->aProblem[0].scode;
  MAPIFreeBuffer(problems);
  return hr;
}

HRESULT DeleteSyncProps(LPMESSAGE message, bool withRtf) {
  zel::mapi::TagArray tags;
  HRESULT hr = withRtf
                   ? zel::mapi::MakeTagArray({kSyncPropTags[0], kSyncPropTags[1], kSyncPropTags[2], kSyncPropTags[3],
                                              kSyncPropTags[4], kSyncPropTags[5], PR_RTF_COMPRESSED},
                                             tags)
                   : zel::mapi::MakeTagArray({kSyncPropTags[0], kSyncPropTags[1], kSyncPropTags[2], kSyncPropTags[3],
                                              kSyncPropTags[4], kSyncPropTags[5]},
                                             tags);
  if (FAILED(hr)) return hr;
  LPSPropProblemArray problems = nullptr;
  hr = message->DeleteProps(tags.get(), &problems);
  MAPIFreeBuffer(problems);  // values that were not there
  return hr;
}

// Small RTF is served from the property value GetProps returned, large RTF from the property's own
// stream. With copy set, the large case first goes into a second property, so the original can be
// written while the copy is read.
HRESULT HrOpenRtfForRead(LPMESSAGE message, BOOL copy, IStream** stream) {
  if (message == nullptr || stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  zel::mapi::TagArray tags;
  HRESULT hr = zel::mapi::MakeTagArray({PR_RTF_COMPRESSED}, tags);
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  LPSPropValue props = nullptr;
  hr = message->GetProps(tags.get(), 0, &count, &props);
  if (FAILED(hr)) return hr;
  zel::mapi::PropArray owner(props);
  if (props == nullptr || count != 1) return MAPI_E_CALL_FAILED;
  // Gives the property array over to the reader, so owner no longer frees it.
  if (props[0].ulPropTag == PR_RTF_COMPRESSED) return CPropValueReader::Create(owner.release(), stream);
  const SCODE sc = props[0].Value.err;
  // Other codes, such as the one for a message without RTF, go back to the caller as they are.
  if (!TooBigForGetProps(sc)) return sc;

  zel::mapi::ComPtr<IStream> rtf;
  hr = message->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, MAPI_DEFERRED_ERRORS,
                             reinterpret_cast<LPUNKNOWN*>(rtf.put()));
  if (FAILED(hr)) return hr;
  if (!copy) {
    *stream = rtf.release();
    return S_OK;
  }
  // The RTF is about to be rewritten and is too large to hold: read it from a copy.
  zel::mapi::ComPtr<IStream> scratch;
  hr = message->OpenProperty(PR_RTF_SYNC_COPY, &IID_IStream, 0, MAPI_MODIFY | MAPI_CREATE | MAPI_DEFERRED_ERRORS,
                             reinterpret_cast<LPUNKNOWN*>(scratch.put()));
  if (FAILED(hr)) return hr;
  hr = rtf->CopyTo(scratch.get(), zel::mapi::Size(~0ULL), nullptr, nullptr);
  if (FAILED(hr)) return hr;
  // The copy leaves the position at the end, where a read would find nothing.
  hr = scratch->Seek(zel::mapi::Offset(0), STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *stream = scratch.release();
  return S_OK;
}

// Collects the first significant bytes into the tag and hashes them; returns how many input bytes
// it used. FoldSyncByte gives 0 for a byte to skip, 1 for punctuation, else the byte to store.
// Five single bytes folding to 1, 1, x, 0, 1 give prefix count 2, tag x and trailing count 1.
ULONG ComputeSyncTag(const BYTE* text, ULONG length, UINT codePage, BodyFingerprint* fp) {
  const SyncLeadBytes isLead(codePage);
  ULONG i = 0;
  // Stops at a full tag even if text is left; the return value tells the caller where to go on.
  while (i < length && fp->tagLength < kSyncTagMax && !fp->leadWaiting) {
    const BYTE b = text[i];
    const BYTE f = FoldSyncByte(b);
    const ULONG width = isLead(b) ? 2 : 1;
    if (f == 0) {
      ++i;
      continue;
    }
    if (f == 1) {
      // Punctuation (a double-byte pair of it counts two).
      if (fp->tagLength == 0)
        fp->prefixCount += width;
      else
        fp->trailingCount += width;
      i += width <= length - i ? width : length - i;
      continue;
    }
    if (width == 2 && (i + 1 >= length || fp->tagLength + 2 > kSyncTagMax)) {
      // The trail byte is not here or does not fit: the lead is hashed and waits.
      fp->crc = RtfCrc32(fp->crc, &f, 1);
      fp->trailingCount = 0;
      fp->leadWaiting = true;
      ++i;
      break;
    }
    fp->tag[fp->tagLength++] = static_cast<char>(f);
    fp->crc = RtfCrc32(fp->crc, &f, 1);
    if (width == 2) {
      // The trail byte goes in unfolded, since on its own it may look like a letter or
      // punctuation.
      fp->tag[fp->tagLength++] = static_cast<char>(text[i + 1]);
      fp->crc = RtfCrc32(fp->crc, text + i + 1, 1);
    }
    // Punctuation counts as trailing only until the next significant character.
    fp->trailingCount = 0;
    i += width;
  }
  // With a full tag this writes at index kSyncTagMax, so the array needs one byte more than that.
  fp->tag[fp->tagLength] = 0;
  return i;
}

void ComputeSyncTag(PropBuffer* reader, UINT codePage, BodyFingerprint* fp) {
  // Moves the reader past the bytes used, so ContinueBodyFingerprint starts at the first byte not
  // yet hashed.
  reader->Advance(ComputeSyncTag(reader->Cursor(), reader->left, codePage, fp));
}

// Hashes the body from the reader's position to its end, refilling as needed. The tag and prefix
// count stay as they are. fp->count must already cover the bytes hashed so far, because this adds
// to it.
HRESULT ContinueBodyFingerprint(PropBuffer* reader, UINT codePage, BodyFingerprint* fp) {
  const SyncLeadBytes isLead(codePage);
  // Kept outside the loop, so a pair split between two buffer fills is still treated as one
  // character.
  enum { kNone, kTrailOfSignificant, kTrailOfPunctuation } pending = fp->leadWaiting ? kTrailOfSignificant : kNone;
  for (;;) {
    if (reader->left == 0) {
      HRESULT hr = HrRefillBodyReader(reader);
      if (FAILED(hr)) return hr;
      // A refill that brings no bytes marks the end of the body.
      if (reader->left == 0) break;
    }
    const BYTE* p = reader->Cursor();
    const ULONG n = reader->left;
    for (ULONG i = 0; i < n; ++i) {
      const BYTE b = p[i];
      if (pending == kTrailOfSignificant) {
        // A trail byte is hashed as it stands, without folding, just as ComputeSyncTag does;
        // otherwise the CRC would depend on where the tag ended.
        fp->crc = RtfCrc32(fp->crc, &b, 1);
        ++fp->count;
        pending = kNone;
        continue;
      }
      if (pending == kTrailOfPunctuation) {
        // The pair was counted as two at its lead byte, so the trail is passed over.
        pending = kNone;
        continue;
      }
      const BYTE f = FoldSyncByte(b);
      if (f == 0) continue;
      if (f == 1) {
        if (isLead(b)) {
          fp->trailingCount += 2;
          pending = kTrailOfPunctuation;
        } else {
          ++fp->trailingCount;
        }
        continue;
      }
      fp->crc = RtfCrc32(fp->crc, &f, 1);
      ++fp->count;
      // What seemed to be trailing punctuation lies inside the text: after x, 1, 1, y the count is
      // 0 again.
      fp->trailingCount = 0;
      if (isLead(b)) pending = kTrailOfSignificant;
    }
    reader->Advance(n);
  }
  // Stays set if the body ends on a lead byte whose trail never came.
  fp->leadWaiting = pending == kTrailOfSignificant;
  return S_OK;
}
