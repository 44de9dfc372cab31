// CPropValueReader: Read over the bytes of one owned property value.
#include "rtf/prop_value_reader.h"

#include <cstring>
#include <new>

// Serves one PT_BINARY value from memory. Create takes the MAPI buffer over and the constructor
// points cursor_ into it; each Read then copies from cursor_ and lowers left_, so the buffer has
// to stay in place as long as the reader exists. A value without a data pointer counts as empty,
// whatever its cb says.
CPropValueReader::CPropValueReader(LPSPropValue value)
    : value_(value), cursor_(value->Value.bin.lpb), left_(value->Value.bin.lpb ? value->Value.bin.cb : 0) {}

HRESULT CPropValueReader::Create(LPSPropValue value, IStream** out) {
  zel::mapi::MapiBuffer<SPropValue> owner(value);
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (value == nullptr || PROP_TYPE(value->ulPropTag) != PT_BINARY) return E_INVALIDARG;
  auto* reader = new (std::nothrow) CPropValueReader(owner.release());
  if (reader == nullptr) {
    MAPIFreeBuffer(value);
    return E_OUTOFMEMORY;
  }
  *out = reader;
  return S_OK;
}

HRESULT CPropValueReader::QueryInterface(REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_INVALIDARG;
  if (iid == IID_IStream) {
    AddRef();
    *object = static_cast<IStream*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CPropValueReader::Read(void* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (count == 0) return S_OK;
  if (buffer == nullptr) return STG_E_INVALIDPOINTER;
  const ULONG n = count < left_ ? count : left_;
  // With 10 bytes left, Reads of 4 give 4, 4, 2 and then 0. For an empty value cursor_ can be
  // null, hence the test.
  if (n) std::memcpy(buffer, cursor_, n);
  cursor_ += n;
  left_ -= n;
  if (read) *read = n;
  return S_OK;
}

HRESULT CPropValueReader::Write(const void*, ULONG, ULONG* written) {
  if (written) *written = 0;
  return STG_E_ACCESSDENIED;
}
