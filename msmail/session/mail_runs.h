// The two halves of an MLSESS session.
//
//   ExportFromMsMail   every channel's waiting mail into DIR\IN, one file per
//                      run of the channel's puller: written as ZEL<n>.TMP,
//                      renamed to .TXT once the puller has ended
//   ImportToMsMail     every DIR\OUT\ZEL*.TXT that can be opened exclusively
//                      handed to MLPUSH, which removes what it imports
//
// MLSESS never reads or writes a message file itself; it names, renames and
// counts them. A number k is taken only when neither ZELk.TMP nor ZELk.TXT
// exists, so a .TMP left by a puller that died is never published; a .TMP
// that cannot be renamed (or is no plain file) stays, is reported, and ends
// that channel's run for the session. Only plain files are taken from OUT
// (anything else is reported and left); a file counts as imported only
// when MLPUSH has removed it, and one it leaves in OUT is tried in the next
// session. Unhandled file errors throw zel::dos::RuntimeError.
#pragma once

#include "msmail/session/programs.h"

namespace mlsess {

void ExportFromMsMail(const SessionContext& ctx);
void ImportToMsMail(const SessionContext& ctx);

// Name checks for files found in OUT before they go on a command line: one
// plain 8.3-style name with no blank.
bool IsSafeMessageName(std::string_view name);

}  // namespace mlsess
