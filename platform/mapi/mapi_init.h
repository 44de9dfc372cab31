// MAPIInitialize and MAPIUninitialize: the subsystem's use count.
//
// Every MAPIInitialize that succeeds must be matched by one
// MAPIUninitialize. MAPIAdminProfiles and MAPILogonEx fail with
// MAPI_E_NOT_INITIALIZED while the count is 0. MAPI_NT_SERVICE is accepted
// (the stand-in makes no difference between a service and a program).
#pragma once

#include "platform/mapi/types.h"

struct MAPIINIT_0 {
  ULONG ulVersion;
  ULONG ulFlags;
};
constexpr ULONG MAPI_INIT_VERSION = 0;
constexpr ULONG MAPI_MULTITHREAD_NOTIFICATIONS = 0x00000001;
constexpr ULONG MAPI_NT_SERVICE = 0x00010000;
constexpr ULONG MAPI_NO_COINIT = 0x00000008;

// init: null or a MAPIINIT_0 of version 0.
HRESULT MAPIInitialize(LPVOID init);
void MAPIUninitialize();

namespace zel::mapi {
// Whether MAPIInitialize is in force (for the session and profile calls).
bool MapiInitialized();
}  // namespace zel::mapi
