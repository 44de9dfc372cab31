// Taking the mapped combined address list apart again: 70 originator
// properties (14 groups of name, address type, address, search key and
// entry ID) and the recipient list, with the original recipients folded
// into positions 8 and 9 and position 10 dropped.
#pragma once

#include "gateway/flow/address_list.h"

constexpr ULONG cOriginatorProps = 70;
extern const ULONG kOriginatorPropTags[cOriginatorProps];

HRESULT HrSplitMessageAddressees(LPMESSAGE message, ULONG cOriginators, ULONG cReplies, ULONG cRecipients,
                                 LPADRLIST list, ULONG* cProps, LPSPropValue* props, LPADRLIST* recipients);
