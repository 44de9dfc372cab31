// TNEF sections: the whole-message TNEF of an IPM file, found among the
// lines after its attachments, and the RTF of a notice's TNEF section.
//
// What the switch's TNEF carries is taken as content, never as envelope
// data: the originator, reply and report identifiers and the gateway's own
// properties come from the file's lines, so whatever a TNEF stream holds of
// them is taken off again. A decoded RTF only replaces the body once it has
// been read to its end with a matching CRC.
#include <strings.h>

#include <vector>

#include "convin/inbound_converter.h"
#include "convin/library_calls.h"
#include "convin/line_reader.h"

using namespace zel::msgfile;
using zel::in::FileLine;
using zel::mapi::ComPtr;

namespace {

// Properties a TNEF stream from the switch may not set on the content.
constexpr ULONG kGatewayRangeFirst = 0x6600;
constexpr ULONG kGatewayRangeLast = 0x67FF;
constexpr ULONG kIdentifierIds[] = {
    PROP_ID(PR_SENDER_ENTRYID),
    PROP_ID(PR_SENDER_NAME),
    PROP_ID(PR_SENDER_SEARCH_KEY),
    PROP_ID(PR_SENDER_ADDRTYPE),
    PROP_ID(PR_SENDER_EMAIL_ADDRESS),
    PROP_ID(PR_SENT_REPRESENTING_ENTRYID),
    PROP_ID(PR_SENT_REPRESENTING_NAME),
    PROP_ID(PR_SENT_REPRESENTING_SEARCH_KEY),
    PROP_ID(PR_SENT_REPRESENTING_ADDRTYPE),
    PROP_ID(PR_SENT_REPRESENTING_EMAIL_ADDRESS),
    PROP_ID(PR_REPLY_RECIPIENT_ENTRIES),
    PROP_ID(PR_REPLY_RECIPIENT_NAMES),
    PROP_ID(PR_REPORT_ENTRYID),
    PROP_ID(PR_REPORT_NAME),
    PROP_ID(PR_REPORT_SEARCH_KEY),
    PROP_ID(PR_READ_RECEIPT_ENTRYID),
    PROP_ID(PR_READ_RECEIPT_SEARCH_KEY),
};

bool Forbidden(ULONG tag) {
  ULONG id = PROP_ID(tag);
  if (id >= kGatewayRangeFirst && id <= kGatewayRangeLast) return true;
  for (ULONG forbidden : kIdentifierIds)
    if (id == forbidden) return true;
  return false;
}

// Takes off the content message whatever TNEF set that it may not set.
HRESULT RemoveForbidden(IMessage* content) {
  LPSPropTagArray raw = nullptr;
  if (FAILED(content->GetPropList(0, &raw))) return E_FAIL;
  zel::mapi::MapiBuffer<SPropTagArray> list(raw);
  if (!list) return S_OK;
  ULONG kept = 0;
  for (ULONG i = 0; i < list->cValues; ++i)
    if (Forbidden(list->aulPropTag[i])) list->aulPropTag[kept++] = list->aulPropTag[i];
  if (kept == 0) return S_OK;
  list->cValues = kept;
  LPSPropProblemArray problems = nullptr;
  HRESULT hr = content->DeleteProps(list.get(), &problems);
  zel::mapi::MapiBuffer<SPropProblemArray> owned(problems);
  return (FAILED(hr) || (problems != nullptr && problems->cProblem != 0)) ? E_FAIL : S_OK;
}

// Reads the content's compressed RTF to its end. S_OK: complete with a
// matching CRC; MAPI_E_NOT_FOUND: there is none; else the reader's error.
HRESULT CheckRtf(IMessage* content) {
  ComPtr<IStream> stored;
  if (FAILED(content->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(stored.put()))))
    return MAPI_E_NOT_FOUND;
  ComPtr<IStream> rtf;
  HRESULT hr = zel::in::HrOpenRtfDecompressor(stored.get(), rtf);
  if (FAILED(hr)) return hr;
  std::vector<char> chunk(8192);
  for (;;) {
    ULONG got = 0;
    if (FAILED(hr = rtf->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &got))) return hr;
    if (got == 0) return S_OK;
  }
}

bool IsTnefLine(const FileLine& line) {
  return strcasecmp(line.name.get(), kTnefName) == 0 || strcasecmp(line.name.get(), kWinmailName) == 0;
}

}  // namespace

HRESULT CInboundConverter::HrExtractTnef() {
  ULONGLONG start = 0;
  if (FAILED(zel::in::HrTell(input_, &start))) return E_FAIL;

  const char* streamName = nullptr;
  for (unsigned examined = 0; examined < kTnefSearchLines && streamName == nullptr; ++examined) {
    FileLine line;
    HRESULT hr = zel::in::HrReadLine(input_, line);
    if (hr == E_FAIL) continue;  // a line without a colon (RTF text, for one) is passed over
    if (FAILED(hr)) break;       // the end of the data, or no memory: no TNEF taken
    if (IsTnefLine(line)) streamName = strcasecmp(line.name.get(), kTnefName) == 0 ? kTnefName : kWinmailName;
  }

  HRESULT hr = ZEL_E_NOT_FOUND;
  if (streamName != nullptr) {
    hr = zel::in::HrDecodeTnef(input_, streamName, contentMessage_.get(), addressBook_, nullptr, true);
    // Whatever the decoding got as far as writing is checked, also when it
    // failed part-way.
    HRESULT swept = RemoveForbidden(contentMessage_.get());
    if (SUCCEEDED(hr)) hr = swept;
    if (SUCCEEDED(hr)) {
      HRESULT rtf = CheckRtf(contentMessage_.get());
      if (SUCCEEDED(rtf)) {
        hr = zel::in::HrSyncAfterRtfChange(contentMessage_.get());
      } else if (rtf != MAPI_E_NOT_FOUND) {
        // A corrupt RTF would turn the good body into garbage: it goes, the
        // body from the file stays.
        SizedSPropTagArray(1, rtfTag) = {1, {PR_RTF_COMPRESSED}};
        (void)contentMessage_->DeleteProps(LPSPropTagArrayOf(rtfTag), nullptr);
        hr = rtf;
      }
    }
  }
  if (FAILED(input_->Seek(zel::mapi::Offset(static_cast<LONGLONG>(start)), STREAM_SEEK_SET, nullptr))) return E_FAIL;
  return hr;
}

HRESULT CInboundConverter::HrExtractTnefRtf() {
  FileLine line;
  if (FAILED(zel::in::HrReadNamedLine(input_, kTnefName, line))) return E_FAIL;
  SizedSPropTagArray(1, rtfOnly) = {1, {PR_RTF_COMPRESSED}};
  if (FAILED(zel::in::HrDecodeTnef(input_, kTnefName, contentMessage_.get(), addressBook_, LPSPropTagArrayOf(rtfOnly),
                                   false)))
    return E_FAIL;
  return S_OK;
}
