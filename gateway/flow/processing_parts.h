// What inbound and outbound processing and the gateway reports call of the
// rest of the gateway, as one table: the gateway's shared state, the
// in-progress lists, MTS identifiers and the domain check, and address
// mapping and splitting. The program runs with the real parts; a test of
// the processing puts in doubles of its own.
//
//   ProcessingPartsInUse  the table the processing calls
//   UseProcessingParts    puts a table in place (nullptr: the real parts
//                         again); only while no pool thread runs
#pragma once

#include "gateway/flow/address_list.h"
#include "gateway/flow/domains.h"
#include "gateway/flow/gateway_main.h"
#include "gateway/flow/in_progress.h"
#include "gateway/flow/mts_id.h"
#include "gateway/flow/recipient_mapping.h"
#include "gateway/flow/recipient_split.h"
#include "gateway/handlers.h"
#include "gateway/mapi_helpers.h"
#include "gateway/service_control.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/store.h"
#include "platform/win32/find.h"
#include "platform/win32/types.h"

struct ProcessingParts {
  // The gateway's shared state (gateway_main.h, in_progress.h, domains.h).
  InProgressList* (*GetInboundList)();
  InProgressList* (*GetOutboundList)();
  HANDLE (*GetGatewayEventSource)();
  LPCSTR (*GetInboundDirectory)();
  LPCSTR (*GetOutboundDirectory)();
  ULONG (*GetInboundPacing)();
  ULONG (*GetOutboundPacing)();
  LPSTR (*GetGatewayAddressType)();
  LPCSTR (*GetPostmasterName)();
  LPCSTR (*GetPostmasterAddress)();
  LPCWSTR (*GetInboundConversionPoint)();
  LPCWSTR (*GetOutboundConversionPoint)();
  LPCSTR (*GetGatewaySiteDn)();
  LPCSTR (*GetLocalX400Domain)();
  // MTS identifiers and the domain check (mts_id.h, domains.h).
  ULONG (*UlNextMtsIdCounter)();
  HRESULT (*HrBuildMtsId)(LPCSTR localDomain, LPCSTR serviceName, ULONG counter, LPSTR buffer);
  HRESULT (*HrCheckDomainProps)(LPMESSAGE message);
  // Addresses (address_list.h, recipient_mapping.h, recipient_split.h).
  HRESULT(*HrCreateOneOffRecip)
  (LPADRBOOK addrBook, LPVOID parent, BOOL richInfo, LPCSTR displayName, LPCSTR addressType, LPCSTR address,
   LPSTR* outName, LPSTR* outType, LPSTR* outAddress, LPSTR* searchKey, ULONG* cbEntryId, LPENTRYID* entryId);
  HRESULT(*HrGetMessageAddressees)
  (LPMESSAGE message, LPADRLIST* list, ULONG* cOriginators, ULONG* cReplies, ULONG* cRecipients, LPSRowSet* tableRows);
  HRESULT (*HrMapRecipsToGatewayType)(LPADRBOOK addrBook, LPCSTR gatewayAddrType, LPADRLIST list);
  HRESULT(*HrMapPostmasterToSystem)
  (LPADRBOOK addrBook, LPCSTR postmasterName, LPCSTR postmasterAddress, LPADRLIST list);
  HRESULT(*HrMapSystemToPostmaster)
  (LPADRBOOK addrBook, LPCSTR gatewayAddrType, LPCSTR postmasterName, LPCSTR postmasterAddress, LPADRLIST list);
  HRESULT (*HrResolveRecipsInGal)(LPADRBOOK addrBook, LPABCONT gal, LPADRLIST list);
  HRESULT(*HrGetRecipGatewayAddress)
  (LPADRBOOK addrBook, ULONG cbEntryId, LPENTRYID entryId, LPCSTR gatewayAddrType, LPSTR* address, BOOL* richInfo);
  HRESULT(*HrSplitMessageAddressees)
  (LPMESSAGE message, ULONG cOriginators, ULONG cReplies, ULONG cRecipients, LPADRLIST list, ULONG* cProps,
   LPSPropValue* props, LPADRLIST* recipients);
};

const ProcessingParts& ProcessingPartsInUse();
void UseProcessingParts(const ProcessingParts* parts);
