// CPropStream: a buffered stream over one PT_BINARY or PT_STRING8 property
// of a MAPI object (message or attachment).
//
// The converters read and write attachment data and header text through
// it without knowing how large the value is: values of up to 8192 bytes
// cost one GetProps or SetProps; larger ones go through the stream that the
// object's OpenProperty opens, in 8192-byte blocks.
//
//   HrOpenPropStream(object, tag, flags, &stream)  a new stream, one reference;
//       flags are MAPI_MODIFY (write), MAPI_CREATE and MAPI_DEFERRED_ERRORS,
//       passed to OpenProperty as they stand. Nothing is read or opened yet.
//   Read / Write / CopyTo / Commit / Stat           as on any stream; Read
//       only without MAPI_MODIFY and MAPI_CREATE, Write only with MAPI_MODIFY.
//
// Diagnostics: STG_E_ACCESSDENIED for the wrong mode, STG_E_UNKNOWN for
// other property types, STG_E_INSUFFICIENTMEMORY when a buffer cannot be
// had, E_FAIL when the underlying stream takes fewer bytes than given,
// STG_E_INVALIDFUNCTION for seeking, sizing, reverting, locking and
// cloning; MAPI errors as the object gives them. A missing property reads
// as no data with MAPI_W_ERRORS_RETURNED.
//
// The stream does not hold a reference to the object (the caller keeps it
// alive) and never saves it; Release without Commit stores nothing.
// QueryInterface answers IID_IUnknown and IID_CPropStream only.
#pragma once

#include "platform/mapi/prop.h"

DEFINE_ZEL_GUID(IID_CPropStream, 0x5BCA8A70, 0xC2BA, 0x11CE, 0x86, 0xE6, 0x00, 0xAA, 0x00, 0x4A, 0xC5, 0xC1);

HRESULT HrOpenPropStream(LPMAPIPROP object, ULONG tag, ULONG flags, LPSTREAM* stream);
