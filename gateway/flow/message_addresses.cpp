// The mapping of a message's addresses that both ways of the flow run
// (message_addresses.h).
#include "gateway/flow/message_addresses.h"

#include "gateway/flow/processing_parts.h"

namespace zel::flow {

HRESULT HrMapMessageAddresses(LPADRBOOK addrBook, LPMESSAGE message,
                              const std::function<HRESULT(LPADRLIST)>& mapDirection, MessageAddresses& out) {
  const ProcessingParts& parts = ProcessingPartsInUse();
  ULONG originators = 0, replies = 0, recipients = 0;
  LPADRLIST combined = nullptr;
  // The three counts go on to the split together with the mapped list. The table rows land in out
  // at once, so its destructor frees them even when a later step fails.
  HRESULT hr = parts.HrGetMessageAddressees(message, &combined, &originators, &replies, &recipients, &out.tableRows);
  if (FAILED(hr)) return hr;
  hr = parts.HrMapRecipsToGatewayType(addrBook, parts.GetGatewayAddressType(), combined);
  if (SUCCEEDED(hr)) hr = mapDirection(combined);
  if (SUCCEEDED(hr))
    hr = parts.HrSplitMessageAddressees(message, originators, replies, recipients, combined, &out.originatorCount,
                                        &out.originator, &out.recipients);
  // Reached on success and on failure of the mapping steps; the combined list does not outlive
  // this call.
  FreePadrlist(combined);
  return hr;
}

}  // namespace zel::flow
