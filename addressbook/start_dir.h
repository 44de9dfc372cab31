// Where an editor started from a shell stands: the directory the user
// stands in, named back through the drive mapping, as a program started
// from a DOS or Windows shell starts in the shell's current directory.
//
//   HostDirAsDosPath         an existing host directory as a drive path: the
//                            drive whose root holds it most closely (the
//                            longest root after links are resolved; on a tie
//                            the letter ZEL_DRIVES lists first, then the
//                            lowest default folder that exists); nullopt
//                            when no drive holds it or a component below the
//                            root is one DOS cannot name. Creates nothing.
//   StartWhereTheUserStands  makes the host working directory the current
//                            drive and directory, unless the program was
//                            handed its directories (ZEL_DOS_CWD) by whoever
//                            started it; outside every drive it stays at C:\.
//                            False when it left the start unchanged.
#pragma once

#include <optional>
#include <string_view>

#include "platform/fs/path.h"

namespace zeladdr {

std::optional<zel::fs::DosPath> HostDirAsDosPath(std::string_view hostDir);
bool StartWhereTheUserStands();

}  // namespace zeladdr
