// What the install flow looks at before it changes anything on the server:
// the server's shares, and the versions of the administrator extension and
// the address type against those already installed.
#include <cstdio>

#include "platform/win32/files.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/network.h"
#include "setupapi/setup_calls.h"
#include "setupapi/setup_dialog_steps.h"
#include "setupapi/setup_flows.h"
#include "setupapi/toolkit_layer.h"

namespace zel::setup {
namespace {

// Decides whether a component may go onto the server and ties a server share to a drive letter,
// telling the user why when either fails. Both version checks run through CheckVersion and differ
// only in the Kind they hand it: two message numbers and two calls that question the server. The
// result lies in VersionCheck, where a refusal by the user is a success with the flags cleared,
// not an error. FConnectServerShare records its letter under the given index and takes the record
// back when the share cannot be used.
constexpr DWORD kMsgNoDriveLetters = 0xC00003EB;
constexpr DWORD kMsgCannotConnect = 0xC00003EC;
constexpr DWORD kMsgNotWritable = 0xC00003F5;
constexpr int kIdYes = 6;

// What differs between the check of the extension and of the address type.
struct Kind {
  DWORD badResource;  // the source file's version resource has no root
  DWORD newerAsk;     // a newer version is installed: overwrite it?
  decltype(&HrAdminExtensionExists) exists;
  decltype(&HrGetAdminExtensionVersion) version;
};

HRESULT CheckVersion(const Kind& kind, const std::string& sourceFile, const std::string& server,
                     const std::string& site, VersionCheck* check) {
  *check = VersionCheck{};
  if (GetFileAttributesA(sourceFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
    SETUP_INTERNAL_ERROR();
    return E_FAIL;
  }
  LPVOID block = nullptr;
  HRESULT hr = HrReadVersionInfo(sourceFile.c_str(), &block);
  if (FAILED(hr)) {
    SETUP_INTERNAL_ERROR();
    return hr;
  }
  // The version is copied out before the block is freed; only the outcome is needed afterwards.
  bool root = FFixedFileVersion(block, &check->high, &check->low);
  GlobalFree(block);
  if (!root) {
    SetupMessageBox(kind.badResource, {kAddressType});
    return E_FAIL;
  }
  // Any failure of this query is taken as "not installed": the flags keep their defaults, and the
  // source version is already filled in.
  if (FAILED(kind.exists(server.c_str(), site.c_str(), kAddressType, kMachineType))) return S_OK;
  DWORD high = 0, low = 0;
  hr = kind.version(server.c_str(), site.c_str(), kAddressType, kMachineType, &high, &low);
  if (FAILED(hr)) {
    SETUP_INTERNAL_ERROR();
    return hr;
  }
  // The low half decides only when the high halves are equal: an installed 2.0 is newer than a
  // source 1.9. Equal versions are not newer and are replaced without a question.
  bool newer = high > check->high || (high == check->high && low > check->low);
  // An answer other than Yes clears both flags, so the caller neither removes the old component
  // nor copies the new one.
  check->install = check->replace = newer ? SetupMessageBox(kind.newerAsk, {kAddressType}) == kIdYes : TRUE;
  return S_OK;
}

}  // namespace

HRESULT HrCheckAdminExtensionVersion(const std::string& sourceFile, const std::string& server, const std::string& site,
                                     VersionCheck* check) {
  const Kind kind{0xC0000403, 0x800001F6, Calls().adminExtensionExists, Calls().getAdminExtensionVersion};
  return CheckVersion(kind, sourceFile, server, site, check);
}

HRESULT HrCheckAddressTypeVersion(const std::string& sourceFile, const std::string& server, const std::string& site,
                                  VersionCheck* check) {
  const Kind kind{0xC0000404, 0x800001F7, Calls().addressTypeExists, Calls().getAddressTypeVersion};
  return CheckVersion(kind, sourceFile, server, site, check);
}

BOOL FConnectServerShare(const std::string& server, const char* share, int index, ServerShare* out) {
  out->network = "\\\\" + server + "\\" + share;
  // Starts empty so that the cleanup below can tell whether a letter was assigned. It has room for
  // a letter, a colon and the NUL.
  char drive[3] = {};
  DWORD rc = ConnectFreeDrive(out->network.c_str(), drive);
  if (rc == 0) {
    out->drive = drive;
    out->root = out->drive + "\\";
    out->directory = out->drive + "\\" + kAddressType + "\\" + kMachineType;
    SetShareConnection(index, drive);
    // A connection does not prove write access, so the root is tested as well.
    if (SetupIsDirWritable(out->root.c_str())) return TRUE;
    SetupMessageBox(kMsgNotWritable, {out->network});
  } else if (rc == ERROR_INVALID_DRIVE) {
    SetupMessageBox(kMsgNoDriveLetters);
  } else {
    SetupMessageBox(kMsgCannotConnect, {out->network});
  }
  // After a failed write test the share is still connected; it is dropped and the record emptied,
  // so that the index does not name a dead drive.
  if (drive[0] != '\0') CancelShareConnection(drive);
  SetShareConnection(index, "");
  return FALSE;
}

}  // namespace zel::setup
