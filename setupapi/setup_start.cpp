// The setup program's start: one run at a time, MAPI, the registry entry
// points and the dialog library, then the checks before the first dialog.
#include <cstring>

#include "platform/mapi/mapi_init.h"
#include "platform/setupkit/frame.h"
#include "platform/ui/window.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"
#include "platform/win32/named_mutex.h"
#include "setupapi/dialogs/dialog_ids.h"
#include "setupapi/exchinst/exchinst.h"
#include "setupapi/setup_dialog_steps.h"
#include "setupapi/setup_exits.h"
#include "setupapi/setup_flows.h"
#include "setupapi/system_helpers.h"
#include "setupapi/toolkit_layer.h"

namespace zel::setup {
namespace {

// What the start holds; also let go when an exit unwinds instead of ending
// the process (tests).
struct StartHolds {
  HANDLE mutex = nullptr;
  bool mapi = false;
  HMODULE dialogs = nullptr;
  ~StartHolds() {
    if (dialogs) FreeLibrary(dialogs);
    FreeRegistryEntryPoints();
    if (mapi) MAPIUninitialize();
    if (mutex) CloseHandle(mutex);
  }
};

}  // namespace

int SetupMain(const char* commandLine) {
  ResetSetupState();
  if (SetupToolkitStart(commandLine) <= 0) return 0;
  ShowWindow(zel::setupkit::FrameWindow(), SW_SHOWMAXIMIZED);
  // The platform's dialogs are drawn with their own frames: there are no
  // 3-D controls to register.
  {
    StartHolds holds;
    holds.mutex = CreateMutexA(nullptr, FALSE, kSetupMutex);
    if (holds.mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
      SetupMessageBox(0xC00003F8);
    } else if (HRESULT hr = MAPIInitialize(nullptr); FAILED(hr)) {
      SetupMessageBox(0xC00003EA, {hr});
    } else {
      holds.mapi = true;
      if (FLoadRegistryEntryPoints() && (holds.dialogs = LoadLibraryA(kDialogLibrary)) != nullptr) RunSetup();
    }
  }
  SetupToolkitEnd();
  return 0;
}

void RunSetup() {
  SetupState& s = State();
  SetupShowWaitCursor();
  SetupSetFrameBitmap(kDialogLibrary, IDB_FRAME);
  SetupSetFrameTitle(kSetupCaption);

  char current[MAX_PATH + 1] = {};
  DWORD n = GetCurrentDirectoryA(sizeof current, current);
  if (n > MAX_PATH) current[0] = '\0';
  s.sourceDirectory = current;
  if (s.sourceDirectory.empty() || s.sourceDirectory.back() != '\\') s.sourceDirectory += '\\';
  const std::string inf = s.sourceDirectory + kInfFile;
  if (!FInfFileExists(inf.c_str(), 1)) {
    SetupMessageBox(0xC00003EE, {kInfFile});
    SetupFatalExit();
  }
  if (!FRunningAsAdministrator()) {
    SetupMessageBox(0xC00003F4);
    SetupFatalExit();
  }
  char domain[261] = {}, user[261] = {};
  DWORD domainSize = sizeof domain, userSize = sizeof user;
  if (!FGetCurrentAccount(&domainSize, &userSize, domain, user)) {
    SETUP_INTERNAL_ERROR();
    SetupFatalExit();
  }
  s.installingAccount = std::string(domain) + "\\" + user;

  SetupOpenInf(inf.c_str());
  SetupAddBillboard(kDialogLibrary, IDD_WELCOME, kModelessDlgProc, 30);
  SetupSetProgress(-1, 150);
  if (!FNetworkRunning()) {
    SetupMessageBox(0xC00003F1);
    SetupFatalExit();
  }
  if (AskButtonChoice(IDD_INSTALL_REMOVE, "") == "REMOVE") RemoveGatewayInstance();
  InstallGatewayInstance();
}

}  // namespace zel::setup
