// Profile administration: MAPIAdminProfiles, IProfAdmin, IMsgServiceAdmin.
//
// Profiles live in the registry (HKEY_CURRENT_USER, key kProfilesKey), one
// subkey per profile, so every process of the machine sees them. A message
// service added with CreateMsgService copies its provider sections from
// MAPISVC.INF: the service must be listed in [Services] at that moment; its
// section's "Providers" names the provider sections, each copied key by key
// (the keys are property tags in lower-case hex, the values as written);
// the sections its "Sections" names are copied the same way.
// The session (session.h) reads the store providers back: a provider whose
// resource type (3e030003) is MAPI_STORE_PROVIDER ("MAPI_STORE_PROVIDER" or
// "21000000") is a message store, the default one when its resource flags
// (30090003) hold STATUS_DEFAULT_STORE.
//
// MAPISVC.INF is the file of that name in the system directory,
// $ZEL_MACHINE/windows/system32 (GetSystemDirectoryA).
//
// Profile names compare without regard to case. CreateProfile of a name
// that exists fails with MAPI_E_NO_ACCESS; DeleteProfile of one that does
// not with MAPI_E_NOT_FOUND. Passwords are not kept. Not supported:
// passwords, copy, rename, default profile, profile sections, transport
// order, provider administration.
#pragma once

#include <string>
#include <vector>

#include "platform/mapi/prop.h"

constexpr ULONG MAPI_DEFAULT_SERVICES = 0x00000001;
constexpr ULONG SERVICE_UI_ALWAYS = 0x00000002;
constexpr ULONG SERVICE_UI_ALLOWED = 0x00000010;
constexpr ULONG MAPI_STORE_PROVIDER = 33;
constexpr ULONG STATUS_DEFAULT_STORE = 0x00000002;
constexpr ULONG PR_RESOURCE_FLAGS = 0x30090003;
constexpr ULONG PR_RESOURCE_TYPE = 0x3E030003;
constexpr ULONG PR_SERVICE_UID = 0x300C0102;
constexpr ULONG PR_SERVICE_NAME = 0x3D09001E;
constexpr ULONG PR_DEFAULT_PROFILE = 0x3D04000B;

class IMsgServiceAdmin : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) = 0;
  virtual HRESULT GetMsgServiceTable(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT CreateMsgService(LPSTR service, LPSTR displayName, ULONG_PTR uiParam, ULONG flags) = 0;
  virtual HRESULT DeleteMsgService(LPMAPIUID uid) = 0;
  virtual HRESULT CopyMsgService(LPMAPIUID uid, LPSTR displayName, LPCIID iidFrom, LPCIID iidTo, ULONG_PTR uiParam,
                                 ULONG flags) = 0;
  virtual HRESULT RenameMsgService(LPMAPIUID uid, ULONG flags, LPSTR displayName) = 0;
  virtual HRESULT ConfigureMsgService(LPMAPIUID uid, ULONG_PTR uiParam, ULONG flags, ULONG count,
                                      LPSPropValue props) = 0;
  virtual HRESULT OpenProfileSection(LPMAPIUID uid, LPCIID iid, ULONG flags, LPUNKNOWN* section) = 0;
  virtual HRESULT MsgServiceTransportOrder(ULONG count, LPMAPIUID uids, ULONG flags) = 0;
  virtual HRESULT AdminProviders(LPMAPIUID uid, ULONG flags, LPUNKNOWN* providerAdmin) = 0;
  virtual HRESULT SetPrimaryIdentity(LPMAPIUID uid, ULONG flags) = 0;
  virtual HRESULT GetProviderTable(ULONG flags, LPMAPITABLE* table) = 0;
};
using LPSERVICEADMIN = IMsgServiceAdmin*;

class IProfAdmin : public IUnknown {
 public:
  virtual HRESULT GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* error) = 0;
  virtual HRESULT GetProfileTable(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT CreateProfile(LPSTR profileName, LPSTR password, ULONG_PTR uiParam, ULONG flags) = 0;
  virtual HRESULT DeleteProfile(LPSTR profileName, ULONG flags) = 0;
  virtual HRESULT ChangeProfilePassword(LPSTR profileName, LPSTR oldPassword, LPSTR newPassword, ULONG flags) = 0;
  virtual HRESULT CopyProfile(LPSTR oldName, LPSTR oldPassword, LPSTR newName, ULONG_PTR uiParam, ULONG flags) = 0;
  virtual HRESULT RenameProfile(LPSTR oldName, LPSTR oldPassword, LPSTR newName, ULONG_PTR uiParam, ULONG flags) = 0;
  virtual HRESULT SetDefaultProfile(LPSTR profileName, ULONG flags) = 0;
  virtual HRESULT AdminServices(LPSTR profileName, LPSTR password, ULONG_PTR uiParam, ULONG flags,
                                LPSERVICEADMIN* serviceAdmin) = 0;
};
using LPPROFADMIN = IProfAdmin*;

HRESULT MAPIAdminProfiles(ULONG flags, LPPROFADMIN* profAdmin);

// The system directory ($ZEL_MACHINE/windows/system32), where MAPISVC.INF lives.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

namespace zel::mapi {

inline constexpr const char* kProfilesKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";

struct StoreProvider {
  std::string section;      // the provider section's name
  std::string displayName;  // its 3001001e
  bool isDefault = false;
  bool isPublic = false;  // the public folders' store (34140102 names it)
};

// Whether the profile exists; its store providers in the order added.
bool ProfileExists(const std::string& profile);
HRESULT ProfileStores(const std::string& profile, std::vector<StoreProvider>* stores);

// The key of a service section's user (PR_PROFILE_USER, 6603001e): the
// distinguished name of the directory object the session logs on as.
inline constexpr const char* kProfileUserKey = "6603001e";
// The first such user among the profile's message service sections
// (MAPI_E_NOT_FOUND when no section names one).
HRESULT ProfileIdentity(const std::string& profile, std::string* dn);

}  // namespace zel::mapi
