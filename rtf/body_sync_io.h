// Block I/O of the RTF/body synchronisation: a body reader and a property
// writer over one property of a message, both kept in a PropBuffer.
//
//   HrOpenBodyReader       PR_BODY (or any PT_BINARY / PT_STRING8 value) as blocks:
//                          the GetProps value as one block, or, when the value is
//                          too large for GetProps, a stream read 8192 bytes at a time
//   HrRefillBodyReader     the next block (0 bytes left at the end)
//   HrOpenPropWriteStream  a stream that writes the property (PR_RTF_COMPRESSED
//                          through a compressing CRtfCompressedStream)
//   HrOpenPropWriter       that stream behind an 8192-byte buffer
//   HrAttachPropWriter     the buffer in front of a stream of the caller's
//   HrWritePropBuffer      buffered write
//   HrFlushPropWriter      writes what the buffer holds
//   HrStorePropFromStream  copies a finished stream into the property and commits it
//   ClosePropBuffer        releases the stream, frees the buffer and the value
//
// Failures are the message's and the streams' as they come; HrOpenBodyReader
// answers a value of another type with MAPI_E_TYPE_NO_SUPPORT and a missing
// value with the warning GetProps gave (MAPI_W_ERRORS_RETURNED).
#pragma once

#include "platform/mapi/prop.h"
#include "platform/mapi/util.h"

constexpr ULONG kPropBlockSize = 8192;

struct PropBuffer;
void ClosePropBuffer(PropBuffer* buffer);

struct PropBuffer {
  zel::mapi::PropArray value;          // the value GetProps gave, when it was small enough
  zel::mapi::ComPtr<IStream> stream;   // otherwise the stream over it; or the write stream
  zel::mapi::MapiBuffer<BYTE> buffer;  // the 8192-byte block
  const BYTE* data = nullptr;          // reader: the current block
  ULONG position = 0;                  // reader: next byte of the block; writer: bytes filled
  ULONG left = 0;                      // reader: bytes left in the block; writer: free space

  PropBuffer() = default;
  PropBuffer(const PropBuffer&) = delete;
  PropBuffer& operator=(const PropBuffer&) = delete;
  ~PropBuffer() { ClosePropBuffer(this); }

  const BYTE* Cursor() const { return data + position; }
  void Advance(ULONG n) {
    position += n;
    left -= n;
  }
};

HRESULT HrOpenBodyReader(LPMAPIPROP object, ULONG tag, PropBuffer* reader);
HRESULT HrRefillBodyReader(PropBuffer* reader);
// Whether the reader holds another byte, refilling when its block is used up.
HRESULT HrBodyReaderHasData(PropBuffer* reader, bool* has);

HRESULT HrOpenPropWriteStream(LPMAPIPROP object, ULONG tag, IStream** stream);
HRESULT HrOpenPropWriter(LPMAPIPROP object, ULONG tag, PropBuffer* writer);
HRESULT HrAttachPropWriter(IStream* stream, PropBuffer* writer);
HRESULT HrWritePropBuffer(PropBuffer* writer, const void* bytes, ULONG count);
HRESULT HrFlushPropWriter(PropBuffer* writer);

// Replaces the property with everything staged holds (from its start):
// a stream opened with MAPI_CREATE, the copy, and Commit.
HRESULT HrStorePropFromStream(LPMAPIPROP object, ULONG tag, IStream* staged);
