// The gateway service's MAPI side as the rest of the service sees it:
// start and stop (called by the service frame), and the accessors of the
// gateway service state (valid from a successful start to the stop; no
// reference is added, the objects stay valid until the MAPI stop).
#pragma once

#include "platform/mapi/session.h"
#include "platform/win32/sync.h"

// HrStartMapiSession, then HrGatewayInit; either failing sets exit code 1359
// and requests the stop, and its failure is returned.
HRESULT HrStartGateway(HINSTANCE instance, HINSTANCE previousInstance, HWND window, LPSTR commandLine);
// HrGatewayShutdown, then HrStopMapiSession (skipped when the shutdown fails).
// The MAPI side of both is in mapi_session.h.
HRESULT HrStopGateway();

LPMAPISESSION GetSession();
LPMDB GetStore();
LPMAPIFOLDER GetRootFolder();
LPMAPIFOLDER GetMtsInFolder();
LPMAPIFOLDER GetMtsOutFolder();
ULONG GetGalEntryIdSize();
LPENTRYID GetGalEntryId();
LPADRBOOK GetAddressBook();
LPABCONT GetGalContainer();
HANDLE GetNewMailEvent();

// The handler locks (the mail handler's table lock, the file handler's
// listing lock) and the handler thread handles, which the handlers record
// and the MAPI stop closes.
LPCRITICAL_SECTION GetMailTableLock();
LPCRITICAL_SECTION GetFileListingLock();
void SetMailHandlerThread(HANDLE thread);
HANDLE GetMailHandlerThread();
void SetFileHandlerThread(HANDLE thread);
HANDLE GetFileHandlerThread();
