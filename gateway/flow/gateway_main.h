// The frame of the gateway's own work in the service: the gateway's shared
// state (settings, local domain, event source, in-progress lists) with its
// accessors, the steps of the start (HrGatewayInit), the worker's body
// (GatewayMain) and the shutdown (HrGatewayShutdown, gateway_flow.h), and
// the archive of what is still in progress at shutdown: inbound files into
// ARCHIVE beside the outbound directory under new unique "BAK" names,
// MTS-OUT messages into the store folder ARCHIVE.
#pragma once

#include <string>
#include <string_view>

#include "gateway/flow/in_progress.h"
#include "platform/mapi/session.h"
#include "platform/mapi/store.h"
#include "platform/win32/types.h"

// Appends "\" unless the last character is one; walks characters so that a
// trail byte of a double-byte character is not taken for "\". The buffer
// needs room for two more bytes.
void AppendBackslash(LPSTR lpszPath);
// The archive directory beside an outbound directory: C:\GW\IN\ and
// C:\GW\IN give C:\GW\ARCHIVE\, D:IN\ gives D:\ARCHIVE\.
std::string ArchiveDirectoryFor(std::string_view outboundDirectory);

// Moves every file on list into archiveDirectory under a new unique name
// (creating the directory unless it exists); S_OK, or E_FAIL when anything
// failed (the rest is still moved; each failure is reported as an event).
HRESULT HrArchiveInboundTo(InProgressList* list, LPCSTR archiveDirectory);

// Moves every MTS-OUT message whose hex record key is on list into the
// subfolder ARCHIVE of root (created on first use); unlisted messages stay.
// S_OK, or E_FAIL when the folder or the table failed, or when a row could
// not be read (reported as an event; the other rows are still archived).
HRESULT HrArchiveOutboundFrom(LPMAPIFOLDER root, LPMAPIFOLDER mtsOut, InProgressList* list);
// The two archives with the gateway's state (only the shutdown calls them).
HRESULT HrArchiveInbound();
HRESULT HrArchiveOutbound();

// What the start and the worker need of the MAPI session: its identity and
// the opening of directory entries (HrOpenOwnDirObject, HrOpenSiteAddressing).
class GatewaySessionAccess {
 public:
  virtual ~GatewaySessionAccess() = default;
  virtual HRESULT QueryIdentity(ULONG* cbEntryId, LPENTRYID* lppEntryId) = 0;
  virtual HRESULT OpenEntry(ULONG cbEntryId, LPENTRYID lpEntryId, LPCIID iid, ULONG flags, ULONG* type,
                            LPUNKNOWN* object) = 0;
};

// The service's MAPI session as the start and the worker take it.
class MapiSessionAccess final : public GatewaySessionAccess {
 public:
  explicit MapiSessionAccess(LPMAPISESSION session);
  HRESULT QueryIdentity(ULONG* cbEntryId, LPENTRYID* lppEntryId) override;
  HRESULT OpenEntry(ULONG cbEntryId, LPENTRYID lpEntryId, LPCIID iid, ULONG flags, ULONG* type,
                    LPUNKNOWN* object) override;

 private:
  LPMAPISESSION session_;
};

// HrGatewayInit and GatewayMain over a given session and, for the worker,
// the handlers' callbacks (the entries pass the service's MAPI session and
// the message flow's ProcessInboundFiles and ProcessOutboundMessages).
HRESULT HrGatewayInitWith(GatewaySessionAccess* session);
void GatewayMainWith(GatewaySessionAccess* session, int (*inbound)(struct HandlerRecord*),
                     int (*outbound)(struct HandlerRecord*));
// GatewayMainWith before and after its wait for the stop: the counters
// started, the settings read and taken and the handlers started (a failure
// has set exit code 1359 and requested the stop); and the end, once every
// handler has ended, that ends the counters and frees the settings.
HRESULT HrStartGatewayWork(GatewaySessionAccess* session, int (*inbound)(struct HandlerRecord*),
                           int (*outbound)(struct HandlerRecord*));
void EndGatewayWork();

// The local X.400 domain from the "X400:" proxy of the site's
// Site-Addressing object (a new MAPI buffer); E_FAIL without one.
HRESULT HrReadLocalX400Domain(GatewaySessionAccess* session, LPSTR* domain);

// The gateway's shared state, set by the start and the worker and read by
// the pool threads without lock (it does not change while they run).
HANDLE GetGatewayEventSource();
LPCSTR GetInboundDirectory();          // setting 13, ends in "\"
LPCSTR GetOutboundDirectory();         // setting 14, ends in "\"
LPCSTR GetArchiveDirectory();          // beside the outbound directory, ends in "\"
ULONG GetInboundPacing();              // setting 6, milliseconds
ULONG GetOutboundPacing();             // setting 7, milliseconds
LPSTR GetGatewayAddressType();         // setting 10
LPCSTR GetPostmasterName();            // setting 11
LPCSTR GetPostmasterAddress();         // setting 12
LPCWSTR GetInboundConversionPoint();   // setting 15 as UTF-16
LPCWSTR GetOutboundConversionPoint();  // setting 16 as UTF-16
LPCSTR GetGatewaySiteDn();             // the site of the gateway's object: /o=ORG/ou=SITE
