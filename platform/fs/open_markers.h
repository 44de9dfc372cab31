// Marker locks that make sharing modes visible between opens.
//
// Shared by the DOS services (platform/dos) and the Win32 file API. An
// open file description holds read locks (F_OFD_SETLK) on marker bytes far
// past any data, one byte per thing it does or denies; another open looks
// for them with F_OFD_GETLK. Open file description locks follow the
// description, not the process, so two opens in one process see each
// other as two processes would. A short exclusive flock on the file
// serialises the check and the taking of the markers.
#pragma once

#include <sys/types.h>

namespace zel::fs {

// True when another description holds a lock in [start, start + length);
// also when that cannot be told (the caller then refuses, not shares).
bool MarkerHeld(int fd, off_t start, off_t length = 1);
// Takes the marker byte at for this description.
bool TakeMarker(int fd, off_t at);

// Exclusive gate on the file for the time of a check (blocking, brief).
class MarkerGate {
 public:
  explicit MarkerGate(int fd);
  ~MarkerGate();
  MarkerGate(const MarkerGate&) = delete;
  MarkerGate& operator=(const MarkerGate&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_;
};

}  // namespace zel::fs
