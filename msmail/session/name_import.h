// Name import of MLSESS (trigger OUT\IMPORT.TXT): the external recipients of
// ZEL.ADR made known in MS Mail. For every taking part gateway post office
// and every post-office channel, MLDSYNC builds the channel's user list;
// MLCFG then loads it into the local post office (local mode) or MLPUSH
// sends it to the gateway post office as EXPORT.ADR (send mode).
//
//   ImportNames      the import; false (nothing done) while another program
//                    holds ZEL.ADR, so the request waits. A user list that
//                    MLDSYNC did not make is reported and never loaded or
//                    sent: the previous run's list is removed first.
//   IsLocalImport    the mode of gateway entry i (0-based)
#pragma once

#include "msmail/session/programs.h"

namespace mlsess {

bool IsLocalImport(const MsMailSettings& s, std::size_t gateIndex);
// Whether a gateway takes part: ADDRESSSERVER empty or naming it.
bool TakesPart(const MsMailSettings& s, const std::string& gateName);

bool ImportNames(const SessionContext& ctx);

}  // namespace mlsess
