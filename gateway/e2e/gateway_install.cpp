// Installing a gateway instance as setup does (gateway_install.h).
#include "gateway/e2e/gateway_install.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "admin/settings_block_writer.h"
#include "platform/dapi/batch.h"
#include "platform/dapi/directory.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/types.h"
#include "platform/win32/files.h"
#include "platform/win32/movefile.h"
#include "platform/win32/service_db.h"
#include "setupapi/exchinst/exchinst.h"

namespace gateway_e2e {
namespace {

constexpr const char* kServiceName = "ZEL Gateway Service";
constexpr const char* kCommonName = "ZEL Gateway";
constexpr const char* kObjectGuid = "61DF5950-E40A-11ce-A2C9-00AA0040E865";
constexpr DWORD kImportFlags = 0x01800F84;

bool Fail(std::string* failure, const std::string& step, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "%08lx", static_cast<unsigned long>(static_cast<DWORD>(hr)));
  *failure = step + " failed: 0x" + code;
  return false;
}

// One directory import of a header line and a value line under the base point.
HRESULT Import(const std::string& basePoint, const std::string& header, const std::string& values) {
  char dir[MAX_PATH], name[MAX_PATH];
  DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n >= sizeof dir || GetTempFileNameA(dir, "EXCH", 0, name) == 0) return E_FAIL;
  {
    std::ofstream out(zel::win32::HostPath(name), std::ios::binary | std::ios::trunc);
    out << header << "\r\n" << values;
    if (!out) return E_FAIL;
  }
  DAPI_PARAMS p{};
  p.dwDAPISignature = DAPI_SIGNATURE;
  p.dwFlags = kImportFlags;
  p.pszFileName = name;
  p.pszDSAName = nullptr;
  std::string base = basePoint;
  p.pszBasePoint = base.data();
  p.chColSep = '\t';
  p.chQuote = '"';
  p.chMVSep = '%';
  DWORD rc = BatchImport(&p);
  DeleteFileA(name);
  return rc == 0 ? S_OK : E_FAIL;
}

SPropValue Bool(ULONG id, bool v) {
  SPropValue p{};
  p.ulPropTag = PROP_TAG(PT_BOOLEAN, id);
  p.Value.b = v ? 1 : 0;
  return p;
}
SPropValue Long(ULONG id, long v) {
  SPropValue p{};
  p.ulPropTag = PROP_TAG(PT_LONG, id);
  p.Value.l = static_cast<LONG>(v);
  return p;
}
// The text must outlive the value.
SPropValue Text(ULONG id, const char* v) {
  SPropValue p{};
  p.ulPropTag = PROP_TAG(PT_STRING8, id);
  p.Value.lpszA = const_cast<LPSTR>(v);
  return p;
}

}  // namespace

std::string GatewayObjectDn(const GatewayInstance& instance) {
  return instance.site + "/cn=Configuration/cn=Connections/cn=" + kCommonName;
}

HRESULT FirstSettingsBlock(const GatewayInstance& instance, std::string* block) {
  std::string in = instance.serviceDirectory + "\\OUT\\", out = instance.serviceDirectory + "\\IN\\";
  SPropValue values[] = {Bool(1, true),
                         Bool(2, true),
                         Long(3, instance.inboundThreads),
                         Long(4, instance.outboundThreads),
                         Long(5, 1),
                         Long(6, 1),
                         Long(7, instance.inboundPacing),
                         Long(8, instance.outboundPacing),
                         Long(9, instance.inboundIdle),
                         Long(10, instance.outboundIdle),
                         Text(11, "ZEL"),
                         Text(12, "System Administrator"),
                         Text(13, "sysadmin"),
                         Text(14, in.c_str()),
                         Text(15, out.c_str()),
                         Text(16, "ZEL.INBOUND"),
                         Text(17, "ZEL.OUTBOUND")};
  ULONG size = 0;
  LPBYTE bytes = nullptr;
  HRESULT hr = HrWriteExtensionData(u"ZEL3Data", 17, values, &size, &bytes);
  if (FAILED(hr)) return hr;
  block->assign(reinterpret_cast<const char*>(bytes), size);
  MAPIFreeBuffer(bytes);
  return S_OK;
}

HRESULT InstallGateway(const GatewayInstance& instance, std::string* failure) {
  const std::string config = instance.site + "/cn=Configuration";
  std::string org = instance.site.substr(3, instance.site.find("/ou=") - 3);
  std::string siteName = instance.site.substr(instance.site.find("/ou=") + 4);

  // The service, its parameters, the conversions and the counters.
  static const char kDependencies[] = "msexchangesa\0msexchangeds\0msexchangeis\0msexchangemta\0";
  HRESULT hr = HrInstallService(instance.server.c_str(), instance.site.c_str(), "ZEL Gateway", kServiceName,
                                kCommonName, kObjectGuid, "ZEL Exchange API", instance.image.c_str(), kDependencies,
                                "LocalSystem", "");
  if (FAILED(hr)) return Fail(failure, "HrInstallService", hr), hr;
  // zel_out carries the reports as well: registered for envelopes alone,
  // the engine would find no converter for a report in MTS-OUT.
  static const char kInClasses[] = "ENVELOPE.IPM\0";
  static const char kOutClasses[] = "ENVELOPE.IPM\0REPORT.IPM\0";
  if (FAILED(hr = HrInstallMessageConverter("zel_in.dll", "zel_in.dll", kInClasses, "", "ZEL.INBOUND")))
    return Fail(failure, "HrInstallMessageConverter zel_in", hr), hr;
  if (FAILED(hr = HrInstallMessageConverter("zel_out.dll", "zel_out.dll", kOutClasses, "", "ZEL.OUTBOUND")))
    return Fail(failure, "HrInstallMessageConverter zel_out", hr), hr;
  if (FAILED(hr = HrInstallServicePerfMon(kServiceName, "ZEL Exchange API", "zel3eper.dll",
                                          "OpenGatewayPerformanceData", "CollectGatewayPerformanceData",
                                          "CloseGatewayPerformanceData")))
    return Fail(failure, "HrInstallServicePerfMon", hr), hr;

  // The site's proxy of the gateway's address type, merged into the list.
  zel::dapi::DirObject addressing;
  if (zel::dapi::DirGetObject(config + "/cn=Site-Addressing", &addressing) != ERROR_SUCCESS)
    return Fail(failure, "Site-Addressing", E_FAIL), E_FAIL;
  std::string proxies;
  if (const zel::dapi::DirAttribute* a = addressing.Find("Gateway-Proxy"))
    for (const zel::dapi::DirValue& v : a->values) proxies += (proxies.empty() ? "" : "%") + v.bytes;
  std::string proxy = "ZEL:@ " + siteName + "/" + org;
  if (proxies.find(proxy) == std::string::npos) proxies += (proxies.empty() ? "" : "%") + proxy;
  if (FAILED(hr = Import(config, "Obj-Class\tMode\tCommon-Name\tGateway-Proxy",
                         "Site-Addressing\tModify\tSite-Addressing\t" + proxies)))
    return Fail(failure, "site proxy", hr), hr;

  // The server's proxy generation gives every mailbox its ZEL address.
  std::vector<zel::dapi::DirObject> boxes;
  zel::dapi::DirGetObjectsOfClasses({"Mailbox"}, &boxes);
  for (zel::dapi::DirObject& box : boxes) {
    const zel::dapi::DirAttribute* nick = box.Find("Mail-Nickname");
    const zel::dapi::DirAttribute* have = box.Find("Proxy-Addresses");
    if (!nick || nick->values.empty()) continue;
    zel::dapi::DirAttribute updated{"Proxy-Addresses", have ? have->values : std::vector<zel::dapi::DirValue>{}};
    updated.values.push_back(zel::dapi::DirValue::Text("ZEL:" + nick->values.front().bytes));
    if (zel::dapi::DirSetAttributes(box.dn, {updated}) != ERROR_SUCCESS)
      return Fail(failure, "proxy generation", E_FAIL), E_FAIL;
  }

  // The gateway object with its first settings block, taken from a file.
  std::string block;
  if (FAILED(hr = FirstSettingsBlock(instance, &block))) return Fail(failure, "settings block", hr), hr;
  char dir[MAX_PATH], blockFile[MAX_PATH];
  DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n >= sizeof dir || GetTempFileNameA(dir, "EXC", 0, blockFile) == 0)
    return Fail(failure, "settings block file", E_FAIL), E_FAIL;
  {
    std::ofstream out(zel::win32::HostPath(blockFile), std::ios::binary | std::ios::trunc);
    out << block;
  }
  std::string header =
      "Obj-Class\tMode\tCommon-Name\tAdmin-Display-Name\tDelivery-Mechanism\tDeliv-Ext-Cont-Types\tExtension-Data\t"
      "Computer-Name\tHome-Server\tRouting-List\tCan-Preserve-DNs";
  std::string values = std::string("Mail-Gateway\tCreate\t") + kCommonName + "\tZEL Gateway\t2\t2A864886F7140501\t=" +
                       blockFile + "\t" + zel::win32::ThisComputerName() + "\t" + config + "/cn=Servers/cn=" +
                       instance.server + "\tZEL:*;1\t0";
  hr = Import(config + "/cn=Connections", header, values);
  DeleteFileA(blockFile);
  if (FAILED(hr)) return Fail(failure, "gateway object", hr), hr;

  // The gateway directories, with their parents.
  const std::string& d = instance.serviceDirectory;
  for (size_t at = d.find('\\', 3); at != std::string::npos; at = d.find('\\', at + 1))
    CreateDirectoryA(d.substr(0, at).c_str(), nullptr);
  for (const char* sub : {"", "\\IN", "\\OUT"}) CreateDirectoryA((d + sub).c_str(), nullptr);
  return S_OK;
}

}  // namespace gateway_e2e
