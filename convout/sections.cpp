// The trailing sections of a text message file: the RTF-Text section with
// the content message's RTF, and the TNEF section with the whole envelope.
#include <algorithm>
#include <vector>

#include "convout/format/header_line.h"
#include "convout/outbound_converter.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/tnef.h"
#include "platform/mapi/util.h"
#include "rtf/compressed_stream.h"

using namespace zel::msgfile;
using zel::mapi::ComPtr;
using zel::mapi::MapiBuffer;

namespace {

HRESULT ErrorLine(const char* name, IStream* stream) {
  HrWriteHeaderLine(name, "", stream);  // the section's own failure does not fail the file
  return E_FAIL;
}

// Properties of the envelope left out of its TNEF encoding: the sender's
// representation, and the transport and gateway ranges except the gateway
// properties the peer needs.
bool LeftOutOfTnef(ULONG tag) {
  switch (tag) {
    case PR_SENT_REPRESENTING_NAME:
    case PR_SENT_REPRESENTING_ADDRTYPE:
    case PR_SENT_REPRESENTING_EMAIL_ADDRESS:
    case PR_SENT_REPRESENTING_SEARCH_KEY:
    case PR_SENT_REPRESENTING_ENTRYID:
      return true;
    case PR_GATEWAY_TRACE_INFO:
    case PR_GATEWAY_SUBJECT_ID:
    case PR_GATEWAY_ORIGINATOR_NAME:
    case PR_GATEWAY_ORIGINATOR_ADDRESS:
    case PR_GATEWAY_ORIGINATOR_ADDRTYPE:
    case PR_GATEWAY_ORIGINATOR_ENTRYID:
    case PR_GATEWAY_REPORT_DESTINATION:
    case PR_GATEWAY_REPORT_DESTINATION_ENTRYID:
    case PR_MESSAGE_RECIPIENTS:
    case PR_MESSAGE_ATTACHMENTS:
      return false;
  }
  ULONG id = PROP_ID(tag);
  return (id >= 0x0E00 && id <= 0x0FFF) || (id >= 0x6000 && id <= 0x67FF) || (id >= 0x7C00 && id <= 0x7FFF);
}

}  // namespace

HRESULT COutboundConverter::HrWriteRtfTextSection() {
  if (FAILED(HrWriteHeaderLine(kRtfText, "", output_))) return E_FAIL;
  if (!contentMessage_ && FAILED(HrOpenContentMessage())) return ErrorLine("Error 1", output_);
  ComPtr<IUnknown> property;
  if (FAILED(contentMessage_->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, property.put())))
    return ErrorLine("Error 2", output_);
  ComPtr<IStream> compressed(static_cast<IStream*>(property.release()));
  ComPtr<IStream> rtf;
  if (FAILED(HrWrapRtfCompressedStream(compressed.get(), 0, rtf.put()))) return ErrorLine("Error 3", output_);
  ULARGE_INTEGER read{}, written{};
  if (FAILED(rtf->CopyTo(output_, zel::mapi::Size(~0ULL), &read, &written))) return ErrorLine("Error 4", output_);
  if (FAILED(zel::mapi::WriteAll(output_, kCrLf))) return ErrorLine("Error 5", output_);
  return S_OK;
}

HRESULT COutboundConverter::HrWriteTnef() {
  if (FAILED(HrWriteHeaderLine(kTnefName, "", output_))) return E_FAIL;
  ComPtr<ITnef> tnef;
  if (FAILED(OpenTnefStreamEx(nullptr, output_, const_cast<LPSTR>(kTnefName), TNEF_ENCODE, envelope_,
                              static_cast<WORD>(kTnefKey), addressBook_, tnef.put())))
    return E_FAIL;
  LPSPropTagArray list = nullptr;
  if (FAILED(envelope_->GetPropList(0, &list))) return E_FAIL;
  MapiBuffer<SPropTagArray> tags(list);
  // Reduce the list in place to the tags left out, keeping their order.
  ULONG kept = 0;
  for (ULONG i = 0; i < tags->cValues; ++i)
    if (LeftOutOfTnef(tags->aulPropTag[i])) tags->aulPropTag[kept++] = tags->aulPropTag[i];
  tags->cValues = kept;

  SizedSPropTagArray(1, recipients) = {1, {PR_MESSAGE_RECIPIENTS}};
  WORD key = 0;
  LPSTnefProblemArray problems = nullptr;
  if (FAILED(tnef->AddProps(TNEF_PROP_EXCLUDE | TNEF_PROP_CONTAINED, 0, nullptr, tags.get())) ||
      FAILED(tnef->AddProps(TNEF_PROP_INCLUDE | TNEF_PROP_CONTAINED, 0, nullptr, LPSPropTagArrayOf(recipients))))
    return E_FAIL;
  HRESULT hr = tnef->Finish(0, &key, &problems);
  MapiBuffer<STnefProblemArray> problemOwner(problems);
  return FAILED(hr) ? E_FAIL : S_OK;
}
