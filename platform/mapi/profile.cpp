// Profile administration (profile.h).
#include "platform/mapi/profile.h"

#include <cstring>
#include <filesystem>

#include "platform/mapi/mapi_init.h"
#include "platform/mapi/table.h"
#include "platform/mapi/tags.h"
#include "platform/win32/files.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"

namespace zel::mapi {
namespace {

// Administers MAPI profiles kept as registry keys and reads them back for logon. MAPIAdminProfiles
// hands out a ProfAdmin, which creates, lists and deletes profile keys and gives a ServiceAdmin
// for one of them. CreateMsgService then copies sections of MAPISVC.INF into numbered subkeys of a
// service key. ProfileStores and ProfileIdentity later walk those same subkeys through
// VisitSections and pick out values by property tag. The admin objects keep no registry state of
// their own: each call opens the keys afresh, so the registry is the only thing shared between
// them.
constexpr const char* kPublicStoreGuid = "78b2fa70aff711cd9bc800aa002fc45a";

// Owner of a registry key handle.
struct Key {
  // Opening calls write into this directly through &key.h, so one Key serves one open at a time.
  // Null means nothing to close. A copied Key would close the same handle twice.
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// Folds ASCII a to z only, so the result does not depend on the locale and other bytes stay as
// they are.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Joins the name in unchecked. A backslash inside it would address a nested key, which is why
// CreateProfile refuses one.
std::string ProfileKey(const std::string& profile) { return std::string(kProfilesKey) + "\\" + profile; }

// Collects every name before returning, so a caller such as DeleteTree may delete subkeys while it
// loops; deleting during the enumeration itself would shift the indexes. Running out of subkeys
// and any other error both just end the list.
std::vector<std::string> Subkeys(HKEY key) {
  std::vector<std::string> out;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Reset on every round, because the call replaces the buffer size with the length of the name
    // it returned.
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, size);
  }
  return out;
}

// Gives an empty string for a value that is absent, is not REG_SZ or does not fit in 1024 bytes,
// so callers cannot tell these cases from an empty value.
std::string StringValue(HKEY key, const char* name) {
  char data[1024];
  DWORD size = sizeof data, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) != ERROR_SUCCESS ||
      type != REG_SZ || size == 0)
    return {};
  // The stored size normally counts the terminating NUL. strnlen drops it, and stays inside the
  // data if the value was stored without one.
  return std::string(data, strnlen(data, size));
}

LONG SetString(HKEY key, const char* name, const std::string& value) {
  // The size includes the terminating NUL, as REG_SZ data requires.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

// Deletes a key with everything below it.
LONG DeleteTree(HKEY parent, const std::string& name) {
  Key key;
  LONG rc = RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ | KEY_WRITE, &key.h);
  if (rc != ERROR_SUCCESS) return rc;
  // Children go first, since RegDeleteKeyA refuses a key that still has subkeys. The first failure
  // ends the walk and leaves this key standing.
  for (const std::string& child : Subkeys(key.h))
    if ((rc = DeleteTree(key.h, child)) != ERROR_SUCCESS) return rc;
  // The handle is closed before its key is deleted, then set to null so that the destructor does
  // not close it again.
  RegCloseKey(key.h);
  key.h = nullptr;
  return RegDeleteKeyA(parent, name.c_str());
}

// The profile's real spelling, when it exists.
bool FindProfile(const std::string& profile, std::string* spelled) {
  Key all;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kProfilesKey, 0, KEY_READ, &all.h) != ERROR_SUCCESS) return false;
  for (const std::string& name : Subkeys(all.h))
    if (Upper(name) == Upper(profile)) {
      // Callers that go on to open or delete the key use this stored spelling rather than the one
      // they were given.
      if (spelled) *spelled = name;
      return true;
    }
  return false;
}

std::string MapiSvcInf() {
  char dir[260];
  UINT n = GetSystemDirectoryA(dir, sizeof dir);
  return std::string(dir, n) + "\\MAPISVC.INF";
}

// A null key asks for the names of all keys in the section, each ended by a NUL. Building the
// result from the returned length keeps those inner NULs, which CopySection relies on. A missing
// section or key gives an empty string.
std::string InfString(const std::string& file, const char* section, const char* key) {
  std::vector<char> buffer(32768);
  DWORD n = GetPrivateProfileStringA(section, key, "", buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
  return std::string(buffer.data(), n);
}

// Splits at the separator, trims blanks and tabs and drops items left empty: "A, ,B " split at the
// comma gives "A" and "B", and an empty text gives an empty list.
std::vector<std::string> InfList(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string item;
  auto flush = [&] {
    std::size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
    item.clear();
  };
  for (char c : text) {
    if (c == separator) {
      flush();
    } else {
      item.push_back(c);
    }
  }
  // The last item has no separator after it, so it is flushed here.
  flush();
  return out;
}

// Copies one MAPISVC.INF section key by key into a new subkey of the
// service, noting the section's name.
bool CopySection(const std::string& inf, HKEY service, const std::string& subkey, const std::string& section) {
  Key target;
  if (RegCreateKeyExA(service, subkey.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &target.h, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // Records the plain name, because the subkey's own name has a number in front. ProfileStores
  // reads it back as the provider's section.
  if (SetString(target.h, "Section", section) != ERROR_SUCCESS) return false;
  std::string keys = InfString(inf, section.c_str(), nullptr);
  for (std::size_t at = 0; at < keys.size();) {
    std::string k = keys.c_str() + at;
    // Steps over the name and its NUL. For "ab", NUL, "cde", NUL the names start at 0 and 3, and
    // the walk ends at 7.
    at += k.size() + 1;
    if (!k.empty() && SetString(target.h, k.c_str(), InfString(inf, section.c_str(), k.c_str())) != ERROR_SUCCESS)
      return false;
  }
  return true;
}

// Works on the services of one profile, named by its stored spelling. The profile is looked up
// again in each call that needs it, so one deleted in the meantime gives MAPI_E_NOT_FOUND.
class ServiceAdmin final : public RefCounted<IMsgServiceAdmin> {
 public:
  explicit ServiceAdmin(std::string profile) : profile_(std::move(profile)) {}

  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error) *error = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT GetMsgServiceTable(ULONG, LPMAPITABLE* table) override {
    if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
    Key key;
    std::vector<TableRow> rows;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKey(profile_).c_str(), 0, KEY_READ, &key.h) != ERROR_SUCCESS)
      return MAPI_E_NOT_FOUND;
    for (const std::string& uid : Subkeys(key.h)) {
      Key service;
      // A service key that cannot be opened is left out of the table instead of failing the whole
      // call.
      if (RegOpenKeyExA(key.h, uid.c_str(), 0, KEY_READ, &service.h) != ERROR_SUCCESS) continue;
      std::string name = StringValue(service.h, "Service"), display = StringValue(service.h, "DisplayName");
      SPropValue v[2] = {};
      v[0].ulPropTag = PR_SERVICE_NAME;
      // The property values point into name and display, so both strings must live until
      // MakeTableRow has built the row.
      v[0].Value.lpszA = name.data();
      v[1].ulPropTag = PR_DISPLAY_NAME_A;
      v[1].Value.lpszA = display.data();
      TableRow row;
      HRESULT hr = MakeTableRow(v, 2, row);
      if (FAILED(hr)) return hr;
      rows.push_back(std::move(row));
    }
    return CreateMemoryTable(std::move(rows), table);
  }

  // Checks its arguments, the INF listing and the profile before it writes anything. Unknown flag
  // bits are refused, while the two UI flags are accepted and show no dialog.
  HRESULT CreateMsgService(LPSTR service, LPSTR displayName, ULONG_PTR, ULONG flags) override {
    if (service == nullptr || *service == '\0') return MAPI_E_INVALID_PARAMETER;
    if (flags & ~(SERVICE_UI_ALWAYS | SERVICE_UI_ALLOWED)) return MAPI_E_UNKNOWN_FLAGS;
    std::string inf = MapiSvcInf();
    // A service that MAPISVC.INF does not list is not installed.
    if (InfString(inf, "Services", service).empty()) return MAPI_E_NOT_FOUND;
    std::vector<std::string> providers = InfList(InfString(inf, service, "Providers"), ',');
    std::vector<std::string> sections = InfList(InfString(inf, service, "Sections"), ',');
    Key profile;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKey(profile_).c_str(), 0, KEY_READ | KEY_WRITE, &profile.h) !=
        ERROR_SUCCESS)
      return MAPI_E_NOT_FOUND;
    std::string uid = "service" + std::to_string(Subkeys(profile.h).size() + 1);
    Key created;
    if (RegCreateKeyExA(profile.h, uid.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &created.h, nullptr) !=
        ERROR_SUCCESS)
      return MAPI_E_CALL_FAILED;
    SetString(created.h, "Service", service);
    // Without a display name the service name stands in, so the table has something to show.
    SetString(created.h, "DisplayName", displayName ? displayName : service);
    // Subkeys are enumerated by name; the number keeps the order: the
    // providers from 100, the service's own sections from 500.
    for (std::size_t i = 0; i < providers.size(); ++i)
      if (!CopySection(inf, created.h, std::to_string(100 + i) + " " + providers[i], providers[i]))
        return MAPI_E_CALL_FAILED;
    // With providers A and B and one section C the subkeys become "100 A", "101 B" and "500 C".
    // Three digits sort correctly as text, so VisitSections meets them in that order.
    for (std::size_t i = 0; i < sections.size(); ++i)
      if (!CopySection(inf, created.h, std::to_string(500 + i) + " " + sections[i], sections[i]))
        return MAPI_E_CALL_FAILED;
    return S_OK;
  }

  HRESULT DeleteMsgService(LPMAPIUID) override { return MAPI_E_NO_SUPPORT; }
  HRESULT CopyMsgService(LPMAPIUID, LPSTR, LPCIID, LPCIID, ULONG_PTR, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT RenameMsgService(LPMAPIUID, ULONG, LPSTR) override { return MAPI_E_NO_SUPPORT; }
  HRESULT ConfigureMsgService(LPMAPIUID, ULONG_PTR, ULONG, ULONG, LPSPropValue) override { return MAPI_E_NO_SUPPORT; }
  // The unsupported operations that return an object still clear the caller's pointer, so no stale
  // value is left to be released.
  HRESULT OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPUNKNOWN* section) override {
    if (section) *section = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT MsgServiceTransportOrder(ULONG, LPMAPIUID, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT AdminProviders(LPMAPIUID, ULONG, LPUNKNOWN* admin) override {
    if (admin) *admin = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT SetPrimaryIdentity(LPMAPIUID, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT GetProviderTable(ULONG, LPMAPITABLE* table) override {
    if (table) *table = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IMsgServiceAdmin; }

 private:
  std::string profile_;
};

class ProfAdmin final : public RefCounted<IProfAdmin> {
 public:
  HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    if (error) *error = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

  // A missing profiles key is no error: it means that no profile was ever created, and the caller
  // gets an empty table.
  HRESULT GetProfileTable(ULONG flags, LPMAPITABLE* table) override {
    if (table == nullptr) return MAPI_E_INVALID_PARAMETER;
    *table = nullptr;
    std::vector<TableRow> rows;
    Key all;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kProfilesKey, 0, KEY_READ, &all.h) == ERROR_SUCCESS) {
      for (std::string& name : Subkeys(all.h)) {
        SPropValue v[2] = {};
        v[0].ulPropTag = PR_DISPLAY_NAME_A;
        v[0].Value.lpszA = name.data();
        v[1].ulPropTag = PR_DEFAULT_PROFILE;
        // No profile is ever marked as the default, in keeping with SetDefaultProfile, which is
        // not supported.
        v[1].Value.b = 0;
        TableRow row;
        HRESULT hr = MakeTableRow(v, 2, row);
        if (FAILED(hr)) return hr;
        rows.push_back(std::move(row));
      }
    }
    return CreateMemoryTable(std::move(rows), table);
  }

  HRESULT CreateProfile(LPSTR name, LPSTR, ULONG_PTR, ULONG flags) override {
    // Names run from 1 to 64 bytes. The backslash is excluded because it separates registry keys.
    if (name == nullptr || *name == '\0' || std::strlen(name) > 64 || std::strchr(name, '\\'))
      return MAPI_E_INVALID_PARAMETER;
    if (flags & ~(MAPI_DEFAULT_SERVICES | MAPI_DIALOG)) return MAPI_E_UNKNOWN_FLAGS;
    if (flags & MAPI_DEFAULT_SERVICES) return MAPI_E_NO_SUPPORT;
    // Needed because RegCreateKeyExA also succeeds on a key that exists, and would quietly open
    // the old profile. FindProfile ignores case, so "Work" blocks "WORK".
    if (FindProfile(name, nullptr)) return MAPI_E_NO_ACCESS;
    Key created;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, ProfileKey(name).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &created.h, nullptr) != ERROR_SUCCESS)
      return MAPI_E_CALL_FAILED;
    return S_OK;
  }

  HRESULT DeleteProfile(LPSTR name, ULONG flags) override {
    if (name == nullptr) return MAPI_E_INVALID_PARAMETER;
    if (flags != 0) return MAPI_E_UNKNOWN_FLAGS;
    std::string spelled;
    if (!FindProfile(name, &spelled)) return MAPI_E_NOT_FOUND;
    Key all;
    // Opens the parent key, since DeleteTree removes a child by name from the handle above it.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kProfilesKey, 0, KEY_READ | KEY_WRITE, &all.h) != ERROR_SUCCESS)
      return MAPI_E_CALL_FAILED;
    return DeleteTree(all.h, spelled) == ERROR_SUCCESS ? S_OK : MAPI_E_CALL_FAILED;
  }

  HRESULT ChangeProfilePassword(LPSTR, LPSTR, LPSTR, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT CopyProfile(LPSTR, LPSTR, LPSTR, ULONG_PTR, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT RenameProfile(LPSTR, LPSTR, LPSTR, ULONG_PTR, ULONG) override { return MAPI_E_NO_SUPPORT; }
  HRESULT SetDefaultProfile(LPSTR, ULONG) override { return MAPI_E_NO_SUPPORT; }

  HRESULT AdminServices(LPSTR name, LPSTR, ULONG_PTR, ULONG, LPSERVICEADMIN* admin) override {
    if (name == nullptr || admin == nullptr) return MAPI_E_INVALID_PARAMETER;
    *admin = nullptr;
    std::string spelled;
    // The service administrator can only be had for a profile that exists, and it gets the stored
    // spelling.
    if (!FindProfile(name, &spelled)) return MAPI_E_NOT_FOUND;
    *admin = new ServiceAdmin(spelled);
    return S_OK;
  }

 protected:
  bool Answers(REFIID iid) const override { return iid == IID_IProfAdmin; }
};

// Accepts a flags value in either form found in MAPISVC.INF: names joined by '|', compared with
// case, or eight hex digits. Anything else counts as not set.
bool HasToken(const std::string& value, const char* token, ULONG bit) {
  for (const std::string& t : InfList(value, '|'))
    if (t == token) return true;
  // A number is written as its four bytes in hex, low byte first.
  if (value.size() == 8 && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    // The loop takes the digit pairs from last to first, so the first pair ends up lowest:
    // "02000000" gives 0x00000002, and "21000000" gives 0x21.
    ULONG v = 0;
    for (int i = 3; i >= 0; --i)
      v = (v << 8) | std::stoul(value.substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16);
    return (v & bit) == bit;
  }
  return false;
}

}  // namespace

bool ProfileExists(const std::string& profile) { return FindProfile(profile, nullptr); }

namespace {

// Calls visit with every section key (provider or service section) of the
// profile's message services, in order, until it answers true.
template <typename Visit>
HRESULT VisitSections(const std::string& profile, Visit visit) {
  std::string spelled;
  // A profile that does not exist fails here, before any visit, so callers can tell it from one
  // without sections.
  if (!FindProfile(profile, &spelled)) return MAPI_E_NOT_FOUND;
  Key key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, ProfileKey(spelled).c_str(), 0, KEY_READ, &key.h) != ERROR_SUCCESS)
    return MAPI_E_NOT_FOUND;
  for (const std::string& uid : Subkeys(key.h)) {
    Key service;
    if (RegOpenKeyExA(key.h, uid.c_str(), 0, KEY_READ, &service.h) != ERROR_SUCCESS) continue;
    for (const std::string& sub : Subkeys(service.h)) {
      Key section;
      if (RegOpenKeyExA(service.h, sub.c_str(), 0, KEY_READ, &section.h) != ERROR_SUCCESS) continue;
      if (visit(section.h)) return S_OK;
    }
  }
  // Also reached when no visit answered true, so a caller looking for something must check its own
  // result, as ProfileIdentity does.
  return S_OK;
}

}  // namespace

// Empties the list first, then visits every section: the visitor answers false even after a match,
// so the walk goes on and collects all stores.
HRESULT ProfileStores(const std::string& profile, std::vector<StoreProvider>* stores) {
  stores->clear();
  return VisitSections(profile, [&](HKEY provider) {
    // Sections without this value, such as a service's own settings, read as empty and are passed
    // over. The hex form is low byte first: "21000000" is 0x21, or 33, the value of
    // MAPI_STORE_PROVIDER.
    std::string type = StringValue(provider, "3e030003");
    // The resource type is one value, not flags.
    if (type != "MAPI_STORE_PROVIDER" && Upper(type) != "21000000") return false;
    StoreProvider s;
    s.section = StringValue(provider, "Section");
    s.displayName = StringValue(provider, "3001001e");
    s.isDefault = HasToken(StringValue(provider, "30090003"), "STATUS_DEFAULT_STORE", STATUS_DEFAULT_STORE);
    // Both sides are upper-cased because hex digits may be written in either case.
    s.isPublic = Upper(StringValue(provider, "34140102")) == Upper(kPublicStoreGuid);
    stores->push_back(std::move(s));
    return false;
  });
}

HRESULT ProfileIdentity(const std::string& profile, std::string* dn) {
  dn->clear();
  HRESULT hr = VisitSections(profile, [&](HKEY section) {
    *dn = StringValue(section, kProfileUserKey);
    // Stops at the first section that names a user. A section without one leaves dn empty, and the
    // walk goes on.
    return !dn->empty();
  });
  if (FAILED(hr)) return hr;
  return dn->empty() ? MAPI_E_NOT_FOUND : S_OK;
}

}  // namespace zel::mapi

// Returns the length without the NUL when the path fits, otherwise the size needed including it,
// with the buffer untouched. A 20-character path needs a size of 21: with 20 the call returns 21,
// with 21 it copies the path and returns 20.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  std::filesystem::path dir = zel::win32::MachineSubfolder("windows") / "system32";
  std::error_code ec;
  // Creates the directory on first use. A failure goes into ec instead of being thrown, and the
  // path is returned all the same.
  std::filesystem::create_directories(dir, ec);
  std::string text = dir.string();
  if (buffer == nullptr || size <= text.size()) return static_cast<UINT>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<UINT>(text.size());
}

HRESULT MAPIAdminProfiles(ULONG flags, LPPROFADMIN* profAdmin) {
  if (profAdmin == nullptr) return MAPI_E_INVALID_PARAMETER;
  *profAdmin = nullptr;
  // The caller's pointer is already null at this point, so every failure from here on leaves it
  // null.
  if (!zel::mapi::MapiInitialized()) return MAPI_E_NOT_INITIALIZED;
  if (flags != 0) return MAPI_E_UNKNOWN_FLAGS;
  *profAdmin = new zel::mapi::ProfAdmin();
  return S_OK;
}
