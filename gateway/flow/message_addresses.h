// MessageAddresses: the combined address list of one message and the lists
// it is split into, owned together, as the inbound and the outbound
// processing both hold them while a message is mapped and split.
#pragma once

#include <string_view>

#include "platform/mapi/util.h"

namespace zel::flow {

struct MessageAddresses {
  LPSRowSet tableRows = nullptr;
  LPSPropValue originator = nullptr;
  ULONG originatorCount = 0;
  LPADRLIST recipients = nullptr;
  LPADRLIST deliverable = nullptr;
  LPADRLIST nonDeliverable = nullptr;
  MessageAddresses() = default;
  MessageAddresses(const MessageAddresses&) = delete;
  MessageAddresses& operator=(const MessageAddresses&) = delete;
  ~MessageAddresses() {
    if (tableRows) FreeProws(tableRows);
    if (originator) MAPIFreeBuffer(originator);
    if (recipients) FreePadrlist(recipients);
    if (deliverable) FreePadrlist(deliverable);
    if (nonDeliverable) FreePadrlist(nonDeliverable);
  }
};

// The case-sensitive "contains" of the class dispatch.
inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace zel::flow
