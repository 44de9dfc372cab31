// RTF/body synchronisation: keeps PR_BODY and PR_RTF_COMPRESSED of a message
// consistent and records in the PR_RTF_SYNC_* properties the fingerprint of
// the plain text the RTF shows.
//
// Exports:
//   HrSyncBodyAndRtf          the synchronisation in the ANSI code page
//   HrSyncBodyAndRtfCodePage  the same in a given code page
//   HrSetSyncProps            writes PR_RTF_IN_SYNC and the fingerprint
//   HrOpenRtfForRead          a stream over PR_RTF_COMPRESSED, in memory when
//                             GetProps can return it, else from the property (or
//                             from a scratch copy in PR_RTF_SYNC_COPY)
//   DeleteSyncProps           drops the fingerprint (and, when asked, the RTF)
//   ComputeSyncTag, ContinueBodyFingerprint  the body side of the fingerprint
//
// Flags: 1 the RTF changed (PR_BODY is rebuilt from it), 2 the body changed
// (the RTF is kept, extended or dropped: rtf_merge.h); both: the stored
// fingerprint decides. The inbound converter passes 1 after decoding TNEF.
// updated is set when PR_BODY, PR_RTF_COMPRESSED, the sync properties or an
// attachment's PR_RENDERING_POSITION were rewritten or deleted; the caller
// saves the message (attachments whose position changed are saved here).
//
// PR_BODY is replaced only once the RTF it is made from has been read to
// its end and its CRC matched: a corrupt RTF fails the call
// (MAPI_E_CORRUPT_DATA) and leaves the body as it was. Likewise a merge that
// fails leaves the old RTF in place.
//
// Failures: E_INVALIDARG (no message); the message's and the streams'
// errors as they come; MAPI_E_NOT_FOUND when the RTF changed but there is
// none.
#pragma once

#include "platform/mapi/prop.h"
#include "platform/mapi/tags.h"
#include "rtf/body_sync_io.h"

// Scratch copy of PR_RTF_COMPRESSED while the RTF is rewritten.
constexpr ULONG PR_RTF_SYNC_COPY = PROP_TAG(PT_BINARY, 0x65FF);

constexpr ULONG SYNC_RTF_CHANGED = 0x0001;
constexpr ULONG SYNC_BODY_CHANGED = 0x0002;

// The six sync properties, in the order they are read.
enum SyncPropIndex : ULONG {
  kSyncInSync,         // PR_RTF_IN_SYNC
  kSyncCrc,            // PR_RTF_SYNC_BODY_CRC
  kSyncCount,          // PR_RTF_SYNC_BODY_COUNT
  kSyncTag,            // PR_RTF_SYNC_BODY_TAG
  kSyncPrefixCount,    // PR_RTF_SYNC_PREFIX_COUNT
  kSyncTrailingCount,  // PR_RTF_SYNC_TRAILING_COUNT
  kSyncPropCount
};
extern const ULONG kSyncPropTags[kSyncPropCount];

HRESULT HrSyncBodyAndRtf(LPMESSAGE message, ULONG flags, BOOL* updated);
HRESULT HrSyncBodyAndRtfCodePage(LPMESSAGE message, ULONG flags, BOOL* updated, UINT codePage);

// One SetProps: PR_RTF_IN_SYNC, and unless inSyncOnly the CRC, the count
// and the tag; the prefix and trailing counts when they are not negative.
// Problems reported by SetProps give the first problem's error.
HRESULT HrSetSyncProps(LPMESSAGE message, BOOL inSync, ULONG crc, ULONG count, LPCSTR tag, LONG prefixCount,
                       LONG trailingCount, BOOL inSyncOnly);

HRESULT HrOpenRtfForRead(LPMESSAGE message, BOOL copy, IStream** stream);

// Deletes the six sync properties (and PR_RTF_COMPRESSED with withRtf);
// values that are not there are no error.
HRESULT DeleteSyncProps(LPMESSAGE message, bool withRtf);

// The body side of the fingerprint, with the rules of BodySyncInfo: tag
// (the first significant bytes, folded), CRC, count, prefix and trailing
// counts.
constexpr ULONG kSyncTagMax = 100;
struct BodyFingerprint {
  ULONG crc = 0;
  ULONG count = 0;
  ULONG prefixCount = 0;
  ULONG trailingCount = 0;
  char tag[kSyncTagMax + 1] = {};
  ULONG tagLength = 0;
  bool leadWaiting = false;  // a significant lead byte is hashed, its trail byte not yet
};

// Takes bytes from the start of text until 100 bytes are in the tag (or a
// double-byte pair no longer fits); returns how many it consumed. The count
// is left to the caller: the tag length, plus one for a waiting lead byte.
ULONG ComputeSyncTag(const BYTE* text, ULONG length, UINT codePage, BodyFingerprint* fingerprint);
// The same over the reader's current block; the reader moves past what was taken.
void ComputeSyncTag(PropBuffer* reader, UINT codePage, BodyFingerprint* fingerprint);
// CRC, count and trailing count over the rest of the body, block by block.
HRESULT ContinueBodyFingerprint(PropBuffer* reader, UINT codePage, BodyFingerprint* fingerprint);

// The lead bytes of a double-byte code page (none for other pages).
class SyncLeadBytes {
 public:
  explicit SyncLeadBytes(UINT codePage);
  bool operator()(BYTE b) const { return lead_[b]; }

 private:
  bool lead_[256] = {};
};
