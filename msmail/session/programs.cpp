// Starting the kit's outside programs and the command lines they are given.
#include "msmail/session/programs.h"

#include "platform/dos/dirs.h"
#include "platform/dos/exec.h"
#include "platform/dos/runtime.h"

namespace mlsess {
namespace dos = zel::dos;

// Builds the command tails for the kit's programs and runs them with MAILDATA as the current
// directory. Each trip into MAILDATA is paired with ReturnToStartDir, because relative names in
// the rest of MLSESS count from the start directory. The tail builders only join text from the
// settings; RunKitProgram takes the finished tail and reports nothing back, so callers test for
// files afterwards.
std::string CurrentStartDir() {
  std::string dir;
  dos::GetCurrentDir(0, &dir);
  std::string start = std::string(1, dos::GetCurrentDrive()) + ":" + dir;
  // Callers append "\" and a file name, so a trailing "\" would be doubled.
  if (start.size() > 2 && start.back() == '\\') start.pop_back();
  return start;
}

std::optional<std::string> AbsoluteGatewayDir(std::string_view dir) {
  if (!dir.empty() && dir.front() == '/') return std::string(dir);
  auto parsed = zel::fs::ParseDosPath(dir.empty() ? std::string_view("\\") : dir, dos::CurrentDirs());
  if (!parsed || parsed->drive == 0) return std::nullopt;
  if (parsed->components.empty()) return std::string(1, parsed->drive) + ":";
  return parsed->ToString();
}

void ReturnToStartDir(const SessionContext& ctx) {
  if (ctx.startDir.size() < 2) return;
  dos::CheckIo(dos::SetCurrentDrive(ctx.startDir[0]), ctx.startDir);
  // "K:" alone means the current directory of drive K, not its root, hence the added "\".
  dos::CheckIo(dos::ChangeDir(ctx.startDir.size() == 2 ? ctx.startDir + "\\" : ctx.startDir), ctx.startDir);
}

void EnterMailData(const SessionContext& ctx) {
  const std::string& m = ctx.settings.maildata;
  // Changing the directory does not change the current drive in DOS, so the drive is set first; a
  // MAILDATA without a drive letter stays on the current one.
  if (m.size() >= 2 && m[1] == ':') dos::CheckIo(dos::SetCurrentDrive(m[0]), m);
  // An empty MAILDATA is turned into a path error, so that CheckIo stops the run before a program
  // starts in the wrong directory.
  dos::CheckIo(m.empty() ? static_cast<WORD>(ERROR_PATH_NOT_FOUND) : dos::ChangeDir(m), m);
}

void RunKitProgram(const SessionContext& ctx, std::string_view file, std::string_view tail) {
  EnterMailData(ctx);
  int exitCode = 0;
  // A program that cannot be started did nothing; the caller sees that from
  // the files it did not write.
  dos::Exec(ctx.startDir + "\\" + std::string(file), tail, &exitCode);
  ReturnToStartDir(ctx);
}

bool MailDataHas(const SessionContext& ctx, std::string_view name) {
  EnterMailData(ctx);
  bool has = dos::Exists(name);
  ReturnToStartDir(ctx);
  return has;
}

WORD MailDataDelete(const SessionContext& ctx, std::string_view name) {
  EnterMailData(ctx);
  // A file that is not there counts as deleted: ClearOldList needs only its absence.
  WORD rc = dos::Exists(name) ? dos::Delete(name) : 0;
  ReturnToStartDir(ctx);
  return rc;
}

// 42 gives 100042, then "00042". 100000 would wrap to "00000", so callers stop at 99999.
std::string MessageDigits(int number) { return std::to_string(number + 100000).substr(1); }

std::string BeforeDash(std::string_view value) { return std::string(value.substr(0, value.find('-'))); }

// Only the first dash cuts: "A-B-C" gives "B-C", and a value without a dash gives an empty string.
std::string AfterDash(std::string_view value) {
  auto dash = value.find('-');
  return dash == std::string_view::npos ? std::string() : std::string(value.substr(dash + 1));
}

std::string SlashedPostOffice(std::string_view value) {
  std::string s(value);
  auto dash = s.find('-');
  if (dash != std::string::npos) s[dash] = '/';
  return s;
}

std::string PullerTail(const SessionContext& ctx, std::string_view digits, std::string_view channel) {
  const MsMailSettings& s = ctx.settings;
  // EmptyChannel looks for this same .TMP name after the run, so the two must change together.
  std::string tail = AdminArgument(s) + " " + s.dir + "\\IN\\ZEL" + std::string(digits) + "." + "TMP -d" +
                     MailDrive(s) + " -f2 -h -n1";
  // These three names must match those in PullerFile; any other channel is passed as NET/PO to
  // MLPULL.
  if (channel != "MHS" && channel != "SMTP" && channel != "MCI")
    tail += " " + BeforeDash(channel) + "/" + AfterDash(channel);
  return tail;
}

std::string PushMessageTail(const SessionContext& ctx, std::string_view name) {
  const MsMailSettings& s = ctx.settings;
  // The -bf file is the report that ImportToMsMail shows and deletes after each message.
  return AdminArgument(s) + " " + s.dir + "\\OUT\\" + std::string(name) + " -d" + MailDrive(s) + " -f2 -bf" + s.dir +
         "\\MSIMPORT.TMP";
}

std::string PushAddressExportTail(const SessionContext& ctx) {
  const MsMailSettings& s = ctx.settings;
  return AdminArgument(s) + " -d" + MailDrive(s) + " EXPORT.ADR " + " -f2";
}

std::string CfgExportTail(const SessionContext& ctx, std::string_view gateName) {
  const MsMailSettings& s = ctx.settings;
  // Gateway NET-PO and DIR K:\GW give "-leNET/PO/K:\GW\DIR_SYNC.TMP".
  return AdminArgument(s) + " -d" + MailDrive(s) + " -le" + SlashedPostOffice(gateName) + "/" + s.dir +
         "\\DIR_SYNC.TMP";
}

std::string CfgImportTail(const SessionContext& ctx, std::string_view channel) {
  const MsMailSettings& s = ctx.settings;
  // ZEL_SYNC.IN needs no path, since MLDSYNC wrote it in MAILDATA, where MLCFG runs too.
  return AdminArgument(s) + " -d" + MailDrive(s) + " -li" + BeforeDash(channel) + "/" + AfterDash(channel) +
         "/ZEL_SYNC.IN";
}

std::string PullerFile(std::string_view channel) {
  if (channel == "MHS") return "MHSPULL.EXE";
  if (channel == "SMTP") return "SMTPPULL.EXE";
  if (channel == "MCI") return "MCIPULL.EXE";
  return "MLPULL.EXE";
}

}  // namespace mlsess
