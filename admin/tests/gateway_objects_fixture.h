// The directory objects of one installed gateway, as the administrator host
// needs them: the gateway object (with or without a settings block) and the
// Admin-Extension object that names ZEL3EADM.
#pragma once

#include <string>
#include <vector>

#include "admin/settings_block_writer.h"
#include "gateway/settings_block.h"
#include "platform/dapi/directory.h"
#include "platform/mapi/buffer.h"

namespace zel::admintest {

// Sets up the directory state that the page tests start from and reads back what they leave there.
// Block turns a Settings into the bytes of a settings block through the real writer, Create stores
// such blocks on a newly made gateway object, and StoredBlock fetches the one that
// FindSettingsBlock picks. Both sides share the objects under the two names below, so a test calls
// Create before it opens a page and StoredBlock after it has applied.
inline const std::string kSite = "/o=ORG/ou=SITE";
inline const std::string kGatewayDn = kSite + "/cn=Configuration/cn=Connections/cn=ZEL Gateway";
inline const std::string kExtensionDn = kSite + "/cn=Configuration/cn=Add-Ins/cn=ZEL:i386";

// The 17 settings of a gateway, with identifiers 1 to 17.
struct Settings {
  bool inbound = true, outbound = true;
  // numbers[i] becomes identifier i + 3 and texts[i] identifier i + 11, so the -1 in numbers[6] is
  // setting 9. The order here is therefore part of the stored format.
  LONG numbers[8] = {2, 3, 5, 6, 0, 100, -1, 60000};
  std::string texts[7] = {"ZEL", "Postmaster", "postmaster", "C:\\zel3\\OUT", "C:\\zel3\\IN", "ZEL", "ZEL"};
};

// A count below kGatewaySettingCount writes just the leading settings, which gives a short block;
// a larger one would run past the vector. A failed write gives an empty string.
inline std::string Block(const Settings& s, ULONG count = kGatewaySettingCount) {
  std::vector<SPropValue> v(kGatewaySettingCount);
  for (ULONG i = 0; i < kGatewaySettingCount; ++i) {
    v[i] = SPropValue{};
    ULONG type = i < 2 ? PT_BOOLEAN : i < 10 ? PT_LONG : PT_STRING8;
    v[i].ulPropTag = PROP_TAG(type, i + 1);
    if (i < 2)
      v[i].Value.b = (i == 0 ? s.inbound : s.outbound) ? 1 : 0;
    else if (i < 10)
      v[i].Value.l = s.numbers[i - 2];
    else
      v[i].Value.lpszA = const_cast<LPSTR>(s.texts[i - 10].c_str());
  }
  ULONG size = 0;
  LPBYTE block = nullptr;
  if (FAILED(HrWriteExtensionData(kGatewaySettingsBlockName, count, v.data(), &size, &block))) return {};
  // The block holds NUL bytes, so it is copied by size, and before the buffer is freed.
  std::string bytes(reinterpret_cast<const char*>(block), size);
  MAPIFreeBuffer(block);
  return bytes;
}

struct GatewayObjects {
  // blocks: the Extension-Data values; users: Obj-Users.
  static void Create(const std::vector<std::string>& blocks, const std::string& users = "ZELDOM\\admin") {
    using dapi::DirAttribute;
    using dapi::DirValue;
    // Deleting first keeps an earlier test's Extension-Data from surviving when blocks is empty
    // and none is set below.
    dapi::DirDeleteObject(kGatewayDn);
    dapi::DirDeleteObject(kExtensionDn);
    dapi::DirCreateObject(kGatewayDn, "Mail-Gateway");
    std::vector<DirValue> data;
    for (const auto& b : blocks) data.push_back(DirValue::Bytes(b));
    std::vector<DirAttribute> attributes{
        {"Admin-Display-Name", {DirValue::Text("ZEL Gateway")}},
        {"Common-Name", {DirValue::Text("ZEL Gateway")}},
        {"Extension-Name", {DirValue::Text("ZEL")}},
        {"Home-Server", {DirValue::Text(kSite + "/cn=Configuration/cn=Servers/cn=SERVER1")}},
        {"Routing-List", {DirValue::Text("ZEL:*;1")}},
        {"Computer-Name", {DirValue::Text("SERVER1")}},
        {"Obj-Users", {DirValue::Text(users)}},
    };
    if (!data.empty()) attributes.push_back({"Extension-Data", data});
    dapi::DirSetAttributes(kGatewayDn, attributes);
    dapi::DirCreateObject(kExtensionDn, "Admin-Extension");
    dapi::DirSetAttributes(kExtensionDn, {{"Admin-Extension-Dll", {DirValue::Text("zel3eadm.dll")}},
                                          {"Admin-Display-Name", {DirValue::Text("ZEL Gateway Extension for i386")}}});
  }

  // The block the gateway service would take now: the last "ZEL3Data".
  static std::string StoredBlock() {
    dapi::DirObject object;
    if (dapi::DirGetObject(kGatewayDn, &object) != 0) return {};
    const dapi::DirAttribute* data = object.Find("Extension-Data");
    if (data == nullptr) return {};
    // These entries only point into object's bytes, so the result is copied into a string before
    // object goes away.
    std::vector<SBinary> values;
    for (const auto& v : data->values)
      values.push_back(
          SBinary{static_cast<ULONG>(v.bytes.size()), reinterpret_cast<LPBYTE>(const_cast<char*>(v.bytes.data()))});
    SBinaryArray array{static_cast<ULONG>(values.size()), values.data()};
    const SBinary* found = FindSettingsBlock(array);
    return found ? std::string(reinterpret_cast<const char*>(found->lpb), found->cb) : std::string();
  }
};

}  // namespace zel::admintest
