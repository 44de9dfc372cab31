// Test doubles of the service runtime's MAPI helpers and handler batch
// accessors for the processing tests; they go when the real ones land.
#include <cstring>

#include "gateway/flow/tests/processing_test_support.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/util.h"
#include "platform/win32/errors.h"

// Answers the handler batch accessors straight from the fields of a HandlerRecord, and does string
// reads, boolean writes and message deletion through plain MAPI calls whose failures are folded
// into a few fixed codes.
LPSRowSet GetHandlerRows(HandlerRecord* record) { return record->rows; }
WIN32_FIND_DATAA* GetHandlerFiles(HandlerRecord* record) { return record->files; }
ULONG GetHandlerFileCount(HandlerRecord* record) { return record->fileCount; }

// The copy is a MAPI buffer of its own for the caller to free, and size counts bytes with the
// terminator: "AB" gives 3 as an 8-bit string and 6 as PT_UNICODE. On failure neither output is
// touched.
HRESULT HrGetStringProp(LPMAPIPROP object, ULONG tag, ULONG* size, LPVOID* copy) {
  LPSPropValue value = nullptr;
  HRESULT hr = HrGetOneProp(object, tag, &value);
  // Absence keeps its own code, so a caller can tell a missing property from a failed read.
  if (hr == MAPI_E_NOT_FOUND) return MAPI_E_NOT_FOUND;
  if (FAILED(hr)) return E_FAIL;
  ULONG bytes = PROP_TYPE(tag) == PT_UNICODE
                    ? static_cast<ULONG>(std::char_traits<char16_t>::length(value->Value.lpszW) * 2 + 2)
                    : static_cast<ULONG>(std::strlen(value->Value.lpszA) + 1);
  LPVOID out = nullptr;
  if (FAILED(MAPIAllocateBuffer(bytes, &out))) {
    MAPIFreeBuffer(value);
    return E_OUTOFMEMORY;
  }
  std::memcpy(out, PROP_TYPE(tag) == PT_UNICODE ? static_cast<const void*>(value->Value.lpszW) : value->Value.lpszA,
              bytes);
  MAPIFreeBuffer(value);
  *size = bytes;
  *copy = out;
  return S_OK;
}

HRESULT HrSetBoolProp(LPMAPIPROP object, ULONG tag, USHORT value) {
  SPropValue v{};
  v.ulPropTag = tag;
  v.Value.b = value;
  return SUCCEEDED(object->SetProps(1, &v, nullptr)) ? S_OK : E_FAIL;
}

HRESULT HrDeleteMessage(LPMAPIFOLDER folder, ULONG entryIdSize, LPENTRYID entryId) {
  // The binary and the list borrow the caller's entry identifier for the length of the call.
  SBinary id{entryIdSize, reinterpret_cast<LPBYTE>(entryId)};
  ENTRYLIST list{1, &id};
  return SUCCEEDED(folder->DeleteMessages(&list, 0, nullptr, 0)) ? S_OK : E_FAIL;
}
