// DOS sharing modes on open-file-description locks.
#include "platform/dos/sharing.h"

#include <unistd.h>

#include "platform/fs/open_markers.h"

namespace zel::dos::detail {
namespace {

// Marker bytes, far beyond any data the kit writes.
constexpr off_t kBase = off_t{1} << 62;
// What an open does (reads, writes) and what it denies are separate bytes, so that a newcomer can
// be compared in both directions.
constexpr off_t kHasRead = kBase + 0;
constexpr off_t kHasWrite = kBase + 1;
constexpr off_t kDenyRead = kBase + 2;
constexpr off_t kDenyWrite = kBase + 3;
// Taken by every open that is not in compatibility mode, so that a compatibility open can detect
// one with a single test.
constexpr off_t kNonCompat = kBase + 4;
// One byte per process id for compatibility-mode opens.
constexpr off_t kCompatBase = kBase + 64;
constexpr off_t kCompatSpan = off_t{1} << 23;
// Runs from kBase to the last process slot, 64 + 8388608 bytes, so one query covers both groups of
// markers.
constexpr off_t kAllSpan = kCompatBase + kCompatSpan - kBase;

using fs::MarkerHeld;
using fs::TakeMarker;

// Opens by one process share a slot. Ids that differ by a multiple of 8388608 would share one too.
off_t CompatSlot() { return kCompatBase + (static_cast<off_t>(::getpid()) % kCompatSpan); }

bool Reads(Access a) { return a != Access::Write; }
bool Writes(Access a) { return a != Access::Read; }
bool DeniesRead(Share s) { return s == Share::DenyReadWrite || s == Share::DenyRead; }
bool DeniesWrite(Share s) { return s == Share::DenyReadWrite || s == Share::DenyWrite; }

}  // namespace

// Only looks and records nothing, so the gate must stay held until TakeShare is done; otherwise
// two opens could both pass.
WORD CheckShare(int fd, Access access, Share share) {
  if (share == Share::Compat) {
    off_t mine = CompatSlot();
    if (MarkerHeld(fd, kNonCompat, 1)) return ERROR_SHARING_VIOLATION;
    // The slots before and after this process's own are tested apart, leaving its own out. With
    // slot 1000 these are 0 to 999 and 1001 to 8388607.
    if (MarkerHeld(fd, kCompatBase, mine - kCompatBase)) return ERROR_SHARING_VIOLATION;
    if (MarkerHeld(fd, mine + 1, kCompatBase + kCompatSpan - mine - 1)) return ERROR_SHARING_VIOLATION;
    return 0;
  }
  if (MarkerHeld(fd, kCompatBase, kCompatSpan)) return ERROR_SHARING_VIOLATION;
  // First the wanted access against what others deny, then the wanted denial against what others
  // already do. A DenyWrite open fails if a writer is there, even when it just reads.
  if (Reads(access) && MarkerHeld(fd, kDenyRead, 1)) return ERROR_SHARING_VIOLATION;
  if (Writes(access) && MarkerHeld(fd, kDenyWrite, 1)) return ERROR_SHARING_VIOLATION;
  if (DeniesRead(share) && MarkerHeld(fd, kHasRead, 1)) return ERROR_SHARING_VIOLATION;
  if (DeniesWrite(share) && MarkerHeld(fd, kHasWrite, 1)) return ERROR_SHARING_VIOLATION;
  return 0;
}

// After a marker fails, the && chain tries no further ones and the result is a sharing violation.
WORD TakeShare(int fd, Access access, Share share) {
  bool ok = true;
  if (Reads(access)) ok = ok && TakeMarker(fd, kHasRead);
  if (Writes(access)) ok = ok && TakeMarker(fd, kHasWrite);
  if (share == Share::Compat) {
    ok = ok && TakeMarker(fd, CompatSlot());
  } else {
    ok = ok && TakeMarker(fd, kNonCompat);
    if (DeniesRead(share)) ok = ok && TakeMarker(fd, kDenyRead);
    if (DeniesWrite(share)) ok = ok && TakeMarker(fd, kDenyWrite);
  }
  return ok ? 0 : ERROR_SHARING_VIOLATION;
}

bool AnyOpen(int fd) { return MarkerHeld(fd, kBase, kAllSpan); }

}  // namespace zel::dos::detail
