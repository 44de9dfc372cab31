// The MAPI start and stop of the gateway service and the state they keep.
//
//   HrStartMapiSession      Exchange services check, MAPI initialisation,
//                           temporary profile, logon, store, MTS-IN, MTS-OUT,
//                           address book, global address list, new-mail advise
//   HrStopMapiSession       the reverse: advise, event, containers, folders,
//                           store, logoff, MAPI
//   HrFindDefaultStore      the entry identifier of the session's default store
//   HrFindGalEntryId        the global address list's entry identifier
//   OnNewMail               the advise sink's callback: sets the new-mail event
//
// The accessors of the state are in gateway_mapi.h; the check of the home
// server's services, which the start makes first, in service_state.h.
#pragma once

#include <string>

#include "platform/win32/service.h"

#include "gateway/gateway_mapi.h"
#include "gateway/service_state.h"

HRESULT HrStartMapiSession();
HRESULT HrStopMapiSession();

// The start with the service name and mode given (HrStartMapiSession asks
// the service frame for them).
HRESULT HrStartMapiSessionFor(LPCSTR serviceName, BOOL serviceMode);

HRESULT HrFindDefaultStore(LPMAPISESSION session, ULONG* entryIdSize, LPENTRYID* entryId);
HRESULT HrFindGalEntryId(LPADRBOOK addrBook, ULONG* entryIdSize, LPENTRYID* entryId);
ULONG OnNewMail(LPVOID context, ULONG count, LPNOTIFICATION notifications);
