// The MAPI session: MAPILogonEx and IMAPISession.
//
// A logon needs MAPIInitialize and an existing profile (profile.h); the
// session reads the profile's store providers once, at logon, so the
// profile may be deleted while the session lives on. GetMsgStoresTable has
// one row per store provider with PR_ENTRYID, PR_DEFAULT_STORE,
// PR_DISPLAY_NAME_A, PR_PROVIDER_DISPLAY (the section name) and
// PR_RESOURCE_FLAGS; OpenMsgStore opens the machine's store (store.h) for a
// private store's identifier and refuses the public folders' store
// (MAPI_E_NO_SUPPORT). OpenAddressBook gives the address book of addrbook.h
// extended with the directory's root container and the global address list
// (session_addrbook.cpp). OpenEntry goes to the store, the directory provider
// (platform/dapi/provider.h) or the address book by the identifier's
// provider. QueryIdentity answers the directory entry identifier of the
// object that the profile's service section names as its user
// (PR_PROFILE_USER, profile.h), MAPI_E_NOT_FOUND when none does. After
// Logoff every call but Release fails with MAPI_E_END_OF_SESSION.
#pragma once

#include "platform/mapi/addrbook.h"
#include "platform/mapi/store.h"

constexpr ULONG MAPI_LOGON_UI = 0x00000001;
constexpr ULONG MAPI_NEW_SESSION = 0x00000002;
constexpr ULONG MAPI_EXTENDED = 0x00000020;
constexpr ULONG MAPI_FORCE_DOWNLOAD = 0x00001000;
constexpr ULONG MAPI_NO_MAIL = 0x00008000;
constexpr ULONG MAPI_ALLOW_OTHERS = 0x00000008;
constexpr ULONG MAPI_EXPLICIT_PROFILE = 0x00000010;
constexpr ULONG MAPI_USE_DEFAULT = 0x00000040;
constexpr ULONG MAPI_SERVICE_UI_ALWAYS = 0x00002000;
constexpr ULONG MAPI_PASSWORD_UI = 0x00020000;
constexpr ULONG MAPI_TIMEOUT_SHORT = 0x00100000;
constexpr ULONG AB_NO_DIALOG = 0x00000001;
constexpr ULONG PR_PROVIDER_DISPLAY = 0x3006001E;

struct MAPIUID;
class IMAPISession : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) = 0;
  virtual HRESULT GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT OpenMsgStore(ULONG_PTR uiParam, ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags,
                               LPMDB* store) = 0;
  virtual HRESULT OpenAddressBook(ULONG_PTR uiParam, LPCIID iid, ULONG flags, LPADRBOOK* addrBook) = 0;
  virtual HRESULT OpenProfileSection(LPMAPIUID uid, LPCIID iid, ULONG flags, LPUNKNOWN* section) = 0;
  virtual HRESULT GetStatusTable(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT OpenEntry(ULONG entryIdSize, LPENTRYID entryId, LPCIID iid, ULONG flags, ULONG* objectType,
                            LPUNKNOWN* object) = 0;
  virtual HRESULT CompareEntryIDs(ULONG size1, LPENTRYID entryId1, ULONG size2, LPENTRYID entryId2, ULONG flags,
                                  ULONG* result) = 0;
  virtual HRESULT Advise(ULONG entryIdSize, LPENTRYID entryId, ULONG eventMask, LPMAPIADVISESINK sink,
                         ULONG* connection) = 0;
  virtual HRESULT Unadvise(ULONG connection) = 0;
  virtual HRESULT MessageOptions(ULONG_PTR uiParam, ULONG flags, LPSTR addressType, LPMESSAGE message) = 0;
  virtual HRESULT QueryDefaultMessageOpt(LPSTR addressType, ULONG flags, ULONG* count, LPSPropValue* options) = 0;
  virtual HRESULT EnumAdrTypes(ULONG flags, ULONG* count, LPSTR** types) = 0;
  virtual HRESULT QueryIdentity(ULONG* entryIdSize, LPENTRYID* entryId) = 0;
  virtual HRESULT Logoff(ULONG_PTR uiParam, ULONG flags, ULONG reserved) = 0;
  virtual HRESULT SetDefaultStore(ULONG flags, ULONG entryIdSize, LPENTRYID entryId) = 0;
  virtual HRESULT AdminServices(ULONG flags, LPUNKNOWN* serviceAdmin) = 0;
  virtual HRESULT ShowForm(ULONG_PTR uiParam, LPMDB store, LPMAPIFOLDER parent, LPCIID iid, ULONG messageToken,
                           LPMESSAGE sent, ULONG flags, ULONG status, ULONG messageFlags, ULONG access,
                           LPSTR messageClass) = 0;
  virtual HRESULT PrepareForm(LPCIID iid, LPMESSAGE message, ULONG* messageToken) = 0;
};
using LPMAPISESSION = IMAPISession*;

HRESULT MAPILogonEx(ULONG_PTR uiParam, LPSTR profileName, LPSTR password, ULONG flags, LPMAPISESSION* session);

namespace zel::mapi {
// The session's address book: addrbook.h's, with the directory's root
// container and the global address list (session_addrbook.cpp).
HRESULT CreateSessionAddressBook(IAddrBook** addrBook);
}  // namespace zel::mapi
