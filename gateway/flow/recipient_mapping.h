// Mapping the rows of a combined address list between the two worlds:
// outbound into the gateway's address type (from a row's own address or
// its proxies), inbound against the global address list, and the
// postmaster standing for Exchange's "System Administrator" and back.
// Every operation changes the list in place, row by row; on a failure the
// rows before stay mapped and the caller frees the list.
#pragma once

#include "gateway/flow/address_list.h"

// PrepareRecips with the mapping columns, then per row: a row lacking an
// entry identifier becomes 11 not-found columns; gaps in positions 5 to 7
// are filled; the address is the row's own when of the gateway type, else
// the first proxy of that type, else the row's own; the row becomes a
// one-off when name, type and address are there. E_FAIL when PrepareRecips
// fails or a proxy has no type part.
HRESULT HrMapRecipsToGatewayType(LPADRBOOK addrBook, LPCSTR gatewayAddrType, LPADRLIST list);

// S_OK and the address part (chained to parent) when the proxy's type is
// the gateway type; 0x800B0001 for another type; E_FAIL without a type
// part. HrMatchProxyPrefix gives a new MAPI buffer instead.
HRESULT HrMatchProxyAddress(LPVOID parent, LPCSTR gatewayAddrType, LPCSTR proxy, LPSTR* address);
HRESULT HrMatchProxyPrefix(LPCSTR gatewayAddrType, LPCSTR proxy, LPSTR* address);

// Resolves every row by its search key text ("UNKNOWN:UNKNOWN" without
// one) in the global address list; position 10 becomes the resolution
// status (0x65FF0003: MAPI_E_AMBIGUOUS_RECIP or 0).
HRESULT HrResolveRecipsInGal(LPADRBOOK addrBook, LPABCONT gal, LPADRLIST list);

// Inbound: rows named by the postmaster's display name, "." or the
// postmaster's address become the SYSTEM one-off. Outbound: rows named
// "System Administrator" become the postmaster in the gateway type.
HRESULT HrMapPostmasterToSystem(LPADRBOOK addrBook, LPCSTR postmasterName, LPCSTR postmasterAddress, LPADRLIST list);
HRESULT HrMapSystemToPostmaster(LPADRBOOK addrBook, LPCSTR gatewayAddrType, LPCSTR postmasterName,
                                LPCSTR postmasterAddress, LPADRLIST list);

// The entry's address in the gateway type (new MAPI buffer) and its rich
// information flag; 0x800B0001 when it has none, E_FAIL on failure.
HRESULT HrGetRecipGatewayAddress(LPADRBOOK addrBook, ULONG cbEntryId, LPENTRYID entryId, LPCSTR gatewayAddrType,
                                 LPSTR* address, BOOL* richInfo);
