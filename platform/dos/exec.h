// DOS program execution (function 4Bh): run a program of the kit with a
// command tail, the caller's current drive and directories handed down.
//
//   Exec            run a program named by a DOS path and wait for its end
//   ProgramCommandTail   the command tail this program was started with
//
// The program file is looked up through platform/fs; when "X.EXE" (or .COM)
// is not there, "X" is tried too, so built programs (no extension) and
// stand-in scripts both serve. The child gets:
//   - argv: the tail split at blanks and tabs, as a DOS program's ParamStr;
//   - ZEL_DOS_CMDTAIL: the tail exactly as given (double blanks kept);
//   - ZEL_DOS_CWD: the current drive and every drive's current directory
//     ("M:\MAIL\DATA;C:\GW", the current drive first), which the DOS layer
//     of the child takes as its own at load, as a DOS child inherits them;
//   - as host working directory, the host folder of the current directory.
// Handles are not inherited (every DOS-layer descriptor is close-on-exec)
// except the standard ones.
//
// Errors: 2 program not found, 3 path not found, 5 not executable, 8 the
// host could not start a process. The exit code is the child's exit status
// (a child ended by a signal gives 255).
//
// A top-level program may be given ZEL_DOS_CWD by whoever starts it (a test
// or an operator's wrapper). Without it the program starts in the directory
// the user stands in: the host's working directory named back through the
// drive mapping (fs::HostToDosPath, the longest matching drive root), as a
// DOS program starts in the current directory of its shell; outside every
// drive root it starts at C:\.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace zel::dos {

WORD Exec(std::string_view program, std::string_view commandTail, int* exitCode);

// The tail from ZEL_DOS_CMDTAIL when it matches argv (so a stale variable
// from a grandparent is never taken), else argv[1..] joined by blanks.
std::string ProgramCommandTail(int argc, char** argv);

}  // namespace zel::dos
