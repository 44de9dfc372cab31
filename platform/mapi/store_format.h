// How the store keeps a message: the byte layout of its two blobs.
//
// Values blob (one property array):
//   u32 count, then count values, each:
//     u32 tag, then by the tag's type:
//       PT_I2, PT_BOOLEAN             u16
//       PT_LONG, PT_R4, PT_ERROR      u32 (a float by its bits)
//       PT_DOUBLE, PT_APPTIME, PT_CURRENCY, PT_I8, PT_SYSTIME
//                                     u64 (a double by its bits; FILETIME low then high)
//       PT_CLSID                      16 bytes as the GUID's fields, little-endian
//       PT_STRING8, PT_BINARY         u32 length, the bytes (no terminator)
//       PT_UNICODE                    u32 length in units, UTF-16LE units
//       multi-valued types            u32 value count, then each value as above
// Contents blob:
//   u32 recipient count, then each recipient's row as a values blob;
//   u32 attachment count, then for each: its values blob, u8 1 and the
//   embedded message (values blob and contents blob) or u8 0.
// All integers little-endian. PT_OBJECT and PT_NULL values are not kept.
//
// Readers check every length against the bytes left and fail with
// MAPI_E_CORRUPT_DATA; nothing is written into a message before its blobs
// have been read whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/prop.h"
#include "platform/mapi/util.h"

namespace zel::mapi::storeformat {

// Appends the values (PT_OBJECT, PT_NULL and PT_ERROR values are skipped).
HRESULT EncodeValues(const SPropValue* values, ULONG count, std::string& out);
// Reads one values blob from the front of in (advancing it) into one MAPI buffer.
HRESULT DecodeValues(std::string_view& in, PropArray& values, ULONG& count);

// Reads the whole of a message (values, recipients, attachments, embedded
// messages) into its two blobs. Values too large for GetProps are read as
// streams; an attachment's PR_ATTACH_NUM is not kept (it is given anew).
// skip: identifiers of top-level values not to keep (the store's computed ones).
HRESULT EncodeMessage(IMessage* message, const std::vector<ULONG>& skip, std::string& values, std::string& contents);
// Writes the blobs into an empty message.
HRESULT DecodeMessage(std::string_view values, std::string_view contents, IMessage* message);

}  // namespace zel::mapi::storeformat
