// Values read back from the directory and written again: the File-Version
// of the address type and the Administrator extension, the site's list of
// gateway proxies, and the gateway bit of the server's Heuristics.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "setupapi/exchinst/arg_checks.h"
#include "setupapi/exchinst/conventions.h"
#include "setupapi/exchinst/dir_files.h"
#include "setupapi/exchinst/dir_objects.h"
#include "setupapi/exchinst/exchinst.h"

using namespace zel::exchinst;

namespace zel::exchinst {

// Reads attributes of directory objects and, for the gateway proxies and Heuristics, writes the
// changed value back. Each read goes through HrDirReadAttribute with a distinguished name joined
// from the site and a fixed path; an empty attribute is ordinary input, and a failed read ends the
// routine before anything is written. Both writers follow read, change in memory, import: the
// import names the parent container as its base point and the object by its Common-Name, in a
// Modify record. The version readers stop after the read and hand the text to ParseFileVersion.
void ParseFileVersion(const char* field, DWORD* high, DWORD* low) {
  // Characters are taken only up to the field's end: a short field gives
  // a shorter text, which the hexadecimal parse stops in.
  size_t length = std::strlen(field);
  // Reads the digits pairwise from the back, since the text lists the low byte of each DWORD
  // first. "0x0403020108070605" gives low 0x01020304 from characters 2 to 9 and high 0x05060708
  // from 10 to 17.
  auto pick = [&](std::initializer_list<size_t> at) {
    std::string text = "0x";
    for (size_t i : at) {
      // The highest position is asked for first, so a ten-character field still gives its low
      // half, while the high half stays "0x" and parses to 0.
      if (i >= length) break;
      text.push_back(field[i]);
    }
    return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 16));
  };
  *high = pick({16, 17, 14, 15, 12, 13, 10, 11});
  *low = pick({8, 9, 6, 7, 4, 5, 2, 3});
}

}  // namespace zel::exchinst

namespace {

// Shared body of the two public version readers, which differ only in the container below the site
// and the name traced. The object is called name:machine, as in ZEL:i386. Outputs stay untouched
// when an argument is refused; after that they are zeroed, so a failed read leaves 0 in both. An
// empty field also gives 0 and 0, but with S_OK.
HRESULT HrGetVersion(const char* routine, const char* below, LPCSTR server, LPCSTR site, LPCSTR name, LPCSTR machine,
                     DWORD* versionHigh, DWORD* versionLow) {
  TraceEntry(TraceLevel::kPublic, routine);
  if (!FRequiredString(server) || !FRequiredString(site) || !FNonEmptyString(name) || !FRequiredString(machine) ||
      !FOutput(versionHigh) || !FOutput(versionLow))
    EXCH_RETURN(E_INVALIDARG);
  *versionHigh = 0;
  *versionLow = 0;
  std::string dn;
  if (!FJoinName(&dn, {site, below, "/cn=", name, ":", machine})) EXCH_RETURN(E_FAIL);
  char field[kExportRecord] = {};
  HRESULT hr = HrDirReadAttribute(server, dn.c_str(), "File-Version", field);
  if (FAILED(hr)) EXCH_RETURN(hr);
  ParseFileVersion(field, versionHigh, versionLow);
  return S_OK;
}

}  // namespace

HRESULT HrGetAddressTypeVersion(LPCSTR server, LPCSTR site, LPCSTR addressType, LPCSTR machine, DWORD* versionHigh,
                                DWORD* versionLow) {
  return HrGetVersion("HrGetAddressTypeVersion", kAddressTypes, server, site, addressType, machine, versionHigh,
                      versionLow);
}

HRESULT HrGetAdminExtensionVersion(LPCSTR server, LPCSTR site, LPCSTR extensionName, LPCSTR machine, DWORD* versionHigh,
                                   DWORD* versionLow) {
  return HrGetVersion("HrGetAdminExtensionVersion", kAddIns, server, site, extensionName, machine, versionHigh,
                      versionLow);
}

// Adds the proxy when mode is nonzero and removes it when mode is 0. Removing "zel:" from
// "A:x%ZEL:y" writes "A:x"; installing it there writes the list as it was.
HRESULT HrMergeGatewayProxy(LPCSTR server, LPCSTR site, LPCSTR proxy, DWORD mode) {
  // The proxy must not be empty: a comparison over zero characters would match every entry.
  if (!FRequiredString(server) || !FRequiredString(site) || !FNonEmptyString(proxy)) EXCH_RETURN(E_INVALIDARG);
  std::string addressing, configuration;
  if (!FJoinName(&addressing, {site, kSiteAddressing}) || !FJoinName(&configuration, {site, kConfiguration}))
    EXCH_RETURN(E_FAIL);
  char field[kExportRecord] = {};
  HRESULT hr = HrDirReadAttribute(server, addressing.c_str(), "Gateway-Proxy", field);
  if (FAILED(hr)) EXCH_RETURN(hr);

  const bool install = mode != 0;
  const size_t proxyLength = std::strlen(proxy);
  std::string list;
  bool found = false, first = true;
  char value[kExportColumn] = {};
  // Fields count from 1. The loop ends at the first missing field, or when the WORD wraps to 0
  // after 65535.
  for (WORD n = 1; n != 0 && FCsvGetField(kExportColumn, n, '%', field, value); ++n) {
    // Case is ignored and only the proxy's own length is compared, so an entry that goes on after
    // it matches too.
    bool match = strncasecmp(value, proxy, proxyLength) == 0;
    found = found || match;
    if (match && !install) continue;
    if (!first) list.push_back('%');
    list.append(value);
    first = false;
  }
  if (!found) {
    if (!install) EXCH_RETURN(ZEL_E_NOT_FOUND);
    // An empty attribute still yields one empty field, which clears first; testing the list itself
    // keeps a new first entry from getting a leading '%'.
    if (!list.empty()) list.push_back('%');
    list.append(proxy);
  }
  // The list goes back also when it holds the value already.
  DirImportLines lines;
  lines.Add("Obj-Class", "Site-Addressing");
  lines.Add("Mode", "Modify");
  lines.Add("Common-Name", "Site-Addressing");
  lines.Add("Gateway-Proxy", list);
  if (!lines.Fits()) EXCH_RETURN(E_FAIL);
  EXCH_RETURN(HrDirImportObject(server, configuration.c_str(), lines.Header(), lines.Values()));
}

HRESULT HrInstallGatewayProxy(LPCSTR server, LPCSTR site, LPCSTR proxy) {
  TraceEntry(TraceLevel::kPublic, "HrInstallGatewayProxy");
  if (!FRequiredString(server) || !FRequiredString(site) || !FNonEmptyString(proxy)) EXCH_RETURN(E_INVALIDARG);
  EXCH_RETURN(HrMergeGatewayProxy(server, site, proxy, 1));
}

HRESULT HrSetGatewayBit(LPCSTR server, LPCSTR site, LPCSTR serverName) {
  if (!FRequiredString(server) || !FRequiredString(site) || !FRequiredString(serverName)) EXCH_RETURN(E_INVALIDARG);
  std::string dn, servers;
  if (!FJoinName(&dn, {site, kServers, "/cn=", serverName}) || !FJoinName(&servers, {site, kServers}))
    EXCH_RETURN(E_FAIL);
  char field[kExportRecord] = {};
  HRESULT hr = HrDirReadAttribute(server, dn.c_str(), "Heuristics", field);
  if (FAILED(hr)) EXCH_RETURN(hr);
  // A signed decimal as the directory holds it; empty or not a number is 0.
  auto heuristics = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::strtol(field, nullptr, 10)));
  // Only this bit is set and the others are kept: 5 becomes 7, and 7 is written again as 7.
  heuristics |= 2;
  DirImportLines lines;
  lines.Add("Obj-Class", "Computer");
  lines.Add("Mode", "Modify");
  lines.Add("Common-Name", serverName);
  lines.Add("Heuristics", std::to_string(heuristics));
  if (!lines.Fits()) EXCH_RETURN(E_FAIL);
  EXCH_RETURN(HrDirImportObject(server, servers.c_str(), lines.Header(), lines.Values()));
}
