// Name import of MLSESS.
#include "msmail/session/name_import.h"

#include "platform/dos/dirs.h"
#include "platform/dos/files.h"
#include "platform/dos/textfile.h"

namespace mlsess {
namespace dos = zel::dos;
namespace {

bool CanOpen(const std::string& path) {
  dos::Handle h = -1;
  if (dos::Open(path, dos::Access::Read, dos::Share::DenyNone, 0, &h) != 0) return false;
  dos::Close(h);
  return true;
}

}  // namespace

bool IsLocalImport(const MsMailSettings& s, std::size_t gateIndex) {
  return gateIndex == 0 && !s.ihk && s.addressServer.empty();
}

bool TakesPart(const MsMailSettings& s, const std::string& gateName) {
  return s.addressServer.empty() || s.addressServer.find(gateName) != std::string::npos;
}

void ImportNames(const SessionContext& ctx) {
  const MsMailSettings& s = ctx.settings;
  dos::TextFile con;
  con.Create("CON");
  // The program is found the way it is started: with or without ".EXE".
  if (!CanOpen(ctx.startDir + "\\MLDSYNC.EXE") && !CanOpen(ctx.startDir + "\\MLDSYNC")) {
    con.WriteLine(ctx.startDir + "\\MLDSYNC.EXE not found, import of names disabled.");
    return;
  }
  const std::string adr = s.dir + "\\ZEL.ADR";
  if (!CanOpen(adr)) return;

  EnterMailData(ctx);
  for (std::size_t i = 0; i < s.gateNames.size(); ++i) {
    const std::string& gate = s.gateNames[i];
    if (gate.find('-') == std::string::npos || !TakesPart(s, gate)) continue;
    const bool local = IsLocalImport(s, i);
    for (const std::string& channel : s.channels) {
      if (channel.find('-') == std::string::npos) continue;
      con.WriteLine("Updating " + gate + " with information of " + channel);
      const std::string cpo = BeforeDash(channel) + "/" + AfterDash(channel);
      if (local) {
        RunKitProgram(ctx, "MLDSYNC.EXE", cpo + " " + adr + " ZEL_SYNC.IN");
        RunKitProgram(ctx, "MLCFG.EXE", CfgImportTail(ctx, channel));
      } else {
        RunKitProgram(ctx, "MLDSYNC.EXE", cpo + " " + adr + " " + SlashedPostOffice(gate) + " " + cpo);
        RunKitProgram(ctx, "MLPUSH.EXE", PushAddressExportTail(ctx));
        con.WriteLine();
      }
    }
  }
  ReturnToStartDir(ctx);
}

}  // namespace mlsess
