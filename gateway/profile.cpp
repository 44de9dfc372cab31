// The gateway's temporary MAPI profile (profile.h).
#include "gateway/profile.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "gateway/service_events.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/mapi_init.h"
#include "platform/mapi/profile.h"
#include "platform/mapi/table.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/profile.h"
#include "platform/win32/sync.h"
#include "platform/win32/time.h"

namespace {

using zel::mapi::ComPtr;

// Owner of a MAPI buffer holding a registry value.
struct RegText {
  LPSTR text = nullptr;
  ~RegText() { MAPIFreeBuffer(text); }
};

// Closes the key when the scope ends, on early returns too; a key that was never opened stays null
// and is skipped.
struct RegKey {
  HKEY h = nullptr;
  ~RegKey() {
    if (h) RegCloseKey(h);
  }
};

// Puts the service name into the kServiceParametersKey pattern. snprintf returns the length it
// would have needed, so a result of 512 or more means the path was cut off, and the wrong key must
// not be opened.
HRESULT OpenParameters(LPCSTR serviceName, RegKey& key) {
  char path[512];
  if (std::snprintf(path, sizeof path, kServiceParametersKey, serviceName) >= static_cast<int>(sizeof path))
    return E_FAIL;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key.h);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

// Reads one parameter that must be REG_SZ.
HRESULT ReadParameter(HKEY key, LPCSTR name, RegText& out) {
  // A value of the wrong type has already been stored in out, which frees it. Every failure
  // becomes E_FAIL, so the caller cannot tell a missing value from one of another type.
  DWORD type = 0, size = 0;
  HRESULT hr = HrReadRegValue(key, name, &type, &size, reinterpret_cast<LPBYTE*>(&out.text));
  return SUCCEEDED(hr) && type == REG_SZ ? S_OK : E_FAIL;
}

// The rows written into MAPISVC.INF, in order. A key written as a number is
// a property tag, written "%lx"; placeholders 1, 2 and 4 stand for the
// HomeDSA value, the gateway object's distinguished name and "01050000".
struct InfRow {
  const char* section;
  const char* key;  // or null: tag
  ULONG tag;
  const char* value;  // or null: placeholder
  int placeholder;
};

// A tag row such as 0x3001001E is written under the key "3001001e". The last row, with its empty
// section, ends the loop in HrWriteMapiSvcInf, so new rows go above it.
constexpr InfRow kRows[] = {
    {"Services", "MSEMS_ZelGateway", 0, "Microsoft Exchange Gateway Profile", 0},
    {"MSEMS_ZelGateway", nullptr, 0x3001001E, "Microsoft Exchange Gateway", 0},
    {"MSEMS_ZelGateway", "Providers", 0, "MSEMS_DSA_ZelGateway, MSEMS_MDB_ZelGateway, MSEMS_ZelGateway_Public", 0},
    {"MSEMS_ZelGateway", "Sections", 0, "MSEMS_ZelGateway_Section", 0},
    {"MSEMS_ZelGateway", nullptr, 0x3D0A001E, "emsui.dll", 0},
    {"MSEMS_ZelGateway", nullptr, 0x3D0B001E, "EMSCfg", 0},
    {"MSEMS_ZelGateway_Public", nullptr, 0x3001001E, "Public Folders", 0},
    {"MSEMS_ZelGateway_Public", nullptr, 0x3006001E, "Microsoft Exchange Message Store", 0},
    {"MSEMS_ZelGateway_Public", nullptr, 0x3E030003, "MAPI_STORE_PROVIDER", 0},
    {"MSEMS_ZelGateway_Public", nullptr, 0x300A001E, "EMSMDB.DLL", 0},
    {"MSEMS_ZelGateway_Public", nullptr, 0x660C001E, nullptr, 1},
    {"MSEMS_ZelGateway_Public", nullptr, 0x30090003, "STATUS_NO_DEFAULT_STORE", 0},
    {"MSEMS_ZelGateway_Public", nullptr, 0x66090003, "06000000", 0},
    {"MSEMS_ZelGateway_Public", nullptr, 0x660A0003, "03000000", 0},
    {"MSEMS_ZelGateway_Public", nullptr, 0x34140102, "78b2fa70aff711cd9bc800aa002fc45a", 0},
    {"MSEMS_DSA_ZelGateway", nullptr, 0x3001001E, "Microsoft Exchange Directory Service", 0},
    {"MSEMS_DSA_ZelGateway", nullptr, 0x3006001E, "Microsoft Exchange Directory Service", 0},
    {"MSEMS_DSA_ZelGateway", nullptr, 0x300A001E, "emsabp.dll", 0},
    {"MSEMS_DSA_ZelGateway", nullptr, 0x3E030003, "23000000", 0},
    {"MSEMS_MDB_ZelGateway", nullptr, 0x3001001E, "Private Folders", 0},
    {"MSEMS_MDB_ZelGateway", nullptr, 0x3006001E, "Microsoft Exchange Message Store", 0},
    {"MSEMS_MDB_ZelGateway", nullptr, 0x300A001E, "emsmdb.dll", 0},
    {"MSEMS_MDB_ZelGateway", nullptr, 0x3E030003, "21000000", 0},
    {"MSEMS_MDB_ZelGateway", nullptr, 0x30090003, "STATUS_PRIMARY_IDENTITY|STATUS_DEFAULT_STORE|STATUS_PRIMARY_STORE",
     0},
    {"MSEMS_MDB_ZelGateway", nullptr, 0x660C001E, nullptr, 1},
    {"MSEMS_MDB_ZelGateway", nullptr, 0x66090003, "00000000", 0},
    {"MSEMS_MDB_ZelGateway", nullptr, 0x660B001E, nullptr, 2},
    {"MSEMS_ZelGateway_Section", "UID", 0, "13DBB0C8AA05101A9BB000AA002FC45A", 0},
    {"MSEMS_ZelGateway_Section", nullptr, 0x66000003, nullptr, 4},
    {"MSEMS_ZelGateway_Section", nullptr, 0x66050003, "00000000", 0},
    {"MSEMS_ZelGateway_Section", nullptr, 0x66040003, "01000000", 0},
    {"MSEMS_ZelGateway_Section", nullptr, 0x6602001E, nullptr, 1},
    {"MSEMS_ZelGateway_Section", nullptr, 0x6603001E, nullptr, 2},
    {"", nullptr, 0, nullptr, 0},
};

// GetSystemDirectoryA returns the size it needs when the buffer is too small, so a result not
// below the buffer size is a failure like 0. The empty string tells the callers that there is no
// path.
std::string MapiSvcInfPath() {
  char dir[260];
  UINT n = GetSystemDirectoryA(dir, sizeof dir);
  if (n == 0 || n >= sizeof dir) return {};
  return std::string(dir, n) + "\\MAPISVC.INF";
}

void FlushRegistry() {
  RegFlushKey(HKEY_LOCAL_MACHINE);
  RegFlushKey(HKEY_CURRENT_USER);
}

}  // namespace

// Asks for the size first, then reads into a MAPI buffer that the caller frees with
// MAPIFreeBuffer. On failure *data is null and *size is not set; on success *size is the value's
// own length, without the extra byte.
HRESULT HrReadRegValue(HKEY key, LPCSTR valueName, DWORD* type, DWORD* size, LPBYTE* data) {
  *data = nullptr;
  DWORD needed = 0;
  LONG rc = RegQueryValueExA(key, valueName, nullptr, type, nullptr, &needed);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
  // One byte more than the value, so that a string missing its NUL still ends.
  LPVOID block = nullptr;
  HRESULT hr = MAPIAllocateBuffer(needed + 1, &block);
  if (FAILED(hr)) return hr;
  // If the value grows between the two queries, the second one fails instead of returning part of
  // it, and the buffer is freed.
  DWORD got = needed;
  rc = RegQueryValueExA(key, valueName, nullptr, type, static_cast<LPBYTE>(block), &got);
  if (rc != ERROR_SUCCESS) {
    MAPIFreeBuffer(block);
    return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
  }
  *size = got;
  *data = static_cast<LPBYTE>(block);
  return S_OK;
}

// Does not test that the value is a string: the caller must look at *type. Registry and memory
// errors alike come back as E_FAIL.
HRESULT HrReadRegString(HKEY key, LPCSTR valueName, DWORD* type, DWORD* size, LPSTR* data) {
  HRESULT hr = HrReadRegValue(key, valueName, type, size, reinterpret_cast<LPBYTE*>(data));
  return FAILED(hr) ? E_FAIL : S_OK;
}

// Joins the service name with the process id and the system time, each 32-bit part as 8 hex
// digits, so that names from different processes or moments differ. "ZEL Gateway Service" gives 19
// + 1 + 24 = 44 characters and needs a buffer of at least 45.
HRESULT HrMakeProfileName(LPCSTR serviceName, ULONG bufferSize, LPSTR buffer) {
  if (buffer == nullptr || bufferSize == 0) return E_FAIL;
  std::memset(buffer, 0, bufferSize);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  int n = std::snprintf(buffer, bufferSize, "%s %08lx%08lx%08lx", serviceName,
                        static_cast<unsigned long>(GetCurrentProcessId()),
                        static_cast<unsigned long>(now.dwHighDateTime), static_cast<unsigned long>(now.dwLowDateTime));
  // At most 260 characters, and the buffer must hold them with the NUL.
  if (n < 0 || n > 260 || static_cast<ULONG>(n) >= bufferSize) {
    // Clears the cut-off text, so a caller that overlooks the error finds an empty name and not a
    // wrong one.
    std::memset(buffer, 0, bufferSize);
    return E_FAIL;
  }
  return S_OK;
}

// Writes the rows of kRows in order and stops at the first failure; rows written before it stay in
// the file. A siteDn of "/o=Org/ou=Site" and a commonName of "GW" give
// "/o=Org/ou=Site/cn=Configuration/cn=Connections/cn=GW" for placeholder 2.
HRESULT HrWriteMapiSvcInf(LPCSTR homeDsa, LPCSTR siteDn, LPCSTR commonName) {
  std::string dn = std::string(siteDn) + "/cn=Configuration/cn=Connections/cn=" + commonName;
  char placeholder4[9];
  std::snprintf(placeholder4, sizeof placeholder4, "%02x%02x%02x%02x", 1, 5, 0, 0);
  std::string file = MapiSvcInfPath();
  if (file.empty()) return E_FAIL;
  for (const InfRow& row : kRows) {
    if (*row.section == '\0') break;
    char tagKey[16];
    const char* key = row.key;
    if (key == nullptr) {
      std::snprintf(tagKey, sizeof tagKey, "%lx", static_cast<unsigned long>(row.tag));
      key = tagKey;
    }
    const char* value = row.value;
    if (row.placeholder == 1) value = homeDsa;
    if (row.placeholder == 2) value = dn.c_str();
    if (row.placeholder == 4) value = placeholder4;
    // A row that is not written leaves a profile without its provider:
    // every failed write fails, also one that names no error.
    if (!WritePrivateProfileStringA(row.section, key, value, file.c_str())) {
      // Has to be read before another call can change it. Zero would turn into a success code,
      // hence the E_FAIL.
      DWORD error = GetLastError();
      return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
  }
  // Each write reaches the file at once; the flush call is kept for the platform that caches.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
  return S_OK;
}

// The result reads the other way round from the name: E_ACCESSDENIED means the profile exists,
// S_OK that it does not, and E_FAIL that the profile table could not be read.
HRESULT HrProfileExists(LPSTR profileName) {
  ComPtr<IProfAdmin> admin;
  if (FAILED(MAPIAdminProfiles(0, admin.put()))) return E_FAIL;
  ComPtr<IMAPITable> table;
  if (FAILED(admin->GetProfileTable(0, table.put()))) return E_FAIL;
  // Only the display name is requested, which is why the loop can take it from lpProps[0].
  zel::mapi::TagArray columns;
  if (FAILED(zel::mapi::MakeTagArray({PR_DISPLAY_NAME_A}, columns))) return E_FAIL;
  LPSRowSet rows = nullptr;
  if (FAILED(HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows))) return E_FAIL;
  // Frees the rows on both ways out of the loop.
  zel::mapi::RowSet own(rows);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue& name = rows->aRow[i].lpProps[0];
    // A row whose name could not be read carries another tag and holds no string, so the tag is
    // tested before the text. Case is ignored in the comparison.
    if (name.ulPropTag == PR_DISPLAY_NAME_A && strcasecmp(name.Value.lpszA, profileName) == 0) return E_ACCESSDENIED;
  }
  return S_OK;
}

// Reads the service's parameters, creates the profile, writes MAPISVC.INF, adds the message
// service and cleans up. E_ACCESSDENIED for a name already in use is returned without a reported
// start failure, so the caller can tell it apart; the other failures are reported here.
HRESULT HrSetupTempProfile(LPCSTR serviceName, LPSTR profileName) {
  RegKey key;
  HRESULT hr = OpenParameters(serviceName, key);
  if (FAILED(hr)) {
    ReportStartFailure("service parameters",
                       std::string("the Parameters key of \"") + serviceName + "\" cannot be opened", hr);
    return hr;
  }
  RegText homeDsa, siteDn, objectGuid, commonName;
  // All four values are required, and the first one missing ends the setup before anything has
  // been created.
  for (auto [name, text] : {std::pair{"HomeDSA", &homeDsa}, std::pair{"SiteDN", &siteDn},
                            std::pair{"ObjectGUID", &objectGuid}, std::pair{"CommonName", &commonName}}) {
    if (FAILED(ReadParameter(key.h, name, *text))) {
      ReportStartFailure("service parameters", std::string(name) + " is missing or not REG_SZ", E_FAIL);
      return E_FAIL;
    }
  }
  // Both strings are compared as text without regard to case, so the stored GUID must use the same
  // punctuation as kGatewayObjectGuid.
  if (strcasecmp(objectGuid.text, kGatewayObjectGuid) != 0) {
    ReportStartFailure("service parameters",
                       std::string("ObjectGUID ") + objectGuid.text + " is not the gateway's " + kGatewayObjectGuid,
                       E_FAIL);
    return E_FAIL;
  }

  ComPtr<IProfAdmin> admin;
  if (FAILED(hr = MAPIAdminProfiles(0, admin.put()))) {
    ReportStartFailure("gateway profile", "profile administration cannot be opened", hr);
    return E_FAIL;
  }
  if (FAILED(admin->CreateProfile(profileName, nullptr, 0, 0))) {
    // Existence is looked up only after the creation failed, to tell a name clash from other
    // causes. The existing profile is left alone.
    if (HrProfileExists(profileName) == E_ACCESSDENIED) return E_ACCESSDENIED;
    ReportStartFailure("gateway profile", std::string("\"") + profileName + "\" cannot be created", E_FAIL);
    return E_FAIL;
  }

  // The file comes before CreateMsgService, because MAPI looks up a service's definition in
  // MAPISVC.INF. From here on hr carries the first failure: later setup steps are skipped, while
  // the cleanup below always runs.
  hr = HrWriteMapiSvcInf(homeDsa.text, siteDn.text, commonName.text);
  if (FAILED(hr)) ReportStartFailure("gateway profile", "MAPISVC.INF cannot be written", hr);
  ComPtr<IMsgServiceAdmin> services;
  if (SUCCEEDED(hr)) hr = admin->AdminServices(profileName, const_cast<LPSTR>(""), 0, 0, services.put());
  if (SUCCEEDED(hr))
    hr = services->CreateMsgService(const_cast<LPSTR>("MSEMS_ZelGateway"),
                                    const_cast<LPSTR>("Exchange Access for ZEL Gateways"), 0, 0);
  if (FAILED(hr)) ReportStartFailure("gateway profile", "the gateway's message service cannot be added", hr);
  // The service is only listed for the time of its creation.
  std::string file = MapiSvcInfPath();
  // A null value deletes the entry, here also after a failed setup. The sections describing the
  // service and its providers remain in the file.
  if (!file.empty()) WritePrivateProfileStringA("Services", "MSEMS_ZelGateway", nullptr, file.c_str());
  services.reset();
  // A profile this call made but could not finish would otherwise stay behind.
  if (FAILED(hr)) admin->DeleteProfile(profileName, 0);
  // Released before the flush, so that the profile interfaces are closed when the registry is
  // written out.
  admin.reset();
  FlushRegistry();
  return hr;
}

// Flushes the registry whether or not the deletion worked, and returns the error of the MAPI call
// that failed.
HRESULT HrDeleteProfile(LPSTR profileName) {
  ComPtr<IProfAdmin> admin;
  HRESULT hr = MAPIAdminProfiles(0, admin.put());
  if (SUCCEEDED(hr)) hr = admin->DeleteProfile(profileName, 0);
  FlushRegistry();
  return hr;
}
