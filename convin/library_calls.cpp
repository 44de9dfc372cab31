#include "convin/library_calls.h"

namespace zel::in {

HRESULT HrAddAdrListRow(ULONG, LPSPropValue, zel::mapi::AdrList&) { return E_NOTIMPL; }

HRESULT HrAddTraceEntry(const TraceFields&, zel::mapi::MapiBuffer<BYTE>&) { return E_NOTIMPL; }

HRESULT HrAddInternalTraceEntry(const TraceFields&, zel::mapi::MapiBuffer<BYTE>&) { return E_NOTIMPL; }

HRESULT HrOpenPropertyStream(LPMAPIPROP, ULONG, ULONG, zel::mapi::ComPtr<IStream>&) { return E_NOTIMPL; }

HRESULT HrOpenRtfCompressor(IStream*, zel::mapi::ComPtr<IStream>&) { return E_NOTIMPL; }

HRESULT HrOpenRtfDecompressor(IStream*, zel::mapi::ComPtr<IStream>&) { return E_NOTIMPL; }

HRESULT HrOpenTextToRtf(IStream*, ULONG, zel::mapi::ComPtr<IStream>&) { return E_NOTIMPL; }

HRESULT HrSyncAfterRtfChange(IMessage*) { return E_NOTIMPL; }

HRESULT HrDecodeTnef(IStream*, const char*, IMessage*, IAddrBook*, LPSPropTagArray, bool) {
  return E_NOTIMPL;
}

}  // namespace zel::in
