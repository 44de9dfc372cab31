// The trace groups of a text message file, written from the trace-info
// blocks that travel on envelopes and reports (PR_GATEWAY_TRACE_INFO with
// 108-byte entries, PR_GATEWAY_INTERNAL_TRACE_INFO with 180-byte entries).
//
// Each entry becomes four lines: Received-By, Received-At, Attempted-By,
// Deferred-At. A block is read only as far as its bytes reach: a count
// larger than the block holds writes the entries that are there.
#pragma once

#include "platform/mapi/prop.h"

namespace zel::out {

// Writes the external groups of `trace` and then the internal groups of
// `internalTrace`; either may be a missing value (PT_ERROR) or hold no
// entry, and then writes nothing. Write failures give E_FAIL, allocation
// failures E_OUTOFMEMORY.
HRESULT HrWriteTraceGroups(const SPropValue& trace, const SPropValue& internalTrace, IStream* stream);

}  // namespace zel::out
