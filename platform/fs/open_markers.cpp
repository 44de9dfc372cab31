// Marker locks of the sharing modes; see the header.
#include "platform/fs/open_markers.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace zel::fs {

// Probes for and takes one-byte read locks on an open file description, and offers an flock gate
// that callers hold around the check and the taking.
bool MarkerHeld(int fd, off_t start, off_t length) {
  // To fcntl a length of 0 means up to the end of the file and beyond, so it never gets that far.
  if (length <= 0) return false;
  struct flock fl {};
  // A write lock conflicts with the read locks TakeMarker sets; probing with a read lock would not
  // find them.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // unknown: take it as held
  return fl.l_type != F_UNLCK;
}

bool TakeMarker(int fd, off_t at) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

MarkerGate::MarkerGate(int fd) : fd_(fd) {
  int rc;
  do rc = ::flock(fd_, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  held_ = rc == 0;
}

MarkerGate::~MarkerGate() {
  if (held_) ::flock(fd_, LOCK_UN);
}

}  // namespace zel::fs
