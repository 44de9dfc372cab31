// The install flow: one gateway instance into an Exchange site, or what a
// downstream site needs to address the gateway. Every failure shows its
// message and ends setup through the failure exit, which first removes the
// gateway service when this run installed it.
#include <chrono>
#include <string>

#include "platform/mapi/profile.h"
#include "platform/win32/files.h"
#include "platform/win32/sync.h"
#include "setupapi/dialogs/dialog_ids.h"
#include "setupapi/first_settings_block.h"
#include "setupapi/setup_calls.h"
#include "setupapi/setup_dialog_steps.h"
#include "setupapi/setup_exits.h"
#include "setupapi/setup_flows.h"
#include "setupapi/toolkit_layer.h"

namespace zel::setup {
namespace {

// Carries a run from the questions put to the user to the last copied file, with SetupState
// holding the answers between the steps. InstallGatewayInstance sets the order: shares and disk
// space, the service, version checks, removal and copying of the two server components, their
// registration, then the site's proxies. A downstream site is finished at that point; a gateway
// site goes on to the gateway object, converters, counters and program files. Fail does not
// return, so each step can count on the ones before it.
constexpr const char kDependencies[] = "msexchangesa\0msexchangeds\0msexchangeis\0msexchangemta\0";
// zel_out carries the reports of MTS-OUT as well as the envelopes; zel_in
// is registered the same way.
constexpr const char kConverterClasses[] = "ENVELOPE.IPM\0REPORT.IPM\0";
constexpr const char* kExtensionFile = "zel3eadm.dll";
constexpr const char* kProxyGeneratorFile = "zel3eprx.dll";
constexpr DWORD kProgressLimitMs = 30000;
constexpr CMO kRemoveMode = 256;
constexpr DWORD kErrorInvalidServiceAccount = 1057;

[[noreturn]] void Fail(DWORD id, std::initializer_list<SetupInsert> inserts = {}) {
  SetupMessageBox(id, inserts);
  SetupFatalExit();
}

// Fits steps whose message takes the result code as its one insert; others call Fail themselves.
// Only negative codes count as failures, so calls that return a plain system error as a LONG need
// their own test against zero.
void CheckStep(HRESULT hr, DWORD id) {
  if (FAILED(hr)) Fail(id, {hr});
}

// Removes a backup of an installed file, backs the file up under that name
// and removes the backup again: the file is gone, whatever was there.
void ClearInstalledFile(const std::string& directory, const char* file) {
  std::string path = directory + "\\" + file;
  std::string backup = std::string(file) + ".bak";
  std::string backupPath = directory + "\\" + backup;
  SetupRemoveFile(backupPath.c_str(), kRemoveMode);
  SetupBackupFile(path.c_str(), backup.c_str());
  SetupRemoveFile(backupPath.c_str(), kRemoveMode);
}

// Steps 6a to 6c: dialog 103 until the service is installed (a gateway
// site) or its values are given (a downstream site).
void InstallService(const std::string& server, const std::string& site, bool gateway) {
  SetupState& s = State();
  ServiceParameters& p = s.parameters;
  // Set before the loop, not in it: when the account is refused, the dialog comes back with the
  // account last entered, while the names and the directory return to their defaults.
  p.account = s.installingAccount;
  for (;;) {
    p.directoryName = "ZEL Gateway";
    p.serviceName = "ZEL Gateway";
    p.directory = "c:\\zel3\\gates\\exchange";
    SetupSetSymbol(kDirNameTextIn, p.directoryName.c_str());
    SetupSetSymbol(kSvcNameTextIn, p.serviceName.c_str());
    SetupSetSymbol(kAccountTextIn, p.account.c_str());
    SetupSetSymbol(kPasswordTextIn, p.password.c_str());
    SetupSetSymbol(kDirectoryTextIn, p.directory.c_str());
    AskServiceParameters({"Gateway", "Performance", "Converter"}, s.sourceDirectory, &p);
    // The symbol is emptied as soon as the dialog is over, so the password does not stay among the
    // setup symbols. The copy in p is still needed for the install call and is wiped after the
    // loop.
    SetupSetSymbol(kPasswordTextIn, "");
    // A downstream site gets no service; its values are taken from the dialog and no rollback is
    // set.
    if (!gateway) break;
    std::string image = p.directory + "\\zel3eapi.exe";
    HRESULT hr = Calls().installService(server.c_str(), site.c_str(), p.serviceName.c_str(), kGatewayServiceName,
                                        kGatewayCommonName, kObjectGuid, kProductKey, image.c_str(), kDependencies,
                                        p.account.c_str(), p.password.c_str());
    if (hr == HRESULT_FROM_WIN32(ERROR_SERVICE_EXISTS)) Fail(0xC000041C);
    // A refused account is the one error the user can correct here, so the dialog is shown again
    // instead of ending setup.
    if (hr == HRESULT_FROM_WIN32(kErrorInvalidServiceAccount)) {
      SetupMessageBox(0xC000041D);
      continue;
    }
    CheckStep(hr, 0xC0000411);
    // Set only after the install has succeeded, so a service that was there before this run is
    // never removed by it. A failed removal is just reported: calling Fail here would enter the
    // failure exit a second time.
    SetFailureRollback([] {
      HRESULT removed = Calls().removeService(kGatewayServiceName);
      if (FAILED(removed)) SetupMessageBox(0xC0000412, {removed});
    });
    break;
  }
  ForgetPassword(&p.password);
}

void WaitForProxyGeneration(const std::string& server) {
  // A steady clock keeps the limit right when the system time is changed during the wait.
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The pause comes before the query, so generation has a moment to get going. The limit is
    // tested only after a query, so at least one is made and the wait may overrun by a pause and a
    // call.
    Sleep(ProxyProgressPause());
    ProxyProgressRecord progress{};
    DWORD types = 0, failed = 0, done = 0, total = 0;
    LONG rc = Calls().getProxyGenerationProgress(server.c_str(), &progress, &types, &failed, &done, &total);
    if (rc != 0) Fail(0xC0000417, {server, kAddressType, rc});
    if (done == total) return;
    // A generation that takes longer goes on without setup.
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kProgressLimitMs)) return;
  }
}

}  // namespace

void InstallGatewayInstance() {
  SetupState& s = State();
  // File names are appended to this as they are, so it has to end in a backslash. The share
  // directories do not, and get one where they are used.
  const std::string& source = s.sourceDirectory;
  char system[261];
  UINT n = GetSystemDirectoryA(system, sizeof system);
  // When the buffer is too small the call returns the length it needs, so a result of sizeof
  // system or more means that no path was stored.
  if (n == 0 || n >= sizeof system) Fail(0xC00003ED);
  s.systemDirectory = system;

  const bool gateway = AskSiteType(IDD_SITE_TYPE, "") == "YES";
  s.kind = gateway ? SiteKind::kGateway : SiteKind::kDownstream;
  AskExchangeServer(&s.server);
  AskSite(s.server, &s.site);
  const std::string server = s.server, site = s.site;

  // The indexes 0 and 1 keep the records of the two shares apart. The connect function has already
  // shown its message, so the exit is called directly and not through Fail.
  ServerShare addIns, address;
  if (!FConnectServerShare(server, "ADD-INS", 0, &addIns) || !FConnectServerShare(server, "ADDRESS", 1, &address))
    SetupFatalExit();
  if (!FCheckDiskSpace(source, {"Extension", "Address"}, addIns.root)) SetupFatalExit();

  // From here on a failure at a gateway site also undoes the service.
  InstallService(server, site, gateway);

  VersionCheck extension, addressType;
  // The extension check is skipped for a downstream site, so its flag has to be cleared by hand;
  // the extension steps below go by it.
  extension.install = FALSE;
  if (gateway && FAILED(HrCheckAdminExtensionVersion(source + kExtensionFile, server, site, &extension)))
    SetupFatalExit();
  if (FAILED(HrCheckAddressTypeVersion(source + kProxyGeneratorFile, server, site, &addressType))) SetupFatalExit();

  // The registration is removed before the file, so the site does not keep an entry for an
  // extension whose file is gone.
  if (gateway && extension.install && extension.replace) {
    HRESULT hr = Calls().removeAdminExtension(server.c_str(), site.c_str(), kAddressType, kMachineType);
    if (FAILED(hr)) Fail(0xC0000406, {kAddressType, hr});
    ClearInstalledFile(addIns.directory, kExtensionFile);
  }
  if (addressType.install && addressType.replace) {
    HRESULT hr = Calls().removeAddressType(server.c_str(), site.c_str(), kAddressType, kMachineType);
    if (FAILED(hr)) Fail(0xC0000408, {kAddressType, hr});
    ClearInstalledFile(address.directory, kProxyGeneratorFile);
  }

  // The copy list is shared by the whole run and starts empty here. A component the user declined
  // is not queued, and with neither accepted nothing is copied. The copy comes before the
  // registrations, which name these files.
  SetupResetCopyList();
  if (extension.install) SetupAddSectionFiles("Extension", source.c_str(), addIns.directory.c_str());
  if (addressType.install) SetupAddSectionFiles("Address", source.c_str(), address.directory.c_str());
  if (extension.install || addressType.install) SetupCopyFiles();

  if (gateway && extension.install) {
    // The version registered is that of the source file, as read by the check above.
    HRESULT hr =
        Calls().installAdminExtension(server.c_str(), site.c_str(), "ZEL Gateway Extension for i386", kAddressType,
                                      extension.high, extension.low, kExtensionFile, kMachineType);
    if (FAILED(hr)) Fail(0xC0000405, {kAddressType, hr});
  }
  if (addressType.install) {
    HRESULT hr =
        Calls().installAddressType(server.c_str(), site.c_str(), "ZEL Address Generator for i386", kAddressType,
                                   addressType.high, addressType.low, kProxyGeneratorFile, kMachineType);
    if (FAILED(hr)) Fail(0xC0000407, {kAddressType, hr});
    // An existing template with the same key is removed first, so the install below does not meet
    // it.
    if (SUCCEEDED(Calls().addressTemplateExists(server.c_str(), site.c_str(), "ZEL", kAddressType, "409"))) {
      hr = Calls().removeAddressTemplate(server.c_str(), site.c_str(), "ZEL", kAddressType, "409");
      if (FAILED(hr)) Fail(0xC000040A, {kAddressType, "409", hr});
    }
    hr = Calls().installAddressTemplate(
        server.c_str(), site.c_str(), "ZEL Address", "ZEL", (source + "zel3eadt.oel").c_str(), kAddressType,
        (source + "zel3epmt.blt").c_str(), (source + "zel3eprt.blt").c_str(), (source + "zel3eadt.blt").c_str(), "409",
        "", (source + "zel3eadt.hlp").c_str(), "zel3eadt.hlp");
    if (FAILED(hr)) Fail(0xC0000409, {kAddressType, "409", hr});
  }

  std::string proxy;
  CheckStep(HrBuildSiteProxy(kAddressType, site, &proxy), 0xC000040B);
  CheckStep(Calls().installGatewayProxy(server.c_str(), site.c_str(), proxy.c_str()), 0xC0000415);
  CheckStep(Calls().setGatewayBit(server.c_str(), site.c_str(), server.c_str()), 0xC0000422);
  // Built from the network name, not the drive letter: the letter is a mapping made for this
  // setup, while the registered path has to hold afterwards.
  std::string messageFile = address.network + "\\" + kAddressType + "\\" + kMachineType + "\\" + kProxyGeneratorFile;
  if (!Calls().registerEventSource(server.c_str(), "ZEL3EPRX", messageFile.c_str(), 7)) Fail(0xC000040D, {messageFile});
  if (LONG rc = Calls().startProxyGeneration(server.c_str(), kAddressType, 1); rc != 0)
    Fail(0xC0000416, {server, kAddressType, rc});
  WaitForProxyGeneration(server);
  // The success exit must not return, since all that follows is meant for a gateway site only.
  if (!gateway) SetupSuccessExit();

  // A gateway object left by an earlier install is removed, so the new one starts from the first
  // settings block.
  if (SUCCEEDED(Calls().gatewayExists(server.c_str(), site.c_str(), kGatewayCommonName)))
    CheckStep(Calls().removeGateway(server.c_str(), site.c_str(), kGatewayCommonName), 0xC0000419);
  const std::string& directory = s.parameters.directory;
  // The same two strings go into the settings block and into the directory creation near the end,
  // so the gateway is told of exactly the directories that setup makes.
  const std::string inbound = directory + "\\OUT", outbound = directory + "\\IN";
  std::string blockFile;
  HRESULT hr = HrWriteExtensionDataFile(inbound, outbound, &blockFile);
  // The gateway is installed only if the block file was written; hr carries whichever of the two
  // failed to one message.
  if (SUCCEEDED(hr))
    hr = Calls().installGateway(server.c_str(), site.c_str(), s.parameters.directoryName.c_str(), kGatewayCommonName,
                                kAddressType, blockFile.c_str(), kAddressType, s.installingAccount.c_str(), 0);
  // The file is deleted before hr is checked, because a failing CheckStep does not come back and
  // would leave it behind.
  if (!blockFile.empty()) DeleteFileA(blockFile.c_str());
  CheckStep(hr, 0xC0000418);
  if (LONG rc = Calls().rebuildRoutingTable(server.c_str()); rc != 0) Fail(0xC000040F, {rc});

  // Converters registered under the older library names are removed before the current ones are
  // added, and only where they are found.
  for (const char* old : {"ipm_out.dll", "ipm_in.dll"})
    if (FConverterRegistered(old)) Calls().removeMessageConverter(old);
  // The second member of each pair is the same text that the first settings block holds as value
  // 16 or 17, so the two places have to change together.
  for (const auto& [library, point] :
       {std::pair{"zel_in.dll", "ZEL.INBOUND"}, std::pair{"zel_out.dll", "ZEL.OUTBOUND"}})
    if (HRESULT installed = Calls().installMessageConverter(library, library, kConverterClasses, "", point);
        FAILED(installed))
      Fail(0xC0000410, {library, installed});

  // The Performance section is copied to this same system directory below; the registered path and
  // the copy target must agree.
  std::string counterLibrary = s.systemDirectory + "\\zel3eper.dll";
  CheckStep(Calls().installServicePerfMon(kGatewayServiceName, kPerformanceObject, counterLibrary.c_str(),
                                          "OpenGatewayPerformanceData", "CollectGatewayPerformanceData",
                                          "CloseGatewayPerformanceData"),
            0xC0000413);
  if (!Calls().runLodctr("counters.ini")) Fail(0xC0000414);

  SetupCreateDirectory(inbound.c_str(), cmoVital);
  SetupCreateDirectory(outbound.c_str(), cmoVital);
  // Without the reset, the sections queued for the server shares would be copied again with these.
  SetupResetCopyList();
  SetupAddSectionFiles("Gateway", source.c_str(), directory.c_str());
  SetupAddSectionFiles("Performance", source.c_str(), s.systemDirectory.c_str());
  SetupAddSectionFiles("Converter", source.c_str(), directory.c_str());
  SetupCopyFiles();
  // Cleared only after the last copy: until then a failure removes the service, and from here on
  // it is to stay.
  SetFailureRollback(nullptr);
  SetupSuccessExit();
}

}  // namespace zel::setup
