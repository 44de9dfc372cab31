// Sharing-mode markers of the DOS layer (private to platform/dos).
//
// The markers are platform/fs/open_markers.h's; the gate is also what
// delete and rename hold while they look for any open handle.
#pragma once

#include <sys/types.h>

#include "platform/dos/files.h"
#include "platform/fs/open_markers.h"

namespace zel::dos::detail {

// Exclusive gate on the file for the time of a check (blocking, brief).
using Gate = fs::MarkerGate;

// With the gate held: 0 when an open with this access and mode may join the
// opens already on the file, else 32.
WORD CheckShare(int fd, Access access, Share share);
// With the gate held: records this open's markers on its description.
WORD TakeShare(int fd, Access access, Share share);
// With the gate held: true when any handle anywhere has the file open.
bool AnyOpen(int fd);

}  // namespace zel::dos::detail
