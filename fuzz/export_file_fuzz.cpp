// The readers of directory export files over arbitrary bytes: the batch
// export is a component outside the library, so its file is outside input.
// The bytes stand in for the export's result; the imports that follow go
// nowhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/global_memory.h"
#include "setupapi/exchinst/dir_files.h"
#include "setupapi/exchinst/exchinst.h"

namespace {

std::string g_exported;

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string temp = (zel::win32::MachineFolder() / "fuzz-temp").string();
  std::filesystem::create_directories(temp);
  setenv("TMP", (temp + "/").c_str(), 1);
  setenv("COMPUTERNAME", "EXSRV", 1);
  zel::exchinst::SetDapiCalls({[](const DAPI_PARAMS*) { return DWORD{0}; },
                               [](const DAPI_PARAMS* p) {
                                 std::ofstream(zel::win32::HostPath(p->pszFileName), std::ios::binary | std::ios::trunc)
                                     << g_exported;
                                 return DWORD{0};
                               }});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Setup();
  g_exported.assign(reinterpret_cast<const char*>(data), size);
  LPSTR list = nullptr;
  if (SUCCEEDED(HrEnumOrganizations("", "EXSRV", &list)) && list != nullptr) GlobalFree(list);
  DWORD high = 0, low = 0;
  HrGetAddressTypeVersion("EXSRV", "/o=O/ou=S", "ZEL", "i386", &high, &low);
  HrMergeGatewayProxy("EXSRV", "/o=O/ou=S", "ZEL:x", 1);
  HrMergeGatewayProxy("EXSRV", "/o=O/ou=S", "ZEL:x", 0);
  HrSetGatewayBit("EXSRV", "/o=O/ou=S", "EXSRV");
  return 0;
}
