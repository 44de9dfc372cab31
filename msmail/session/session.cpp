// MLSESS's main program and session loop.
#include "msmail/session/session.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "msmail/session/dir_export.h"
#include "msmail/session/mail_runs.h"
#include "msmail/session/name_import.h"
#include "platform/dos/dirs.h"
#include "platform/dos/files.h"
#include "platform/dos/keyboard.h"
#include "platform/dos/runtime.h"
#include "platform/dos/textfile.h"

namespace mlsess {
namespace dos = zel::dos;
namespace {

constexpr int kEsc = 27;
constexpr int kEnter = 13;

long DaySeconds(const dos::DosTime& t) { return t.hour * 3600L + t.minute * 60L + t.second; }

std::string Clock(const dos::DosTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", t.hour % 100u, t.minute % 100u, t.second % 100u);
  return buf;
}

// A trigger counts as present when it can be opened as a file of bytes in
// the mode the session uses, so one its writer still holds is not seen.
bool TriggerPresent(const std::string& path) {
  dos::Handle h = -1;
  if (dos::Open(path, dos::Access::ReadWrite, dos::Share::DenyReadWrite, 0, &h) != 0) return false;
  dos::Close(h);
  return true;
}

// Deletes a served trigger. One that another program holds for a moment
// (its writer making a new request, say) stays, and is served again once it
// can be opened, so that no request is lost and MLSESS goes on carrying mail.
void RemoveTrigger(const std::string& path) {
  WORD rc = dos::Delete(path);
  if (rc != ERROR_SHARING_VIOLATION) dos::CheckIo(rc, path);
}

}  // namespace

void SessionClock::SessionEnded(const dos::DosTime& t) { last_ = DaySeconds(t); }

bool SessionClock::Due(const dos::DosTime& now, std::int16_t interval) const {
  if (!last_) return true;
  if (interval < 0) return false;
  if (interval < 60) {
    long nowH = now.minute * 60L + now.second;
    long lastH = *last_ % 3600;
    long wait = interval * 60L;
    return nowH > lastH + wait || (nowH < lastH && nowH + 3600 > lastH + wait);
  }
  long nowD = DaySeconds(now);
  long elapsed = nowD >= *last_ ? nowD - *last_ : nowD + 86400 - *last_;
  return elapsed > interval * 60L;
}

void RunSession(SessionContext& ctx, SessionClock& clock) {
  dos::TextFile con;
  con.Create("CON");
  con.WriteLine("Exporting from MS Mail" + std::string(32, ' '));
  ExportFromMsMail(ctx);
  con.WriteLine();
  con.WriteLine("Importing to MS Mail");
  ImportToMsMail(ctx);
  con.WriteLine();
  dos::DosTime t;
  dos::GetTime(&t);
  clock.SessionEnded(t);
  ReturnToStartDir(ctx);
  con.WriteLine("Session ended " + Clock(t));
  if (ctx.settings.interval != 0) {
    con.WriteLine("Waiting for next session... (" + std::to_string(ctx.settings.interval) + " min)");
    con.WriteLine("<Esc> to abort, <Enter> to start a new session");
  }
}

void ServeTriggers(const SessionContext& ctx) {
  dos::TextFile con;
  con.Create("CON");
  const std::string importTrigger = ctx.settings.dir + "\\OUT\\IMPORT.TXT";
  const std::string exportTrigger = ctx.settings.dir + "\\OUT\\EXPORT.TXT";
  if (TriggerPresent(importTrigger)) {
    con.WriteLine("Checking ZEL.ADR");
    // While an editor holds ZEL.ADR the request waits for a later pass.
    if (ImportNames(ctx)) {
      con.WriteLine();
      RemoveTrigger(importTrigger);
    }
  }
  if (TriggerPresent(exportTrigger)) {
    con.WriteLine("Creating DIR_SYNC.NEW");
    // A failed export keeps its trigger, so it is tried again next second.
    if (CreateDirSync(ctx)) {
      con.WriteLine();
      RemoveTrigger(exportTrigger);
    }
  }
}

int MlsessMain(const std::vector<std::string>& args) {
  dos::TextFile con;
  con.Create("CON");
  con.WriteLine("MLSESS version 3.1.0");

  SessionContext ctx;
  dos::CheckIo(ReadTranslationTable("UNIX.ICV", &ctx.table), "UNIX.ICV");
  std::string first = args.empty() ? std::string() : args[0];
  NormalizeLineAscii(first);
  const bool singlePass = first == "1,";
  if (ReadSettingsFile(ctx.table, &ctx.settings) != 0) {
    con.WriteLine("Error opening ZAVID.INI and ZEL3.INI. One of those is needed");
    return 0;
  }
  ctx.startDir = CurrentStartDir();
  // The pullers run in MAILDATA: a DIR that is empty or relative would name
  // another directory for them than for MLSESS, and their files would be
  // lost. It is made absolute here, once, for every path and tail.
  auto dir = AbsoluteGatewayDir(ctx.settings.dir);
  if (!dir) {
    con.WriteLine("DIR=" + ctx.settings.dir + " names no directory; nothing done");
    return 0;
  }
  ctx.settings.dir = *dir;

  SessionClock clock;
  int lastPolledSecond = 0;
  bool quit = false;
  while (!quit) {
    dos::DosTime now;
    dos::GetTime(&now);
    bool ranSession = false;
    if (clock.Due(now, ctx.settings.interval)) {
      RunSession(ctx, clock);
      ranSession = true;
    } else if (now.second != lastPolledSecond) {
      lastPolledSecond = now.second;
      ServeTriggers(ctx);
    }
    if (dos::KeyPressed()) {
      int key = dos::ReadKey();
      if (key == kEsc) quit = true;
      if (key == kEnter) clock.MakeDue();
    }
    if (ctx.settings.interval == 0 || singlePass) quit = true;
    // The DOS program spun here; a short pause keeps a host processor free
    // and still tests the triggers and the keyboard many times a second.
    if (!quit && !ranSession) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

}  // namespace mlsess
