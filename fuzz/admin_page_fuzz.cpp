// The gateway's page in the administrator host over an arbitrary
// Extension-Data value: whatever a tool wrote into the directory, the host
// finds (or does not find) the block, the page reads and shows it, and
// Apply either refuses or writes a block the service can read.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/adminhost/property_sheet.h"
#include "platform/dapi/directory.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"
#include "platform/win32/module.h"

namespace {
const std::string kSite = "/o=ORG/ou=SITE";
const std::string kGateway = kSite + "/cn=Configuration/cn=Connections/cn=ZEL Gateway";
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A machine folder of its own, never the current directory's.
  if (getenv("ZEL_MACHINE") == nullptr) {
    char folder[] = "/tmp/zel-fuzz-admin-XXXXXX";
    if (mkdtemp(folder) != nullptr) setenv("ZEL_MACHINE", folder, 1);
  }
  zel::ui::ForceFace(zel::ui::FaceKind::Headless);
  zel::ui::SetMessageBoxHook([](const zel::ui::MessageBoxCall&) { return IDOK; });
  using zel::dapi::DirValue;
  zel::dapi::DirCreateObject(kGateway, "Mail-Gateway");
  zel::dapi::DirSetAttributes(kGateway, {{"Extension-Name", {DirValue::Text("ZEL")}}});
  std::string extension = kSite + "/cn=Configuration/cn=Add-Ins/cn=ZEL:i386";
  zel::dapi::DirCreateObject(extension, "Admin-Extension");
  zel::dapi::DirSetAttributes(extension, {{"Admin-Extension-Dll", {DirValue::Text("zel3eadm.dll")}}});
  LoadLibraryA("zel3eadm.dll");  // kept loaded for the whole run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zel::dapi::DirValue;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  zel::dapi::DirSetAttributes(kGateway, {{"Extension-Data", {DirValue::Bytes(bytes)}}});
  zel::adminhost::SheetOptions options;
  options.account = zel::adminhost::Account{"root", true};
  auto sheet = zel::adminhost::PropertySheet::Open(kGateway, options, nullptr);
  if (!sheet) return 0;
  zel::ui::SelectTab(sheet->Window(), zel::adminhost::IDC_SHEET_TABS, sheet->PageCount() - 1);
  sheet->Apply();
  zel::ui::ClearMessageBoxes();
  return 0;
}
