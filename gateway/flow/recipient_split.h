// Taking the mapped combined address list apart again: 70 originator
// properties (14 groups of name, address type, address, search key and
// entry ID) and the recipient list, with the original recipients folded
// into positions 8 and 9 and position 10 dropped. Then the recipients are
// numbered and sorted into deliverable and refused rows, and the row
// numbers of envelope and content are brought into line before both are
// written back.
#pragma once

// Only platform types here: the processing units include this header next
// to their own, and the row helpers of address_list.h stay with the flow's
// mapping units.
#include "platform/mapi/addrbook.h"
#include "platform/mapi/types.h"

constexpr ULONG cOriginatorProps = 70;
extern const ULONG kOriginatorPropTags[cOriginatorProps];

HRESULT HrSplitMessageAddressees(LPMESSAGE message, ULONG cOriginators, ULONG cReplies, ULONG cRecipients,
                                 LPADRLIST list, ULONG* cProps, LPSPropValue* props, LPADRLIST* recipients);

// Both splits first number the rows: at position d, the table row and the
// mapped row get PR_GATEWAY_RECIPIENT_NUMBER = d + 1 unless they have one
// (for a content message the table rows' numbers are dropped first, so
// they run 1 to n) and PR_ROWID = d. Every mapped row must carry a
// PR_ADDRTYPE string at position 1 (else E_FAIL); the table rows and the
// mapped rows must be as many (else E_INVALIDARG). The lists hold copies
// of the mapped rows; the caller frees both lists, and on failure both
// outputs are cleared.

// Inbound: every row is deliverable, the refused list stays empty. The
// envelope's deliverable list is given for a content message only.
HRESULT HrSplitInboundRecips(LPADRBOOK addrBook, BOOL defaultResponsibility, BOOL reportFlag, LPCSTR addrType,
                             LPSRowSet tableRows, LPADRLIST mappedRows, LPADRLIST envelopeDeliverable,
                             LPMESSAGE message, LPADRLIST* deliverable, LPADRLIST* nonDeliverable);

// Outbound: with keepAll every row is deliverable; otherwise a row is when
// its address type is the gateway's or it is not responsible (its
// PR_RESPONSIBILITY, else the default). A refused envelope row becomes a
// non-delivery row (reason 1, diagnostic -1) in the refused list. For a
// content message (the envelope's table rows and both its lists given,
// as the envelope's split left them) a refused row whose number names an
// envelope deliverable row moves that envelope recipient, as a
// non-delivery row of its table row, to the envelope's refused list;
// otherwise it becomes a non-delivery row of the content's refused list.
HRESULT HrSplitOutboundRecips(LPADRBOOK addrBook, BOOL defaultResponsibility, BOOL keepAll, LPCSTR addrType,
                              LPSRowSet envelopeTableRows, LPSRowSet tableRows, LPADRLIST mappedRows,
                              LPADRLIST envelopeDeliverable, LPADRLIST envelopeNonDeliverable, LPMESSAGE message,
                              LPADRLIST* deliverable, LPADRLIST* nonDeliverable);

// Envelope row numbers become the positions (from 1) of the content rows
// that carry the same numbers, the content rows lose their numbers, and
// PR_ROWID leaves both lists. E_FAIL for a missing envelope list or, with
// both lists non-empty, a row without a number (nothing is changed then).
HRESULT HrRenumberRecipRows(LPADRLIST envelopeDeliverable, LPADRLIST contentDeliverable);
