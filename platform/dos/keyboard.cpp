// DOS keyboard over standard input.
#include "platform/dos/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace zel::dos {
namespace {

struct Keyboard {
  std::mutex m;
  bool setUp = false;
  bool ended = false;
  int pending = -1;
};

Keyboard& Kbd() {
  static Keyboard k;
  return k;
}

termios savedTerm;

void RestoreTerminal() { ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerm); }

void SetUp(Keyboard& k) {
  if (k.setUp) return;
  k.setUp = true;
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedTerm) != 0) return;
  termios raw = savedTerm;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) std::atexit(RestoreTerminal);
}

// One byte from standard input; waits when wait is set. -1: none (yet).
int TakeByte(Keyboard& k, bool wait) {
  if (k.ended) return -1;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int ready = ::poll(&p, 1, wait ? -1 : 0);
  if (ready <= 0) return -1;
  unsigned char c = 0;
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    k.ended = true;
    return -1;
  }
  return c == '\n' ? 13 : c;
}

}  // namespace

bool KeyPressed() {
  Keyboard& k = Kbd();
  std::lock_guard<std::mutex> lock(k.m);
  SetUp(k);
  if (k.pending < 0) k.pending = TakeByte(k, false);
  return k.pending >= 0;
}

int ReadKey() {
  Keyboard& k = Kbd();
  std::lock_guard<std::mutex> lock(k.m);
  SetUp(k);
  int key = k.pending >= 0 ? k.pending : TakeByte(k, true);
  k.pending = -1;
  return key;
}

}  // namespace zel::dos
