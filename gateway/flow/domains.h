// The local X.400 domain and the domain check of inbound messages.
//
// X.400 domain text is "C=country;A=admd;P=prmd;", upper case. The local
// domain comes from the site's "X400:" proxy at start-up and is kept for
// the process; an inbound message whose MTS identifier or trace
// information was made in another domain loses it, so that Exchange does
// not take foreign identifiers or trace for its own.
#pragma once

#include "platform/mapi/prop.h"

// New X.400 domain text (one MAPI buffer) from the C=, A= and P= parts of
// text split at any of the separators; a later part of a key wins, a
// missing key has an empty value. E_FAIL when the text has no part.
HRESULT HrParseX400Domain(LPCSTR text, LPCSTR separators, LPSTR* domain);

// The local domain: set once at start-up (the buffer passes to the
// process; null frees it), read without lock afterwards.
void SetLocalX400Domain(LPSTR domain);
LPCSTR GetLocalX400Domain();

// Domain of the message's PR_MESSAGE_SUBMISSION_ID (split at "/" and ";")
// or of the first entry of its PR_GATEWAY_TRACE_INFO; new MAPI buffers.
// MAPI_E_NOT_FOUND when the property is absent; the trace domain is E_FAIL
// for a block with no entry or one whose count does not fit its length.
HRESULT HrGetMtsIdDomain(LPMESSAGE message, LPSTR* domain);
HRESULT HrGetTraceDomain(LPMESSAGE message, LPSTR* domain);

// Entry index of a trace-info block of cbBlock bytes (the count, then
// 108-byte entries). 0x800B0001 when the index is not below the count or
// the entry lies beyond the block.
HRESULT HrGetTraceEntry(const BYTE* block, ULONG cbBlock, ULONG index, const BYTE** entry);
HRESULT HrGetFirstTraceEntry(const BYTE* block, ULONG cbBlock, const BYTE** entry);
// The fields of one 108-byte entry; the name pointers point into it (each
// field is at most its width long and zero-padded).
HRESULT HrGetTraceEntryFields(const BYTE* entry, LONG* action, FILETIME* arrival, FILETIME* deferred, LPCSTR* admd,
                              LPCSTR* country, LPCSTR* prmd, LPCSTR* attemptedAdmd, LPCSTR* attemptedCountry,
                              LPCSTR* attemptedPrmd);

HRESULT HrDeleteMtsId(LPMESSAGE message);
HRESULT HrDeleteTraceInfo(LPMESSAGE message);

// Removes a foreign MTS identifier or trace information from a converted
// inbound message; always S_OK.
HRESULT HrCheckDomainProps(LPMESSAGE message);
