// Sharing-mode markers of the DOS layer (private to platform/dos).
//
// An open file description holds read locks on marker bytes at offsets far
// past any data; other opens look for them with F_OFD_GETLK. A short
// exclusive flock on the file serialises checking and taking, across
// processes, and is also what delete and rename hold while they look for
// any open handle.
#pragma once

#include <sys/types.h>

#include "platform/dos/files.h"

namespace zel::dos::detail {

// Exclusive gate on the file for the time of a check (blocking, brief).
class Gate {
 public:
  explicit Gate(int fd);
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_;
};

// With the gate held: 0 when an open with this access and mode may join the
// opens already on the file, else 32.
WORD CheckShare(int fd, Access access, Share share);
// With the gate held: records this open's markers on its description.
WORD TakeShare(int fd, Access access, Share share);
// With the gate held: true when any handle anywhere has the file open.
bool AnyOpen(int fd);

}  // namespace zel::dos::detail
