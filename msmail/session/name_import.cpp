// Name import of MLSESS.
#include "msmail/session/name_import.h"

#include "platform/dos/dirs.h"
#include "platform/dos/files.h"
#include "platform/dos/textfile.h"

namespace mlsess {
namespace dos = zel::dos;
namespace {

// Turns ZEL.ADR into one user list for each pair of gateway and channel, and hands it to the
// program that loads or sends it. ImportNames first probes for MLDSYNC and ZEL.ADR with TryOpen,
// then walks the pairs: old list deleted, MLDSYNC run, new list looked for, MLCFG or MLPUSH
// started. The list file in MAILDATA is the sole sign of success, so that order must hold.
WORD TryOpen(const std::string& path) {
  dos::Handle h = -1;
  WORD rc = dos::Open(path, dos::Access::Read, dos::Share::DenyNone, 0, &h);
  if (rc == 0) dos::Close(h);
  return rc;
}

// The previous run's list in MAILDATA goes before MLDSYNC runs, so that a
// list found afterwards is this run's; false (reported) when it cannot go.
bool ClearOldList(const SessionContext& ctx, dos::TextFile& con, const std::string& name) {
  if (MailDataDelete(ctx, name) == 0) return true;
  con.WriteLine(name + " of an earlier run cannot be removed; names of this post office not updated");
  return false;
}

}  // namespace

bool IsLocalImport(const MsMailSettings& s, std::size_t gateIndex) {
  // Only the first GATENAME entry can be local; the lists of later ones go out through MLPUSH.
  return gateIndex == 0 && !s.ihk && s.addressServer.empty();
}

bool TakesPart(const MsMailSettings& s, const std::string& gateName) {
  return s.addressServer.empty() || s.addressServer.find(gateName) != std::string::npos;
}

bool ImportNames(const SessionContext& ctx) {
  const MsMailSettings& s = ctx.settings;
  dos::TextFile con;
  con.Create("CON");
  // The program is found the way it is started: with or without ".EXE".
  if (TryOpen(ctx.startDir + "\\MLDSYNC.EXE") != 0 && TryOpen(ctx.startDir + "\\MLDSYNC") != 0) {
    con.WriteLine(ctx.startDir + "\\MLDSYNC.EXE not found, import of names disabled.");
    // True makes ServeTriggers delete the trigger, so the request is used up, not tried again each
    // second.
    return true;
  }
  const std::string adr = s.dir + "\\ZEL.ADR";
  if (WORD rc = TryOpen(adr)) {
    // A missing ZEL.ADR also ends the request; only a sharing violation keeps it waiting.
    if (rc != ERROR_SHARING_VIOLATION) return true;
    con.WriteLine("ZEL.ADR is in use; the names are imported when it is free");
    return false;
  }

  EnterMailData(ctx);
  for (std::size_t i = 0; i < s.gateNames.size(); ++i) {
    const std::string& gate = s.gateNames[i];
    if (gate.find('-') == std::string::npos || !TakesPart(s, gate)) continue;
    const bool local = IsLocalImport(s, i);
    for (const std::string& channel : s.channels) {
      // Channels such as MHS or SMTP have no dash, name no post office and get no list.
      if (channel.find('-') == std::string::npos) continue;
      con.WriteLine("Updating " + gate + " with information of " + channel);
      const std::string cpo = BeforeDash(channel) + "/" + AfterDash(channel);
      const std::string list = local ? "ZEL_SYNC.IN" : "EXPORT.ADR";
      if (!ClearOldList(ctx, con, list)) continue;
      if (local)
        RunKitProgram(ctx, "MLDSYNC.EXE", cpo + " " + adr + " ZEL_SYNC.IN");
      else
        RunKitProgram(ctx, "MLDSYNC.EXE", cpo + " " + adr + " " + SlashedPostOffice(gate) + " " + cpo);
      if (!MailDataHas(ctx, list)) {
        con.WriteLine("MLDSYNC made no " + list + " for " + cpo + "; nothing loaded");
        continue;
      }
      if (local) {
        RunKitProgram(ctx, "MLCFG.EXE", CfgImportTail(ctx, channel));
      } else {
        RunKitProgram(ctx, "MLPUSH.EXE", PushAddressExportTail(ctx));
        con.WriteLine();
      }
    }
  }
  // Needed although RunKitProgram returns by itself: when no pair gets that far, the MAILDATA
  // entered before the loop is still current.
  ReturnToStartDir(ctx);
  return true;
}

}  // namespace mlsess
