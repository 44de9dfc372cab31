// CPropValueReader: a read-only stream over a PT_BINARY property value in memory.
//
// The RTF/body synchronisation reads a PR_RTF_COMPRESSED value that GetProps
// could return whole through it, so that the RTF readers take a stream
// either way. The reader owns the value (a MAPI buffer) and frees it at its
// last Release.
//
// Operations: QueryInterface answers IID_IStream only; Read copies what is
// left (0 bytes at the end, S_OK); Write is STG_E_ACCESSDENIED; CopyTo works
// over Read; the rest is E_NOTIMPL.
#pragma once

#include "platform/mapi/buffer.h"
#include "rtf/rtf_base_stream.h"

class CPropValueReader final : public CRtfBaseStream {
 public:
  // Takes over value (a top-level MAPI buffer holding one PT_BINARY value)
  // whether or not it succeeds. E_INVALIDARG for a null value, out or a
  // value of another type; E_OUTOFMEMORY when the object cannot be had.
  static HRESULT Create(LPSPropValue value, IStream** out);

  HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;

 private:
  explicit CPropValueReader(LPSPropValue value);
  ~CPropValueReader() override = default;

  zel::mapi::MapiBuffer<SPropValue> value_;
  const BYTE* cursor_;
  ULONG left_;
};
