// Fault hook of the DOS layer, for tests of failure paths.
//
// A test names an operation, a path and which call on that path (1 = the
// first from now) should fail or, for reads and writes, move only half the
// bytes asked for. The path is resolved when the fault is set, so any
// spelling of the same file matches. Each fault fires once. Faults are
// per process.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/win32/types.h"

namespace zel::dos {

enum class FaultOp { Open, Read, Write, Seek, Delete, Rename };
enum class FaultKind { Fail, Short, Stall };

// error 0 picks the natural code: 5 for open, delete and rename, 30 read,
// 29 write, 25 seek.
void InjectFault(FaultOp op, std::string_view path, int nth, FaultKind kind = FaultKind::Fail,
                 WORD error = 0);
// The nth call on path waits ms milliseconds before it goes on (a slow disk,
// or a program caught in the middle of its work).
void InjectStall(FaultOp op, std::string_view path, int nth, int ms);
void ClearFaults();
// Faults set but not yet fired.
std::size_t PendingFaults();

namespace detail {
// Called by the layer before each operation on hostPath. Returns the error to
// fail with (0: go on) and, for Short, sets *shorten.
WORD CheckFault(FaultOp op, const std::string& hostPath, bool* shorten);
}  // namespace detail

}  // namespace zel::dos
