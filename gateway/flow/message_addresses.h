// MessageAddresses: the combined address list of one message and the lists
// it is split into, owned together, as the inbound and the outbound
// processing both hold them while a message is mapped and split; and
// HrMapMessageAddresses, the mapping both run over it.
#pragma once

#include <functional>
#include <string_view>

#include "platform/mapi/addrbook.h"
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

// Reads the message's combined address list into out, maps it to the
// gateway's address type, then the way of the flow (mapDirection: the
// postmaster and the global address list inbound, the postmaster outbound),
// and splits it into originator values and recipients.
HRESULT HrMapMessageAddresses(LPADRBOOK addrBook, LPMESSAGE message,
                              const std::function<HRESULT(LPADRLIST)>& mapDirection, MessageAddresses& out);

// The case-sensitive "contains" of the inbound class dispatch.
inline bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The "contains" of the outbound class dispatch, without regard to case as
// MAPI compares classes: the gateway's own report about a refused file of
// class Ipm.Note is REPORT.Ipm.Note.NDR, and it must reach the switch.
inline bool ContainsNoCase(std::string_view text, std::string_view part) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < part.size() && upper(text[at + i]) == upper(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

}  // namespace zel::flow
