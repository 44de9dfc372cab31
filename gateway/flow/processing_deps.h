// What inbound and outbound processing and the gateway reports take from
// the rest of the gateway: the handler batch, the gateway service state,
// the in-progress lists, MTS identifiers and domain checks, address
// mapping and splitting, and the small MAPI helpers. Declared here until
// the headers that own them land; each is then included in its place and
// its declaration removed from this file.
#pragma once

#include "gateway/flow/recipient_split.h"
#include "gateway/service_control.h"
#include "platform/mapi/addrbook.h"
#include "platform/mapi/store.h"
#include "platform/win32/types.h"

// --- Handler batch (the callbacks' argument) ---
struct HandlerRecord;

// One found file as the platform's directory search reports it.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[260];
  CHAR cAlternateFileName[14];
};

LPSRowSet GetHandlerRows(HandlerRecord* record);
WIN32_FIND_DATAA* GetHandlerFiles(HandlerRecord* record);
ULONG GetHandlerFileCount(HandlerRecord* record);

// --- Gateway service state (set up by the gateway's init and main) ---
struct InProgressList;
struct ListItem;

InProgressList* GetInboundList();
InProgressList* GetOutboundList();
HANDLE GetGatewayEventSource();
LPCSTR GetInboundDirectory();   // setting 13, ends in "\"
LPCSTR GetOutboundDirectory();  // setting 14, ends in "\"
ULONG GetInboundPacing();       // setting 6, milliseconds
ULONG GetOutboundPacing();      // setting 7, milliseconds
LPSTR GetGatewayAddressType();  // setting 10
LPCWSTR GetInboundConversionPoint();   // setting 15 as UTF-16
LPCWSTR GetOutboundConversionPoint();  // setting 16 as UTF-16
LPCSTR GetLocalX400Domain();
// The MTS-ID counter incremented by one under its lock; the new value.
ULONG NextMtsIdCounter();

// --- In-progress lists ---
HRESULT HrAddListItem(InProgressList* list, LPCSTR key, ListItem** item);
HRESULT HrRemoveListItem(InProgressList* list, ListItem* item);

// --- MTS identifier and domain checks ---
HRESULT HrBuildMtsId(LPCSTR localDomain, LPCSTR serviceName, ULONG counter, LPSTR buffer);  // 80 bytes
HRESULT HrCheckDomainProps(LPMESSAGE message);

// --- Address lists and recipient mapping ---
HRESULT HrCreateOneOffRecip(LPADRBOOK addrBook, LPVOID parent, BOOL richInfo, LPCSTR displayName, LPCSTR addrType,
                            LPCSTR address, LPSTR* outDisplayName, LPSTR* outAddrType, LPSTR* outAddress,
                            LPSTR* outSearchKey, ULONG* outEntryIdSize, LPENTRYID* outEntryId);
HRESULT HrGetMessageAddressees(LPMESSAGE message, ULONG* originatorCount, ULONG* replyCount, ULONG* recipientCount,
                               LPSRowSet* tableRows, LPADRLIST* addressList);
HRESULT HrMapRecipsToGatewayType(LPADRBOOK addrBook, LPCSTR addrType, LPADRLIST list);
HRESULT HrMapPostmasterToSystem(LPADRBOOK addrBook, LPADRLIST list);
HRESULT HrMapSystemToPostmaster(LPADRBOOK addrBook, LPCSTR addrType, LPADRLIST list);
HRESULT HrResolveRecipsInGal(LPADRBOOK addrBook, LPABCONT gal, LPADRLIST list);
HRESULT HrGetRecipGatewayAddress(LPADRBOOK addrBook, ULONG entryIdSize, LPENTRYID entryId, LPCSTR addrType,
                                 LPSTR* address, BOOL* richInfo);

// --- MAPI helpers of the service runtime ---
HRESULT HrGetStringProp(LPMAPIPROP object, ULONG tag, ULONG* size, LPVOID* copy);
HRESULT HrSetBoolProp(LPMAPIPROP object, ULONG tag, USHORT value);
HRESULT HrDeleteMessage(LPMAPIFOLDER folder, ULONG entryIdSize, LPENTRYID entryId);
