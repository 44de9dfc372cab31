// Test faults of the DOS layer: a list of one-shot faults keyed by host path.
#include "platform/dos/fault.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dirs.h"

namespace zel::dos {
namespace {

// One armed fault. CheckFault matches it on op and host together, counts remaining down at each
// matching call, and erases it as it fires. stallMs matters only for the Stall kind.
struct Fault {
  FaultOp op;
  std::string host;
  int remaining;  // calls still to pass before this one fires
  FaultKind kind;
  WORD error;
  int stallMs = 0;
};

std::mutex& FaultLock() {
  static std::mutex m;
  return m;
}
std::vector<Fault>& Faults() {
  static std::vector<Fault> faults;
  return faults;
}

// File operations still to pass before the kill point; 0: none set.
long& KillCountdown() {
  // The environment is read once, at the first use; text that is not a number and negative values
  // both give 0. Callers hold FaultLock, which also guards the fault list.
  static long countdown = [] {
    const char* v = std::getenv("ZEL_DOS_KILL_AT");
    return v ? std::max(0L, std::strtol(v, nullptr, 10)) : 0L;
  }();
  return countdown;
}

WORD NaturalError(FaultOp op) {
  switch (op) {
    case FaultOp::Read:
      return ERROR_READ_FAULT;
    case FaultOp::Write:
      return ERROR_WRITE_FAULT;
    case FaultOp::Seek:
      return kErrSeek;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

}  // namespace

// A path that does not resolve is stored as given. An nth below 1 counts as 1, the next call.
void InjectFault(FaultOp op, std::string_view path, int nth, FaultKind kind, WORD error) {
  auto host = ResolvePath(path);
  std::lock_guard<std::mutex> lock(FaultLock());
  Faults().push_back(
      Fault{op, host ? *host : std::string(path), nth < 1 ? 0 : nth - 1, kind, error != 0 ? error : NaturalError(op)});
}

void InjectStall(FaultOp op, std::string_view path, int nth, int ms) {
  auto host = ResolvePath(path);
  std::lock_guard<std::mutex> lock(FaultLock());
  Faults().push_back(Fault{op, host ? *host : std::string(path), nth < 1 ? 0 : nth - 1, FaultKind::Stall, 0, ms});
}

void ClearFaults() {
  std::lock_guard<std::mutex> lock(FaultLock());
  Faults().clear();
}

std::size_t PendingFaults() {
  std::lock_guard<std::mutex> lock(FaultLock());
  return Faults().size();
}

void InjectKill(int nth) {
  std::lock_guard<std::mutex> lock(FaultLock());
  KillCountdown() = nth < 0 ? 0 : nth;
}

namespace detail {
WORD CheckFault(FaultOp op, const std::string& hostPath, bool* shorten, bool* killAfter) {
  if (shorten) *shorten = false;
  if (killAfter) *killAfter = false;
  std::unique_lock<std::mutex> lock(FaultLock());
  long& countdown = KillCountdown();
  // The countdown covers operations on every path and runs before the fault list is searched. Set
  // to 3, it lets two calls pass and acts on the third. A write that supplied both pointers
  // returns instead of dying here, so that Write can move half the bytes and then kill the
  // process.
  if (countdown > 0 && --countdown == 0) {
    if (op != FaultOp::Write || shorten == nullptr || killAfter == nullptr) ::raise(SIGKILL);
    *shorten = true;
    *killAfter = true;
    return 0;
  }
  auto& faults = Faults();
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->op != op || it->host != hostPath) continue;
    // With nth 3, remaining starts at 2: two matching calls pass and the third fires. A passing
    // call goes on down the list, so several faults on one path can count the same call.
    if (it->remaining-- > 0) continue;
    // Copied first, because erase ends the life of the element that the iterator points to.
    Fault fired = *it;
    faults.erase(it);
    if (fired.kind == FaultKind::Stall) {
      // The lock is released before sleeping, so other threads' file operations are not held up by
      // the stall.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(fired.stallMs));
      return 0;
    }
    // Short has a meaning only for reads and writes; with another operation it falls through and
    // fails with the stored error.
    if (fired.kind == FaultKind::Short && (op == FaultOp::Read || op == FaultOp::Write)) {
      if (shorten) *shorten = true;
      return 0;
    }
    return fired.error;
  }
  return 0;
}
}  // namespace detail

}  // namespace zel::dos
