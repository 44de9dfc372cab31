// A forked peer process for the tests of objects shared between processes:
// the peer runs a function and exits with its result; pipes carry "go"
// signals both ways. The peer is forked before the test opens any name, so
// it opens the names itself as another process would.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace zel::win32::test {

class Signal {
 public:
  Signal() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Signal() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  void Raise() {
    char c = 1;
    (void)!::write(fds_[1], &c, 1);
  }
  bool Await(int milliseconds = 10000) {
    pollfd p{fds_[0], POLLIN, 0};
    char c = 0;
    return ::poll(&p, 1, milliseconds) == 1 && ::read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};

class Peer {
 public:
  explicit Peer(const std::function<int()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) ::_exit(body());
  }
  // The peer's exit code, or -1 when it did not exit normally.
  int Join() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Peer() { Join(); }

 private:
  pid_t pid_ = -1;
};

}  // namespace zel::win32::test
