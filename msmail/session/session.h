// MLSESS's main program: timed sessions (export then import), the trigger
// files OUT\IMPORT.TXT and OUT\EXPORT.TXT served between sessions once a
// clock second, and the keyboard (Esc ends, Enter starts a session).
//
//   SessionClock      LastSession and the due test
//   RunSession        one session and its screen texts
//   ServeTriggers     the name import and directory export triggers; a
//                     trigger stays for a later pass while ZEL.ADR or the
//                     trigger itself is held by another program
//   MlsessMain        the program: banner, table, settings, main loop
//
// Intervals of 1 to 59 minutes are timed in seconds within the hour; longer
// ones in seconds within the day (up to 1439 minutes). A negative interval
// runs sessions only on Enter. Run-time file errors throw and end the
// program through zel::dos::RunDosProgram.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "msmail/session/programs.h"
#include "platform/dos/clock.h"

namespace mlsess {

class SessionClock {
 public:
  // Due at once (LastSession 9999).
  void MakeDue() { last_.reset(); }
  void SessionEnded(const zel::dos::DosTime& t);
  bool Due(const zel::dos::DosTime& now, std::int16_t interval) const;

 private:
  std::optional<long> last_;  // seconds within the day at the end of the last session
};

void RunSession(SessionContext& ctx, SessionClock& clock);
void ServeTriggers(const SessionContext& ctx);

int MlsessMain(const std::vector<std::string>& args);

}  // namespace mlsess
