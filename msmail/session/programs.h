// The kit's programs outside this system, as MLSESS starts them: MLPULL,
// MHSPULL, SMTPPULL, MCIPULL (take one message out of the post office into
// a named file), MLPUSH (put a message file or EXPORT.ADR into the post
// office), MLCFG (export and import user lists), and MLDSYNC.
//
//   SessionContext     the settings and the start directory
//   RunKitProgram      start directory + "\" + file, run with the current
//                      drive and directory at MAILDATA, then back
//   *Tail              the command tails the programs are given
//
// Exit codes are never examined: callers rely on the files the programs
// leave. A missing program acts as one that did nothing. A MAILDATA that
// cannot be entered ends the caller with a run-time error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "msmail/session/settings.h"

namespace mlsess {

struct SessionContext {
  MsMailSettings settings;
  TranslationTable table = IdentityTable();
  std::string startDir;  // "K:" or "K:\KIT": drive and path, no trailing "\"
};

// The current drive and directory as a start directory.
std::string CurrentStartDir();
// DIR made absolute against the current drive and directories, once at
// start, so that MLSESS and every program it starts (which runs in
// MAILDATA) name the same directory: "" is the current drive's root ("K:"),
// a relative name lies below the current directory ("K:\KIT\GW"); a
// drive's root is written "G:" so that DIR + "\IN" stays well formed. A
// host path ("/srv/gw") stays as given. nullopt: no directory DOS can name.
std::optional<std::string> AbsoluteGatewayDir(std::string_view dir);
// Back to the start directory: drive, then directory.
void ReturnToStartDir(const SessionContext& ctx);
// Into MAILDATA (drive and directory); a run-time error when it fails.
void EnterMailData(const SessionContext& ctx);

void RunKitProgram(const SessionContext& ctx, std::string_view file, std::string_view tail);

// Whether MAILDATA holds the file, and deleting it there (0 or the DOS
// error); the current directory is the start directory again afterwards.
bool MailDataHas(const SessionContext& ctx, std::string_view name);
WORD MailDataDelete(const SessionContext& ctx, std::string_view name);

// "ZEL" + five digits: 1 -> "00001" (the number plus 100000 without its "1").
std::string MessageDigits(int number);

// NET and PO of a post-office value NET-PO (cut at its first "-").
std::string BeforeDash(std::string_view value);
std::string AfterDash(std::string_view value);
// NET-PO with its first "-" replaced by "/".
std::string SlashedPostOffice(std::string_view value);

std::string PullerTail(const SessionContext& ctx, std::string_view digits, std::string_view channel);
std::string PushMessageTail(const SessionContext& ctx, std::string_view name);
std::string PushAddressExportTail(const SessionContext& ctx);
std::string CfgExportTail(const SessionContext& ctx, std::string_view gateName);
std::string CfgImportTail(const SessionContext& ctx, std::string_view channel);

// The program file of a channel: "\MHSPULL.EXE", "\SMTPPULL.EXE",
// "\MCIPULL.EXE", or "\MLPULL.EXE" for a post office.
std::string PullerFile(std::string_view channel);

}  // namespace mlsess
