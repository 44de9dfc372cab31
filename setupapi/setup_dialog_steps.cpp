// The setup program's dialog steps and their checks.
#include "setupapi/setup_dialog_steps.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/mapi/profile.h"
#include "platform/setupkit/symbols.h"
#include "platform/win32/computer_name.h"
#include "platform/win32/files.h"
#include "platform/win32/global_memory.h"
#include "setupapi/dialogs/dialog_ids.h"
#include "setupapi/exchinst/exchinst.h"
#include "setupapi/setup_exits.h"
#include "setupapi/system_helpers.h"
#include "setupapi/toolkit_layer.h"

namespace zel::setup {
namespace {

constexpr DWORD kMsgChooseServer = 0xC000041F;
constexpr DWORD kMsgServerNotRunning = 0xC00003F6;
constexpr DWORD kMsgNoDirectoryAccess = 0xC0000420;
constexpr DWORD kMsgChooseSite = 0xC000041A;
constexpr DWORD kMsgNoSystemDirectory = 0xC00003ED;
constexpr DWORD kMsgNoDirectoryName = 0xC00003FC;
constexpr DWORD kMsgNoServiceName = 0xC00003FD;
constexpr DWORD kMsgNoAccount = 0xC00003FE;
constexpr DWORD kMsgNoPassword = 0xC00003FF;
constexpr DWORD kMsgNoDirectory = 0xC0000400;
constexpr DWORD kMsgRootDirectory = 0xC0000401;
constexpr DWORD kMsgSourceDirectory = 0xC00003E9;
constexpr DWORD kMsgNotWritable = 0xC00003F5;
constexpr DWORD kMsgNotEmpty = 0x800001F4;
constexpr DWORD kMsgNeedSpace = 0xC00003F0;
constexpr int kIdYes = 6;

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // signed char above 127 would give.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void ShowNormalCursor() {
  if (HANDLE normal = SetupSavedCursor()) SetupRestoreCursor(normal);
}

// One showing: the normal cursor while it waits, then the event.
std::string ShowOnce(WORD dialogId, const char* procedure) {
  // Shows the dialog a single time and leaves it on the dialog stack; popping it is up to the
  // caller. The event comes back in upper case, so callers compare it with upper-case literals.
  ShowNormalCursor();
  char event[64] = {};
  SetupShowDialog(kDialogLibrary, dialogId, procedure, event, sizeof event);
  SetupShowWaitCursor();
  return Upper(event);
}

std::string Symbol(const char* symbol, CB size) {
  std::string buffer(size, '\0');
  SetupGetSymbol(symbol, buffer.data(), size);
  // Cuts the buffer at its first zero, so that empty() and comparisons see the text and not the
  // padding.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// "c:\zel3" against "C:\ZEL3\", or two names of one folder (a drive path
// and the host path the setup folder is known by): the same directory.
bool SameDirectory(std::string a, std::string b) {
  while (a.size() > 1 && a.back() == '\\') a.pop_back();
  while (b.size() > 1 && b.back() == '\\') b.pop_back();
  // The comparison by name comes first and needs no disk access. Only when it fails are the paths
  // looked up, and the error_code form of equivalent returns false for a missing directory instead
  // of throwing.
  if (strcasecmp(a.c_str(), b.c_str()) == 0) return true;
  std::error_code ec;
  return std::filesystem::equivalent(zel::win32::HostPath(a), zel::win32::HostPath(b), ec);
}

}  // namespace

// An id missing from the message table is still shown, with style 48. The wait cursor comes back
// after the answer, as the setup code runs under it between dialogs.
int SetupMessageBox(DWORD id, std::initializer_list<SetupInsert> inserts) {
  const SetupMessage* message = FindSetupMessage(id);
  ShowNormalCursor();
  int answer = ShowSetupMessage(id, kSetupCaption, message ? message->style : 48, inserts);
  SetupShowWaitCursor();
  return answer;
}

void ShowInternalError(const char* file, int line) {
  const char* slash = std::strrchr(file, '/');
  SetupMessageBox(0xC00003F9, {slash ? slash + 1 : file, line});
}

// "A\0B\0\0" gives {"A", "B"}: each step skips a string and its zero, and an empty string ends the
// list.
std::vector<std::string> MultiStrings(const char* list) {
  std::vector<std::string> out;
  for (const char* s = list; s != nullptr && *s != '\0'; s += std::strlen(s) + 1) out.emplace_back(s);
  return out;
}

void FillListSymbol(const char* symbol, const std::vector<std::string>& items) {
  // FAddListItem appends, so the symbol is emptied first; otherwise items from an earlier fill
  // would stay in the list.
  SetupSetSymbol(symbol, "");
  for (const std::string& item : items)
    if (!FAddListItem(symbol, item.c_str())) {
      SETUP_INTERNAL_ERROR();
      SetupFatalExit();
    }
}

// The event is thrown away, since a status dialog asks nothing. Each call needs one PopStatus on
// every path that continues, or the later pops would take the wrong dialog.
void ShowStatus(WORD dialogId) {
  char event[64] = {};
  SetupShowDialog(kDialogLibrary, dialogId, kStatusDlgProc, event, sizeof event);
}

void PopStatus() { SetupPopDialogs(1); }

// The accepted dialog is still on the stack on return, so that the caller can read its symbols and
// then pop it. Strings in alsoEnding must be upper case to match.
std::string RunDialogLoop(WORD dialogId, const char* procedure, const char* helpKey,
                          std::initializer_list<const char*> alsoEnding) {
  for (;;) {
    if (helpKey != nullptr) SetupSetSymbol(kHelpKey, helpKey);
    std::string event = ShowOnce(dialogId, procedure);
    if (event == "CANCEL" || event == "EXIT") {
      // AskQuitSetup pops this dialog itself, so the next pass shows it afresh and the stack does
      // not grow.
      AskQuitSetup();
      continue;
    }
    if (event == "OK" || event == "CONTINUE") return event;
    for (const char* ending : alsoEnding)
      if (event == ending) return event;
  }
}

void AskQuitSetup() {
  // Takes off the dialog that was interrupted, which the caller must show again after a return
  // from here.
  SetupPopDialogs(1);
  for (;;) {
    std::string event = ShowOnce(IDD_QUIT, kButtonOnlyDlgProc);
    // Leaving the quit dialog by CANCEL counts as agreeing to quit, unlike in RunDialogLoop, where
    // the same event only raises the question.
    if (event == "CANCEL" || event == "EXIT") {
      SetupPopAllDialogs();
      SetupCleanupAndExit();
    }
    if (event == "OK" || event == "CONTINUE") break;
  }
  SetupPopDialogs(1);
}

std::string AskButtonChoice(WORD dialogId, const char* helpKey) {
  std::string event = RunDialogLoop(dialogId, kButtonOnlyDlgProc, helpKey, {"REMOVE"});
  SetupPopDialogs(1);
  return event;
}

std::string AskSiteType(WORD dialogId, const char* helpKey) {
  std::string event = RunDialogLoop(dialogId, kButtonOnlyDlgProc, helpKey, {"BACK"});
  SetupPopDialogs(1);
  // The "Gateway" button is the dialog's Back.
  return event == "BACK" ? "YES" : "NO";
}

bool FExchangeServerRunning(const std::string& server) {
  ShowStatus(IDD_STATUS_EXCHANGE);
  DWORD state = 0;
  // The second service is queried only if the first query succeeds. The status is popped before
  // returning, so a message from the caller does not appear over it.
  bool running = SUCCEEDED(HrCheckExchangeServiceByIndex(server.c_str(), 4, &state)) &&
                 SUCCEEDED(HrCheckExchangeServiceByIndex(server.c_str(), 1, &state));
  PopStatus();
  return running;
}

void AskExchangeServer(std::string* server) {
  // Sixteen bytes hold the longest computer name, 15 characters, and its zero; the edit limit of
  // "15" and the 16 read back below match this. If the name can't be read, the field starts empty.
  char computer[16] = {};
  DWORD size = sizeof computer;
  if (!GetComputerNameA(computer, &size)) computer[0] = '\0';
  SetupSetSymbol(kEditFocus, "END");
  SetupSetSymbol(kEditTextIn, computer);
  SetupSetSymbol(kEditLimitIn, "15");
  for (;;) {
    RunDialogLoop(IDD_CHOOSE_SERVER, kEditDlgProc, "Choose the Exchange server.");
    std::string chosen = Symbol(kEditTextOut, 16);
    if (chosen.empty()) {
      SetupMessageBox(kMsgChooseServer);
      continue;
    }
    // An empty entry leaves the dialog up under the message, but a named server takes it down
    // first, because the check puts up its own status dialog.
    SetupPopDialogs(1);
    if (!FExchangeServerRunning(chosen)) {
      SetupMessageBox(kMsgServerNotRunning, {chosen});
      continue;
    }
    *server = chosen;
    break;
  }
  SetupPopAllDialogs();
}

void AskSite(const std::string& server, std::string* site) {
  SetupSetSymbol(kHelpKey, "Choose a site.");
  ShowStatus(IDD_STATUS_SITES);
  LPSTR organizations = nullptr, sites = nullptr;
  HRESULT hr = HrEnumOrganizations("", server.c_str(), &organizations);
  GlobalText ownOrganizations(organizations);
  if (FAILED(hr)) {
    PopStatus();
    SetupMessageBox(kMsgNoDirectoryAccess, {server});
    SetupFatalExit();
  }
  // HrEnumSites takes an ordinary string, so passing the whole multi-string hands it just the
  // first organization.
  hr = HrEnumSites(server.c_str(), organizations, &sites);
  GlobalText ownSites(sites);
  if (FAILED(hr)) {
    PopStatus();
    SETUP_INTERNAL_ERROR();
    SetupFatalExit();
  }
  FillListSymbol(kListItemsIn, MultiStrings(sites));
  PopStatus();
  for (;;) {
    RunDialogLoop(IDD_CHOOSE_SITE, kListDlgProc, "Choose a site.");
    std::string chosen = Symbol(kListItemsOut, 1023);
    if (chosen.empty()) {
      SetupMessageBox(kMsgChooseSite);
      continue;
    }
    *site = chosen;
    break;
  }
  SetupPopAllDialogs();
}

// Reads the five values into a local record and hands them over only once they pass, so a rejected
// attempt leaves *parameters untouched.
void AskServiceParameters(const std::vector<std::string>& sections, const std::string& sourceDirectory,
                          ServiceParameters* parameters) {
  for (;;) {
    RunDialogLoop(IDD_INSTALL, kInstallDlgProc, "Enter service parameters.");
    ServiceParameters typed;
    typed.directoryName = Symbol(kDirNameTextOut, 256);
    typed.serviceName = Symbol(kSvcNameTextOut, 256);
    typed.account = Symbol(kAccountTextOut, 515);
    typed.password = Symbol(kPasswordTextOut, 256);
    typed.directory = Symbol(kDirectoryTextOut, 260);
    // The password lives on in the setup state only.
    SetupSetSymbol(kPasswordTextOut, "");
    if (FValidateServiceParameters(sourceDirectory, sections, typed)) {
      // The password already held is wiped before the move replaces it, and the rejected one is
      // wiped below; a plain assignment could leave its characters in memory.
      ForgetPassword(&parameters->password);
      *parameters = std::move(typed);
      break;
    }
    ForgetPassword(&typed.password);
    // Shown again from its input symbols, without what was typed.
    SetupPopDialogs(1);
  }
  SetupPopDialogs(1);
}

// The checks run from cheap to costly and stop at the first that fails, which has shown its own
// message, so the caller just asks again. The two that touch the target drive's contents come
// after the path's form is known to be good.
bool FValidateServiceParameters(const std::string& sourceDirectory, const std::vector<std::string>& sections,
                                const ServiceParameters& p) {
  char system[261];
  UINT n = GetSystemDirectoryA(system, sizeof system);
  // GetSystemDirectoryA returns 0 on failure and the size it needs when the buffer is too small,
  // so both ends are tested.
  if (n == 0 || n >= sizeof system) return SetupMessageBox(kMsgNoSystemDirectory), false;
  if (p.directoryName.empty()) return SetupMessageBox(kMsgNoDirectoryName), false;
  if (p.serviceName.empty()) return SetupMessageBox(kMsgNoServiceName), false;
  if (p.account.empty()) return SetupMessageBox(kMsgNoAccount), false;
  if (p.password.empty()) return SetupMessageBox(kMsgNoPassword), false;
  const std::string& d = p.directory;
  // The path must start with a drive: "zel" and "\\server\share" are refused here, which lets the
  // lines below take the first character as the drive letter.
  if (d.size() < 2 || d[1] != ':') return SetupMessageBox(kMsgNoDirectory), false;
  // The lengths leave exactly three characters, as in "C:\"; "C:\z" has four and passes.
  if (d.size() < 4 && d.size() > 2 && d[2] == '\\') return SetupMessageBox(kMsgRootDirectory), false;
  if (SameDirectory(d, sourceDirectory)) return SetupMessageBox(kMsgSourceDirectory), false;
  // "D:\zel" gives "D:\". The write test and the disk check use the root, so the directory itself
  // need not exist yet.
  std::string root = d.substr(0, 1) + ":\\";
  if (!SetupIsDirWritable(root.c_str())) return SetupMessageBox(kMsgNotWritable, {d}), false;
  // An empty directory raises no question; for one with files in it, any answer but Yes rejects
  // the values.
  if (!FDirectoryEmpty(d.c_str()) && SetupMessageBox(kMsgNotEmpty, {d}) != kIdYes) return false;
  return FCheckDiskSpace(sourceDirectory, sections, root);
}

bool FCheckDiskSpace(const std::string& sourceDirectory, const std::vector<std::string>& sections,
                     const std::string& destination) {
  // Validation can run several times, and without the reset the sections of an earlier attempt
  // would be counted again.
  SetupResetCopyList();
  for (const std::string& section : sections)
    SetupAddSectionFiles(section.c_str(), sourceDirectory.c_str(), destination.c_str());
  // A result of zero means no drive falls short, so NeedList need not be read.
  if (SetupGetCopyListCost("ExtraList", "CostList", "NeedList") == 0) return true;
  bool fits = true;
  USHORT count = UsGetListLength("NeedList");
  // The position in NeedList is the drive: 1 is A:, and 3 gives 64 + 3 = 67, which is C:. The list
  // is counted from 1.
  for (USHORT i = 1; i <= count; ++i) {
    char need[260] = {};
    CbGetListItem("NeedList", i, need, sizeof need);
    // An entry beginning with '0' or '-' is a drive that lacks nothing. With "0", "0", "5000" only
    // C: is reported.
    if (need[0] == '0' || need[0] == '-') continue;
    char drive[3] = {static_cast<char>(64 + i), ':', '\0'};
    SetupMessageBox(kMsgNeedSpace, {need, drive});
    // The loop goes on after a shortage, so the user hears of every drive that is too full before
    // the values are refused.
    fits = false;
  }
  return fits;
}

}  // namespace zel::setup
