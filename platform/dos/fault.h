// Fault hook of the DOS layer, for tests of failure paths.
//
// A test names an operation, a path and which call on that path (1 = the
// first from now) should fail or, for reads and writes, move only half the
// bytes asked for. The path is resolved when the fault is set, so any
// spelling of the same file matches. Each fault fires once. Faults are
// per process.
//
// A kill point stops the whole process at the Nth file operation, for tests
// of what a program leaves behind when it is killed part-way.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/win32/types.h"

namespace zel::dos {

enum class FaultOp { Open, Read, Write, Seek, Delete, Rename };
enum class FaultKind { Fail, Short, Stall };

// error 0 picks the natural code: 5 for open, delete and rename, 30 read,
// 29 write, 25 seek.
void InjectFault(FaultOp op, std::string_view path, int nth, FaultKind kind = FaultKind::Fail, WORD error = 0);
// The nth call on path waits ms milliseconds before it goes on (a slow disk,
// or a program caught in the middle of its work).
void InjectStall(FaultOp op, std::string_view path, int nth, int ms);
void ClearFaults();
// Faults set but not yet fired.
std::size_t PendingFaults();

// The process kills itself (SIGKILL, as kill -9 does) at the nth file
// operation from now, counting every open, read, write, seek, delete and
// rename on any file; a write taken there moves half its bytes first. 0
// turns it off. With ZEL_DOS_KILL_AT=n in its environment a program does
// so from its start, so a test can stop a real program part-way through
// its work (its children inherit the variable: set it only for programs
// that start none).
void InjectKill(int nth);

namespace detail {
// Called by the layer before each operation on hostPath. Returns the error to
// fail with (0: go on) and, for Short, sets *shorten. For a write, *killAfter
// asks the layer to kill the process once the (halved) write is done.
WORD CheckFault(FaultOp op, const std::string& hostPath, bool* shorten, bool* killAfter = nullptr);
}  // namespace detail

}  // namespace zel::dos
