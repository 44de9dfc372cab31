// What the setup program and its dialog library ZEL3EUIS share: the dialog
// and control ids, the procedure names and the toolkit symbols through which
// the two exchange values (names ending in In are set before a dialog is
// shown, names ending in Out and DLGEVENT are written by the dialog).
#pragma once

#include "platform/win32/types.h"

namespace zel::setup {

constexpr const char* kDialogLibrary = "zel3euis.dll";

// Dialogs.
constexpr WORD IDD_CHOOSE_SITE = 101;
constexpr WORD IDD_CHOOSE_SERVER = 102;
constexpr WORD IDD_INSTALL = 103;
constexpr WORD IDD_CHOOSE_SERVICE = 105;
constexpr WORD IDD_STATUS_SITES = 106;
constexpr WORD IDD_STATUS_SERVICES = 107;
constexpr WORD IDD_QUIT = 108;
constexpr WORD IDD_FAILED = 109;
constexpr WORD IDD_WELCOME = 111;
constexpr WORD IDB_FRAME = 112;
constexpr WORD IDD_COMPLETE = 113;
constexpr WORD IDD_INSTALL_REMOVE = 114;
constexpr WORD IDD_STATUS_EXCHANGE = 115;
constexpr WORD IDD_STATUS_SERVICE = 116;
constexpr WORD IDD_SITE_TYPE = 117;
constexpr WORD IDI_SETUP = 1011;

// Controls.
constexpr int IDC_LIST = 1000;
constexpr int IDC_EDIT = 1001;
constexpr int IDC_DIR_NAME = 1002;
constexpr int IDC_SVC_NAME = 1003;
constexpr int IDC_ACCOUNT = 1004;
constexpr int IDC_PASSWORD = 1005;
constexpr int IDC_DIRECTORY = 1006;
constexpr int IDC_CONTINUE = 1007;
constexpr int IDC_BACK = 1008;
constexpr int IDC_EXIT = 1009;
constexpr int IDC_HELP = 1010;
constexpr int IDC_REMOVE = 1013;

// Procedures.
constexpr const char* kButtonOnlyDlgProc = "FButtonOnlyDlgProc";
constexpr const char* kEditDlgProc = "FEditDlgProc";
constexpr const char* kInstallDlgProc = "FInstallDlgProc";
constexpr const char* kListDlgProc = "FListDlgProc";
constexpr const char* kModelessDlgProc = "FModelessDlgProc";
constexpr const char* kStatusDlgProc = "FStatusDlgProc";

// Symbols.
constexpr const char* kDlgEvent = "DLGEVENT";
constexpr const char* kHelpKey = "HelpKey";
constexpr const char* kEditTextIn = "EditTextIn";
constexpr const char* kEditTextOut = "EditTextOut";
constexpr const char* kEditLimitIn = "EditLimitIn";
constexpr const char* kEditFocus = "EditFocus";
constexpr const char* kListItemsIn = "ListItemsIn";
constexpr const char* kListItemsOut = "ListItemsOut";
constexpr const char* kDirNameTextIn = "DirNameTextIn";
constexpr const char* kSvcNameTextIn = "SvcNameTextIn";
constexpr const char* kAccountTextIn = "AccountTextIn";
constexpr const char* kPasswordTextIn = "PasswordTextIn";
constexpr const char* kDirectoryTextIn = "DirectoryTextIn";
constexpr const char* kDirNameTextOut = "DirNameTextOut";
constexpr const char* kSvcNameTextOut = "SvcNameTextOut";
constexpr const char* kAccountTextOut = "AccountTextOut";
constexpr const char* kPasswordTextOut = "PasswordTextOut";
constexpr const char* kDirectoryTextOut = "DirectoryTextOut";

constexpr const char* kHelpFile = ".\\ZIVIRUZ.HLP";

}  // namespace zel::setup
