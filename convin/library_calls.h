// The calls zel_in makes into the pieces it shares with the rest of the
// kit: the address-list and trace-info builders and the property stream of
// the RTF and property stream library, its compressed-RTF stream, its
// text-to-RTF reader and its body synchronisation, and the platform's TNEF
// streams.
//
// They are gathered here so that the converter's readers read the same
// whatever the pieces' exact shapes; each returns the piece's own result.
#pragma once

#include "platform/mapi/addrbook.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/prop.h"
#include "platform/mapi/unknown.h"
#include "platform/mapi/util.h"

namespace zel::in {

// Adds one row (a duplicate of props) to list, creating the list with the
// first row. On failure the list is unchanged.
HRESULT HrAddAdrListRow(ULONG count, LPSPropValue props, zel::mapi::AdrList& list);

// The fields of one trace entry as the trace groups give them.
struct TraceFields {
  LONG action = 0;
  FILETIME arrival{};
  FILETIME deferred{};
  const char* admd = "";
  const char* country = "";
  const char* prmd = "";
  const char* attemptedAdmd = "";
  const char* attemptedCountry = "";
  const char* attemptedPrmd = "";
  // Internal entries only.
  const char* mta = "";
  const char* attemptedMta = "";
};

// Adds an entry to a trace-info block (108-byte entries) or an internal
// trace-info block (180-byte entries), creating the block with the first.
// On failure the block is unchanged.
HRESULT HrAddTraceEntry(const TraceFields& fields, zel::mapi::MapiBuffer<BYTE>& block);
HRESULT HrAddInternalTraceEntry(const TraceFields& fields, zel::mapi::MapiBuffer<BYTE>& block);
inline constexpr ULONG kTraceEntrySize = 108;
inline constexpr ULONG kInternalTraceEntrySize = 180;

// A property stream over one property of object (flags: 1 write, 2 create,
// 8 deferred errors).
HRESULT HrOpenPropertyStream(LPMAPIPROP object, ULONG tag, ULONG flags, zel::mapi::ComPtr<IStream>& stream);

// Compressed RTF over a stream: written (with creation) or read; reading
// ends with a failure when the data is cut short or its CRC is wrong.
HRESULT HrOpenRtfCompressor(IStream* target, zel::mapi::ComPtr<IStream>& stream);
HRESULT HrOpenRtfDecompressor(IStream* source, zel::mapi::ComPtr<IStream>& stream);

// A reader that hands out an RTF document for the plain text of source.
HRESULT HrOpenTextToRtf(IStream* source, ULONG codePage, zel::mapi::ComPtr<IStream>& stream);

// Rebuilds PR_BODY and the sync properties of message from its RTF.
HRESULT HrSyncAfterRtfChange(IMessage* message);

// Decodes a TNEF stream read from file (positioned after its section line)
// into message: with include null every property, otherwise only those
// listed. With openTaggedBody the message's tagged body is opened and
// released again, as decoding a whole message asks.
HRESULT HrDecodeTnef(IStream* file, const char* streamName, IMessage* message, IAddrBook* addressBook,
                     LPSPropTagArray include, bool openTaggedBody);

}  // namespace zel::in
