// The remove flow: an installed instance, chosen by its display name, taken
// off the machine: its gateway object, its place in the counters' Linkage
// list (and the counters when it was the last), its service, the
// conversion registrations, and on request its directory.
#include <strings.h>

#include <cstring>
#include <memory>

#include "platform/win32/global_memory.h"
#include "platform/win32/registry.h"
#include "setupapi/dialogs/dialog_ids.h"
#include "setupapi/setup_calls.h"
#include "setupapi/setup_dialog_steps.h"
#include "setupapi/setup_exits.h"
#include "setupapi/setup_flows.h"
#include "setupapi/toolkit_layer.h"

namespace zel::setup {
namespace {

constexpr int kIdYes = 6, kIdNo = 7;

// Being noreturn, it lets the flows below go on without an else: whatever follows a call to it may
// assume that the step succeeded.
[[noreturn]] void Fail(DWORD id, std::initializer_list<SetupInsert> inserts = {}) {
  SetupMessageBox(id, inserts);
  SetupFatalExit();
}

// A string of the installation library, taken over; empty on failure.
bool TakeString(HRESULT hr, LPSTR text, std::string* out) {
  // Ownership is taken before hr is tested, so text returned along with a failure is freed as
  // well; the copy into out is made while own still holds the block.
  GlobalText own(text);
  if (FAILED(hr) || text == nullptr) return false;
  *out = text;
  return true;
}

// The program's directory: its path without the program's name.
std::string ProgramDirectory(const std::string& program) {
  size_t last = program.find_last_of(":\\");
  if (last == std::string::npos) return {};
  // "C:\app\svc.exe" gives "C:\app", without the trailing backslash. "C:\svc.exe" keeps it (last
  // is 2) and gives "C:\", because a bare "C:" would mean the drive's current directory.
  // "C:svc.exe" gives "C:".
  return program[last] == ':' || last == 2 ? program.substr(0, last + 1) : program.substr(0, last);
}

// Fills State().removal from the chosen display name and returns true only when the whole choice
// is usable. On false the caller shows the list again, and the next nonempty choice starts from a
// cleared record.
bool FReadServiceParameters(const std::string& choice, const std::vector<std::string>& serviceNames,
                            const std::vector<std::string>& displayNames) {
  RemovalChoice& r = State().removal;
  if (choice.empty()) return SetupMessageBox(0xC000041E), false;
  r = RemovalChoice{};
  // The two lists run in parallel, so the index of the display name finds the service name; the
  // shorter list bounds the loop, and the first match wins, case ignored.
  for (size_t i = 0; i < displayNames.size() && i < serviceNames.size(); ++i)
    if (strcasecmp(displayNames[i].c_str(), choice.c_str()) == 0) {
      r.serviceName = serviceNames[i];
      r.displayName = displayNames[i];
      break;
    }
  std::string program;
  // The four library readers share one signature, so a single lambda serves them all. It reads
  // r.serviceName when it is called, which is why the lookup above has to come first.
  auto read = [&r](decltype(&HrGetServiceServerName) reader, std::string* out) {
    LPSTR text = nullptr;
    HRESULT hr = reader(r.serviceName.c_str(), &text);
    return TakeString(hr, text, out);
  };
  if (!read(&HrGetServiceServerName, &r.homeServer) || !read(&HrGetServiceSiteDN, &r.site) ||
      !read(&HrGetServiceCommonName, &r.commonName) || !read(&HrGetServiceExecutableName, &program)) {
    SETUP_INTERNAL_ERROR();
    return false;
  }
  r.directory = ProgramDirectory(program);
  // Yes and No both carry on and differ only in whether the directory goes; any other answer
  // returns to the list of services.
  int answer = SetupMessageBox(0x800001F5, {r.directory});
  if (answer != kIdYes && answer != kIdNo) return false;
  r.deleteDirectory = answer == kIdYes;
  if (!FExchangeServerRunning(r.homeServer)) return SetupMessageBox(0xC00003F6, {r.homeServer}), false;
  return true;
}

void AskServiceToRemove(const char* productKey) {
  const char* helpKey = "Choose a service.";
  SetupSetSymbol(kHelpKey, helpKey);
  ShowStatus(IDD_STATUS_SERVICES);
  LPSTR services = nullptr, displays = nullptr;
  HRESULT hr = HrEnumProductServices(productKey, &services, &displays);
  // Both lists get an owner before hr is examined, so the error branches need no release of their
  // own.
  GlobalText ownServices(services), ownDisplays(displays);
  if (FAILED(hr)) {
    PopStatus();
    Fail(0xC00003FB, {"", hr});
  }
  // Success without a list means there is nothing to remove, so setup ends by its success exit and
  // not as a failure.
  if (services == nullptr || displays == nullptr) {
    PopStatus();
    SetupMessageBox(0x40000002);
    SetupSuccessExit();
  }
  std::vector<std::string> serviceNames = MultiStrings(services), displayNames = MultiStrings(displays);
  FillListSymbol(kListItemsIn, displayNames);
  PopStatus();
  for (;;) {
    RunDialogLoop(IDD_CHOOSE_SERVICE, kListDlgProc, helpKey);
    char choice[1023] = {};
    SetupGetSymbol(kListItemsOut, choice, sizeof choice);
    // The list dialog is popped before the choice is checked, so a rejected choice leaves no old
    // copy beneath the one the next pass shows.
    SetupPopDialogs(1);
    bool accepted = FReadServiceParameters(choice, serviceNames, displayNames);
    helpKey = "Choose a service to remove.";
    if (accepted) break;
  }
  SetupPopAllDialogs();
}

}  // namespace

BOOL FConverterRegistered(const char* library) {
  std::string path = std::string("MAPI Conversions\\") + library + "\\GetTrivialVector";
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  char point[200] = {};
  // One byte is held back because the registry may return a string without its terminating zero;
  // the zeroed last byte then ends it. A value over 199 bytes makes the query fail, and the answer
  // is FALSE.
  DWORD type = 0, size = sizeof point - 1;
  LONG rc = RegQueryValueExA(key, "Point", nullptr, &type, reinterpret_cast<BYTE*>(point), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return FALSE;
  return std::strcmp(point, "ZEL.INBOUND") == 0 || std::strcmp(point, "ZEL.OUTBOUND") == 0 ? TRUE : FALSE;
}

void RemoveGatewayInstance() {
  AskServiceToRemove(kProductKey);
  // A copy, which must outlive the server and site pointers taken from it below.
  const RemovalChoice r = State().removal;
  const char* server = r.homeServer.c_str();
  const char* site = r.site.c_str();

  ShowStatus(IDD_STATUS_SERVICE);
  BOOL running = Calls().stopService(r.serviceName.c_str());
  PopStatus();
  // This stands ahead of the removal calls, so a service that did not stop leaves the installation
  // as it was.
  if (running) Fail(0xC0000421, {r.displayName});

  // If the existence test does not succeed the object is skipped, so an instance that has lost its
  // gateway object can still have the rest removed.
  if (SUCCEEDED(Calls().gatewayExists(server, site, r.commonName.c_str()))) {
    HRESULT hr = Calls().removeGateway(server, site, r.commonName.c_str());
    if (FAILED(hr)) Fail(0xC0000419, {hr});
  }
  BOOL emptied = FALSE;
  HRESULT hr = Calls().removeServicePerfMon(r.serviceName.c_str(), kPerformanceObject, &emptied);
  if (FAILED(hr)) Fail(0xC0000419, {hr});
  // The counters are shared by the instances and go only when the call above reports the list
  // emptied. The order is fixed by the short circuit: the registry entries are removed only after
  // runUnlodctr has succeeded.
  if (emptied && (!Calls().runUnlodctr(kPerformanceObject) || FAILED(Calls().removeRegistry(kPerformanceObject))))
    Fail(0xC000041B);
  hr = Calls().removeService(r.serviceName.c_str());
  if (FAILED(hr)) Fail(0xC0000412, {hr});

  Calls().removeMessageConverter("zel_out.dll");
  HRESULT last = Calls().removeMessageConverter("zel_in.dll");
  // These two names are removed only where their "Point" value is one of the two
  // FConverterRegistered knows; a registration with another value stays.
  for (const char* old : {"ipm_out.dll", "ipm_in.dll"})
    if (FConverterRegistered(old)) last = Calls().removeMessageConverter(old);
  // The directory goes after the service that runs from it has been removed, and only if the user
  // answered Yes.
  if (r.deleteDirectory) DeleteDirectoryTree(r.directory.c_str());
  if (FAILED(last)) SetupFatalExit();
  SetupSuccessExit();
}

}  // namespace zel::setup
