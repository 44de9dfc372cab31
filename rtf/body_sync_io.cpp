// The body reader, the property writer and the staged store.
#include "rtf/body_sync_io.h"

#include <cstring>

#include "platform/mapi/tags.h"
#include "rtf/compressed_stream.h"

namespace {

HRESULT OpenStream(LPMAPIPROP object, ULONG tag, ULONG flags, IStream** stream) {
  return object->OpenProperty(tag, &IID_IStream, 0, flags, reinterpret_cast<LPUNKNOWN*>(stream));
}

// These errors say that the value exists but is too large for GetProps, so it is read through a
// stream instead.
bool TooBigForGetProps(SCODE sc) { return sc == MAPI_E_TOO_BIG || sc == MAPI_E_NOT_ENOUGH_MEMORY; }

}  // namespace

// Bytes still waiting in a writer's buffer are dropped, so HrFlushPropWriter has to run first if
// they are wanted.
void ClosePropBuffer(PropBuffer* buffer) {
  if (buffer == nullptr) return;
  buffer->stream.reset();
  buffer->buffer.reset();
  buffer->value.reset();
  buffer->data = nullptr;
  buffer->position = buffer->left = 0;
}

// A value that GetProps returns is read in place, with no stream; a large one is read in blocks of
// kPropBlockSize. In both cases data and left describe the current block.
HRESULT HrOpenBodyReader(LPMAPIPROP object, ULONG tag, PropBuffer* reader) {
  if (object == nullptr || reader == nullptr) return E_INVALIDARG;
  ClosePropBuffer(reader);
  zel::mapi::TagArray tags;
  HRESULT hr = zel::mapi::MakeTagArray({tag}, tags);
  if (FAILED(hr)) return hr;
  ULONG count = 0;
  LPSPropValue props = nullptr;
  hr = object->GetProps(tags.get(), 0, &count, &props);
  if (FAILED(hr)) return hr;
  reader->value.reset(props);
  if (props == nullptr || count != 1) {
    ClosePropBuffer(reader);
    return MAPI_E_CALL_FAILED;
  }
  const SPropValue& v = props[0];
  switch (PROP_TYPE(v.ulPropTag)) {
    case PT_BINARY:
      // data points into the memory held by reader->value and is valid only until the reader is
      // closed or opened again.
      reader->data = v.Value.bin.lpb;
      reader->left = v.Value.bin.lpb ? v.Value.bin.cb : 0;
      return S_OK;
    case PT_STRING8:
      reader->data = reinterpret_cast<const BYTE*>(v.Value.lpszA);
      reader->left = v.Value.lpszA ? static_cast<ULONG>(std::strlen(v.Value.lpszA)) : 0;
      return S_OK;
    case PT_ERROR:
      break;
    default:
      ClosePropBuffer(reader);
      return MAPI_E_TYPE_NO_SUPPORT;
  }
  if (!TooBigForGetProps(v.Value.err)) {
    ClosePropBuffer(reader);
    return hr != S_OK ? hr : v.Value.err;
  }
  // v refers into this value, so its error code has to be tested before the reset.
  reader->value.reset();
  HRESULT result = zel::mapi::AllocateBuffer(kPropBlockSize, reader->buffer);
  if (SUCCEEDED(result)) result = OpenStream(object, tag, MAPI_DEFERRED_ERRORS, reader->stream.put());
  // The stream is opened with deferred errors, so reading the first block now lets an open error
  // show here rather than later.
  if (SUCCEEDED(result)) result = HrRefillBodyReader(reader);
  if (FAILED(result)) ClosePropBuffer(reader);
  return result;
}

// Replaces the current block, so bytes not yet consumed are lost. Without a stream, left stays 0,
// which means the end.
HRESULT HrRefillBodyReader(PropBuffer* reader) {
  reader->position = reader->left = 0;
  if (!reader->stream) return S_OK;
  ULONG got = 0;
  HRESULT hr = reader->stream->Read(reader->buffer.get(), kPropBlockSize, &got);
  if (FAILED(hr)) return hr;
  // A stream that reports more bytes than the buffer holds must not set left, or readers would run
  // past the block.
  if (got > kPropBlockSize) return E_FAIL;
  reader->data = reader->buffer.get();
  reader->left = got;
  // A stream that has ended stays ended.
  if (got == 0) reader->stream.reset();
  return S_OK;
}

HRESULT HrBodyReaderHasData(PropBuffer* reader, bool* has) {
  *has = reader->left > 0;
  // Refills only when the block is used up. *has is false both at the end and after a read error;
  // the result tells them apart.
  if (*has || !reader->stream) return S_OK;
  HRESULT hr = HrRefillBodyReader(reader);
  *has = reader->left > 0;
  return hr;
}

HRESULT HrOpenPropWriteStream(LPMAPIPROP object, ULONG tag, IStream** stream) {
  if (object == nullptr || stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  zel::mapi::ComPtr<IStream> raw;
  HRESULT hr = OpenStream(object, tag, MAPI_MODIFY | MAPI_CREATE | MAPI_DEFERRED_ERRORS, raw.put());
  if (FAILED(hr)) return hr;
  if (tag != PR_RTF_COMPRESSED) {
    *stream = raw.release();
    return S_OK;
  }
  // Only the compressed RTF gets the wrapping stream; other properties are written through the raw
  // one.
  return HrWrapRtfCompressedStream(raw.get(), RTFCOMP_WRITE, stream);
}

HRESULT HrAttachPropWriter(IStream* stream, PropBuffer* writer) {
  if (stream == nullptr || writer == nullptr) return E_INVALIDARG;
  ClosePropBuffer(writer);
  HRESULT hr = zel::mapi::AllocateBuffer(kPropBlockSize, writer->buffer);
  if (FAILED(hr)) return hr;
  writer->stream = zel::mapi::ComPtr<IStream>::Borrow(stream);
  writer->position = 0;
  // In a writer, left is the free space in the buffer and position the number of bytes waiting,
  // unlike in a reader.
  writer->left = kPropBlockSize;
  return S_OK;
}

HRESULT HrOpenPropWriter(LPMAPIPROP object, ULONG tag, PropBuffer* writer) {
  if (writer == nullptr) return E_INVALIDARG;
  zel::mapi::ComPtr<IStream> stream;
  HRESULT hr = HrOpenPropWriteStream(object, tag, stream.put());
  if (FAILED(hr)) return hr;
  return HrAttachPropWriter(stream.get(), writer);
}

HRESULT HrWritePropBuffer(PropBuffer* writer, const void* bytes, ULONG count) {
  const auto* p = static_cast<const BYTE*>(bytes);
  while (count > 0) {
    // The buffer is flushed only when more bytes need room. With 10 bytes free and 25 to write, 10
    // are copied, the block is flushed and 15 follow. The last bytes therefore wait for a final
    // HrFlushPropWriter.
    if (writer->left == 0) {
      HRESULT hr = HrFlushPropWriter(writer);
      if (FAILED(hr)) return hr;
    }
    const ULONG n = count < writer->left ? count : writer->left;
    std::memcpy(writer->buffer.get() + writer->position, p, n);
    writer->position += n;
    writer->left -= n;
    p += n;
    count -= n;
  }
  return S_OK;
}

HRESULT HrFlushPropWriter(PropBuffer* writer) {
  if (!writer->stream || !writer->buffer) return E_UNEXPECTED;
  if (writer->position > 0) {
    HRESULT hr = zel::mapi::WriteAll(writer->stream.get(), writer->buffer.get(), writer->position);
    if (FAILED(hr)) return hr;
  }
  // Reset only after a successful write. The stream is not committed here; that is left to the
  // caller.
  writer->position = 0;
  writer->left = kPropBlockSize;
  return S_OK;
}

// Copies the staged bytes as they are. No wrapping stream is used, so for PR_RTF_COMPRESSED they
// must already be in compressed form.
HRESULT HrStorePropFromStream(LPMAPIPROP object, ULONG tag, IStream* staged) {
  if (object == nullptr || staged == nullptr) return E_INVALIDARG;
  // Writing leaves the stream position at the end, and CopyTo starts at the current position, so
  // without this nothing would be copied.
  HRESULT hr = staged->Seek(zel::mapi::Offset(0), STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  zel::mapi::ComPtr<IStream> target;
  hr = OpenStream(object, tag, MAPI_MODIFY | MAPI_CREATE | MAPI_DEFERRED_ERRORS, target.put());
  if (FAILED(hr)) return hr;
  // The largest possible size asks for everything up to the end of the staged stream.
  hr = staged->CopyTo(target.get(), zel::mapi::Size(~0ULL), nullptr, nullptr);
  if (FAILED(hr)) return hr;
  return target->Commit(STGC_DEFAULT);
}
