// Installing a gateway instance with the kit's setup (gateway_install.h).
#include "gateway/e2e/gateway_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/dapi/directory.h"
#include "platform/mapi/buffer.h"
#include "platform/tools/tests/tool_run.h"
#include "platform/win32/files.h"
#include "setupapi/first_settings_block.h"

namespace gateway_e2e {
namespace {

// The answers of a person who installs a gateway site on this computer's
// server with the defaults of every dialog.
std::string Answers(const GatewayInstance& instance) {
  // Each dialog line is followed by the answers for that dialog. The site and the directory go in
  // as they are, one answer to a line, so neither may contain a line break.
  return "dialog 114\npress 1007\n"  // Install
         "dialog 117\npress 1008\n"  // a gateway site
         "dialog 102\npress 1007\n"  // this computer
         "dialog 101\nselect 1000 " +
         instance.site +
         "\npress 1007\n"
         "dialog 103\ntext 1005 e2e-password\ntext 1006 " +
         instance.serviceDirectory + "\npress 1007\n";
}

// True when the six settings still have GatewayInstance's initial values. The site and directory
// are not compared, because setup receives those through the answers.
bool SetupDefaults(const GatewayInstance& i) {
  return i.inboundIdle == -1 && i.outboundIdle == -1 && i.inboundThreads == 4 && i.outboundThreads == 4 &&
         i.inboundPacing == 0 && i.outboundPacing == 0;
}

}  // namespace

std::string GatewayObjectDn(const GatewayInstance& instance) {
  return instance.site + "/cn=Configuration/cn=Connections/cn=ZEL Gateway";
}

// Leaves block untouched on failure; it is assigned only once the whole block has been encoded.
HRESULT FirstSettingsBlock(const GatewayInstance& instance, std::string* block) {
  zel::setup::FirstSettings settings;
  HRESULT hr = zel::setup::FirstSettingsValues(instance.serviceDirectory + "\\OUT", instance.serviceDirectory + "\\IN",
                                               &settings);
  if (FAILED(hr)) return hr;
  // The order is the slot order from values[2] on: outboundPacing is longs[5], so it lands in
  // values[7], the "setting 7" of the start failure test. Slots 0 and 1 keep what
  // FirstSettingsValues put there. No range is checked, which lets that test store 300001.
  const long longs[] = {
      instance.inboundThreads, instance.outboundThreads, 1, 1, instance.inboundPacing, instance.outboundPacing,
      instance.inboundIdle,    instance.outboundIdle};
  for (size_t i = 0; i < std::size(longs); ++i) settings.values[2 + i].Value.l = static_cast<LONG>(longs[i]);
  ULONG size = 0;
  LPBYTE bytes = nullptr;
  hr = zel::setup::HrWriteExtensionDataA("ZEL3Data", zel::setup::kFirstSettingsCount, settings.values, &size, &bytes);
  if (FAILED(hr)) return hr;
  // The block is binary and may hold zero bytes, so the size is passed; the copy must come before
  // the buffer is freed.
  block->assign(reinterpret_cast<const char*>(bytes), size);
  MAPIFreeBuffer(bytes);
  return S_OK;
}

HRESULT InstallGateway(const GatewayInstance& instance, std::string* failure) {
  // Only its owner may read an answer file.
  std::string answers = (zel::win32::MachineFolder() / "install.answers").string();
  std::string text = Answers(instance);
  int fd = open(answers.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A short write counts as failure, since setup would otherwise run on a cut-off script.
  bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) close(fd);
  if (!written) {
    *failure = "the answer file cannot be written";
    return E_FAIL;
  }
  // The paths travel as $0 and $1, so the shell does not split them at spaces. A failed cd also
  // gives a nonzero exit.
  tooltest::Result setup =
      tooltest::Run("sh", {"-c", "cd \"$0\" && exec ./ZEL3ESET --answers \"$1\"", ZEL_SETUP_FOLDER, answers}, true);
  // Removed before the exit code is looked at, so the password does not stay on disk when setup
  // fails.
  std::filesystem::remove(answers);
  if (setup.exit != 0) {
    *failure = "setup: " + setup.out;
    return E_FAIL;
  }
  // Past this point the directory object made by setup must exist, as its Extension-Data is
  // replaced.
  if (SetupDefaults(instance)) return S_OK;
  std::string block;
  HRESULT hr = FirstSettingsBlock(instance, &block);
  if (SUCCEEDED(hr) &&
      zel::dapi::DirSetAttributes(GatewayObjectDn(instance),
                                  {{"Extension-Data", {zel::dapi::DirValue::Bytes(block)}}}) != ERROR_SUCCESS)
    hr = E_FAIL;
  if (FAILED(hr)) *failure = "the gateway's settings cannot be written";
  return hr;
}

}  // namespace gateway_e2e
