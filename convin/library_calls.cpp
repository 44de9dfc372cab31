#include "convin/library_calls.h"

#include "platform/mapi/tnef.h"
#include "rtf/address_list.h"
#include "rtf/body_sync.h"
#include "rtf/compressed_stream.h"
#include "rtf/prop_stream.h"
#include "rtf/text_to_rtf.h"
#include "rtf/trace_info.h"

namespace zel::in {

HRESULT HrAddAdrListRow(ULONG count, LPSPropValue props, zel::mapi::AdrList& list) {
  if (!list) {
    LPADRLIST created = nullptr;
    HRESULT hr = HrCreateAdrList(count, props, &created);
    if (SUCCEEDED(hr)) list.reset(created);
    return hr;
  }
  // The builder replaces the list block on success and leaves it alone on
  // failure; the owner follows it.
  LPADRLIST grown = list.release();
  HRESULT hr = HrAppendAdrList(count, props, &grown);
  list.reset(grown);
  return hr;
}

HRESULT HrAddTraceEntry(const TraceFields& f, zel::mapi::MapiBuffer<BYTE>& block) {
  LPBYTE p = block.release();
  HRESULT hr = p == nullptr ? HrCreateTraceInfo(f.action, f.arrival.dwLowDateTime, f.arrival.dwHighDateTime,
                                                f.deferred.dwLowDateTime, f.deferred.dwHighDateTime, f.admd, f.country,
                                                f.prmd, f.attemptedAdmd, f.attemptedCountry, f.attemptedPrmd, &p)
                            : HrAppendTraceInfo(f.action, f.arrival.dwLowDateTime, f.arrival.dwHighDateTime,
                                                f.deferred.dwLowDateTime, f.deferred.dwHighDateTime, f.admd, f.country,
                                                f.prmd, f.attemptedAdmd, f.attemptedCountry, f.attemptedPrmd, &p);
  block.reset(p);
  return hr;
}

HRESULT HrAddInternalTraceEntry(const TraceFields& f, zel::mapi::MapiBuffer<BYTE>& block) {
  LPBYTE p = block.release();
  HRESULT hr =
      p == nullptr
          ? HrCreateInternalTraceInfo(f.action, f.arrival.dwLowDateTime, f.arrival.dwHighDateTime,
                                      f.deferred.dwLowDateTime, f.deferred.dwHighDateTime, f.admd, f.country, f.prmd,
                                      f.mta, f.attemptedAdmd, f.attemptedCountry, f.attemptedPrmd, f.attemptedMta, &p)
          : HrAppendInternalTraceInfo(f.action, f.arrival.dwLowDateTime, f.arrival.dwHighDateTime,
                                      f.deferred.dwLowDateTime, f.deferred.dwHighDateTime, f.admd, f.country, f.prmd,
                                      f.mta, f.attemptedAdmd, f.attemptedCountry, f.attemptedPrmd, f.attemptedMta, &p);
  block.reset(p);
  return hr;
}

HRESULT HrOpenPropertyStream(LPMAPIPROP object, ULONG tag, ULONG flags, zel::mapi::ComPtr<IStream>& stream) {
  return HrOpenPropStream(object, tag, flags, stream.put());
}

// Write with creation, as the body writer has always asked for it.
constexpr ULONG kCompressCreate = 3;

HRESULT HrOpenRtfCompressor(IStream* target, zel::mapi::ComPtr<IStream>& stream) {
  return HrWrapRtfCompressedStream(target, kCompressCreate, stream.put());
}

HRESULT HrOpenRtfDecompressor(IStream* source, zel::mapi::ComPtr<IStream>& stream) {
  return HrWrapRtfCompressedStream(source, 0, stream.put());
}

HRESULT HrOpenTextToRtf(IStream* source, ULONG codePage, zel::mapi::ComPtr<IStream>& stream) {
  return HrOpenTextToRtfReader(source, stream.put(), codePage, 0, nullptr);
}

// The RTF changed (flag 1); whether anything was rewritten is not needed.
constexpr ULONG kRtfChanged = 1;

HRESULT HrSyncAfterRtfChange(IMessage* message) {
  BOOL updated = FALSE;
  return HrSyncBodyAndRtf(message, kRtfChanged, &updated);
}

constexpr WORD kTnefKey = 377;
constexpr ULONG kTaggedBodyFlags = MAPI_MODIFY | MAPI_CREATE;  // 3

HRESULT HrDecodeTnef(IStream* file, const char* streamName, IMessage* message, IAddrBook* addressBook,
                     LPSPropTagArray include, bool openTaggedBody) {
  zel::mapi::ComPtr<ITnef> tnef;
  HRESULT hr = OpenTnefStreamEx(nullptr, file, const_cast<LPSTR>(streamName), TNEF_DECODE, message, kTnefKey,
                                addressBook, tnef.put());
  if (FAILED(hr)) return hr;
  LPSTnefProblemArray problems = nullptr;
  // Everything but the recipient table: the file's own TO, CC and BCC
  // lines are the content's recipients. The table a peer encodes is the
  // envelope's, whose rows would show every recipient of this file,
  // blind-copy ones too, as TO recipients beside the file's.
  SizedSPropTagArray(1, recipients) = {1, {PR_MESSAGE_RECIPIENTS}};
  hr = include != nullptr ? tnef->ExtractProps(TNEF_PROP_INCLUDE, include, &problems)
                          : tnef->ExtractProps(TNEF_PROP_EXCLUDE, LPSPropTagArrayOf(recipients), &problems);
  zel::mapi::MapiBuffer<STnefProblemArray> owned(problems);
  if (FAILED(hr)) return hr;
  if (openTaggedBody) {
    zel::mapi::ComPtr<IStream> body;
    if (FAILED(hr = tnef->OpenTaggedBody(message, kTaggedBodyFlags, body.put()))) return hr;
  }
  return S_OK;
}

}  // namespace zel::in
