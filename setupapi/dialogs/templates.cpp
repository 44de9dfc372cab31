// The dialog templates, icon and bitmap of ZEL3EUIS, registered with the
// platform when the library is attached (its resources).
#include "platform/ui/dialog.h"
#include "platform/win32/module.h"
#include "setupapi/dialogs/dialog_ids.h"

namespace {

using zel::ui::ControlKind;
using zel::ui::DialogItemTemplate;
using zel::ui::DialogTemplate;
using namespace zel::setup;

constexpr const char* kSans = "MS Sans Serif";
constexpr const char* kHelv = "Helv";
// Given to the controls a user can reach with the Tab key; labels and icons go without it.
constexpr DWORD kTab = WS_TABSTOP;

// Shared by the site and the service dialog, which differ only in id and caption. Each item gives
// its kind, id, text, then x, y, width and height in dialog units, and its style. The order of the
// items is also the tab order, so the list comes first.
constexpr DialogItemTemplate kChooseList[] = {
    {ControlKind::ListBox, IDC_LIST, nullptr, 10, 10, 200, 80, kTab},
    {ControlKind::DefaultButton, IDC_CONTINUE, "Continue", 40, 98, 60, 14, kTab},
    {ControlKind::Button, IDC_EXIT, "Exit Setup", 120, 98, 60, 14, kTab},
};
// The edit control is first in the tab order and so takes the first focus, on which FEditDlgProc
// applies the kept selection. ES_AUTOHSCROLL lets the text grow beyond the visible width.
constexpr DialogItemTemplate kChooseServer[] = {
    {ControlKind::Edit, IDC_EDIT, "", 10, 10, 200, 12, kTab | ES_AUTOHSCROLL},
    {ControlKind::DefaultButton, IDC_CONTINUE, "Continue", 40, 32, 60, 14, kTab},
    {ControlKind::Button, IDC_EXIT, "Exit Setup", 120, 32, 60, 14, kTab},
};
// The five edit ids must be those of kInstallFields, which fills and reads them. Rows are 16 units
// apart (8, 24, 40, 56, 72), each label 2 units lower than its edit control to line up with the
// text. The labels can share IDC_STATIC because no procedure addresses them.
constexpr DialogItemTemplate kInstall[] = {
    {ControlKind::Static, IDC_STATIC, "Directory Display Name:", 10, 10, 90, 8},
    {ControlKind::Edit, IDC_DIR_NAME, "", 105, 8, 130, 12, kTab | ES_AUTOHSCROLL},
    {ControlKind::Static, IDC_STATIC, "Service Display Name:", 10, 26, 90, 8},
    {ControlKind::Edit, IDC_SVC_NAME, "", 105, 24, 130, 12, kTab | ES_AUTOHSCROLL},
    {ControlKind::Static, IDC_STATIC, "Service Account:", 10, 42, 90, 8},
    {ControlKind::Edit, IDC_ACCOUNT, "", 105, 40, 130, 12, kTab | ES_AUTOHSCROLL},
    {ControlKind::Static, IDC_STATIC, "Service Password:", 10, 58, 90, 8},
    {ControlKind::Edit, IDC_PASSWORD, "", 105, 56, 130, 12, kTab | ES_AUTOHSCROLL | ES_PASSWORD},
    {ControlKind::Static, IDC_STATIC, "Service Directory:", 10, 74, 90, 8},
    {ControlKind::Edit, IDC_DIRECTORY, "", 105, 72, 130, 12, kTab | ES_AUTOHSCROLL},
    {ControlKind::DefaultButton, IDC_CONTINUE, "Continue", 50, 94, 60, 14, kTab},
    {ControlKind::Button, IDC_EXIT, "Exit Setup", 135, 94, 60, 14, kTab},
};
// There is no button, since the status procedure handles no commands; the dialog stays until the
// setup program pops it. An icon item has no text and names its icon resource in the last field.
constexpr DialogItemTemplate kStatusSites[] = {
    {ControlKind::Icon, IDI_SETUP, nullptr, 10, 10, 20, 20, 0, IDI_SETUP},
    {ControlKind::Static, IDC_STATIC, "Enumerating sites in organization....", 40, 15, 160, 8},
};
constexpr DialogItemTemplate kStatusServices[] = {
    {ControlKind::Icon, IDI_SETUP, nullptr, 10, 10, 20, 20, 0, IDI_SETUP},
    {ControlKind::Static, IDC_STATIC, "Enumerating installed services....", 40, 15, 160, 8},
};
// Resume carries IDC_CONTINUE and is the default button, so Enter goes on with setup and the
// script reads CONTINUE; leaving gives EXIT.
constexpr DialogItemTemplate kQuit[] = {
    {ControlKind::Static, IDC_STATIC,
     "Setup is not complete.  If you quit the setup program now, the application will not be installed.", 10, 10, 200,
     24},
    {ControlKind::Static, IDC_STATIC, "You can run the setup program at a later time to complete the installation.", 10,
     38, 200, 16},
    {ControlKind::DefaultButton, IDC_CONTINUE, "&Resume Setup", 40, 62, 60, 14, kTab},
    {ControlKind::Button, IDC_EXIT, "E&xit Setup", 120, 62, 60, 14, kTab},
};
// The OK button has the id IDC_CONTINUE, not IDOK, so the script reads CONTINUE from it.
constexpr DialogItemTemplate kFailed[] = {
    {ControlKind::Static, IDC_STATIC, "Setup has failed.", 10, 10, 200, 8},
    {ControlKind::Static, IDC_STATIC, "You can run the setup program at a later time to install the application again.",
     10, 24, 200, 16},
    {ControlKind::DefaultButton, IDC_CONTINUE, "O&K", 80, 48, 60, 14, kTab},
};
// Has no button either, so it needs a procedure that lets the script go on by itself, such as
// FModelessDlgProc.
constexpr DialogItemTemplate kWelcome[] = {
    {ControlKind::Icon, IDI_SETUP, nullptr, 10, 10, 20, 20, 0, IDI_SETUP},
    {ControlKind::Static, IDC_STATIC, "Welcome to the ZEL Gateway Setup.", 40, 10, 170, 8},
    {ControlKind::Static, IDC_STATIC, "This will install the ZEL Gateway (ZEL3EAPI) for use.", 40, 24, 170, 16},
};
constexpr DialogItemTemplate kComplete[] = {
    {ControlKind::Static, IDC_STATIC, "Setup is complete.", 10, 10, 200, 8},
    {ControlKind::DefaultButton, IDC_CONTINUE, "O&K", 80, 28, 60, 14, kTab},
};
// Install answers as CONTINUE and Remove as REMOVE. The text beside each button is a label of its
// own, placed 3 units lower to sit level with the caption.
constexpr DialogItemTemplate kInstallRemove[] = {
    {ControlKind::Static, IDC_STATIC, "Welcome to the ZEL Gateway Setup program.", 10, 10, 220, 8},
    {ControlKind::Static, IDC_STATIC,
     "This program allows you to install/remove instances of the ZEL Gateway. Please select one of the following "
     "options:",
     10, 24, 220, 24},
    {ControlKind::DefaultButton, IDC_CONTINUE, "Install", 10, 54, 60, 14, kTab},
    {ControlKind::Static, IDC_STATIC, "Install a new instance of the ZEL Gateway.", 76, 57, 150, 8},
    {ControlKind::Button, IDC_REMOVE, "Remove", 10, 74, 60, 14, kTab},
    {ControlKind::Static, IDC_STATIC, "Remove an instance of the ZEL Gateway.", 76, 77, 150, 8},
    {ControlKind::Button, IDC_EXIT, "Exit Setup", 90, 98, 60, 14, kTab},
};
// The text is too long for one line, so its label is 16 units high instead of the 8 used for
// single lines.
constexpr DialogItemTemplate kStatusExchange[] = {
    {ControlKind::Icon, IDI_SETUP, nullptr, 10, 10, 20, 20, 0, IDI_SETUP},
    {ControlKind::Static, IDC_STATIC, "Setup is checking if the required Exchange services are running....", 40, 12,
     180, 16},
};
constexpr DialogItemTemplate kStatusService[] = {
    {ControlKind::Icon, IDI_SETUP, nullptr, 10, 10, 20, 20, 0, IDI_SETUP},
    {ControlKind::Static, IDC_STATIC, "Setup is checking if the selected service is running....", 40, 12, 180, 16},
};
// The captions differ from the events: Gateway carries IDC_BACK and gives BACK, Downstream gives
// CONTINUE, Cancel gives CANCEL. A script has to test for these names, and changing an id here
// changes what it reads.
constexpr DialogItemTemplate kSiteType[] = {
    {ControlKind::Static, IDC_STATIC, "Choose type of site:", 10, 10, 160, 8},
    {ControlKind::DefaultButton, IDC_BACK, "Gateway", 10, 28, 50, 14, kTab},
    {ControlKind::Button, IDC_CONTINUE, "Downstream", 66, 28, 50, 14, kTab},
    {ControlKind::Button, IDCANCEL, "Cancel", 122, 28, 50, 14, kTab},
};

// Ties each dialog id to its caption, font, size and items; the two numbers before the items are
// width and height, 182 x 50 for the site type. A null caption marks the status and welcome
// dialogs. All positions are 0, 0, because the procedures that call CenterDialog move the dialog
// themselves.
constexpr DialogTemplate kDialogs[] = {
    {IDD_CHOOSE_SITE, "Choose Site", kSans, 8, 0, 0, 220, 120, kChooseList},
    {IDD_CHOOSE_SERVER, "Choose Server", kSans, 8, 0, 0, 220, 54, kChooseServer},
    {IDD_INSTALL, "Install", kSans, 8, 0, 0, 245, 116, kInstall},
    {IDD_CHOOSE_SERVICE, "Choose Service", kSans, 8, 0, 0, 220, 120, kChooseList},
    {IDD_STATUS_SITES, nullptr, kSans, 8, 0, 0, 210, 40, kStatusSites},
    {IDD_STATUS_SERVICES, nullptr, kSans, 8, 0, 0, 210, 40, kStatusServices},
    {IDD_QUIT, "Setup", kHelv, 8, 0, 0, 220, 84, kQuit},
    {IDD_FAILED, "Setup", kHelv, 8, 0, 0, 220, 70, kFailed},
    {IDD_WELCOME, nullptr, kHelv, 8, 0, 0, 220, 50, kWelcome},
    {IDD_COMPLETE, "Setup", kHelv, 8, 0, 0, 220, 50, kComplete},
    {IDD_INSTALL_REMOVE, "Choose Install/Remove", kSans, 8, 0, 0, 240, 120, kInstallRemove},
    {IDD_STATUS_EXCHANGE, nullptr, kSans, 8, 0, 0, 230, 40, kStatusExchange},
    {IDD_STATUS_SERVICE, nullptr, kSans, 8, 0, 0, 230, 40, kStatusService},
    {IDD_SITE_TYPE, "Type of site", kSans, 8, 0, 0, 182, 50, kSiteType},
};
// IDI_SETUP is the icon that the status and welcome items refer to, so it has to be registered
// together with them.
constexpr WORD kIcons[] = {IDI_SETUP};
// No template above uses the frame bitmap; it is only registered here, so that it can be found
// through this module.
constexpr WORD kBitmaps[] = {IDB_FRAME};

}  // namespace

// The module handle is the key for both calls, so detaching takes back just what attaching
// registered. Thread notifications pass through without effect. The result must be TRUE on attach,
// because FALSE would make the loading of the library fail.
ZEL_EXPORT BOOL DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) zel::ui::RegisterModuleResources(module, {kDialogs, kIcons, kBitmaps});
  if (reason == DLL_PROCESS_DETACH) zel::ui::UnregisterModuleResources(module);
  return TRUE;
}
