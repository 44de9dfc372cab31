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

// One byte from standard input, waiting up to timeoutMs (-1: no limit).
// -1: none (yet).
int TakeByte(Keyboard& k, int timeoutMs) {
  if (k.ended) return -1;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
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
  return c;
}

// A terminal sends the cursor and function keys as escape sequences; only
// an Esc that nothing follows within this time is the Esc key.
constexpr int kSequenceGapMs = 50;
constexpr int kEsc = 27;

// Reads the rest of a sequence whose Esc and first byte are taken: CSI
// (Esc [ parameters... final byte 40h-7Eh), SS3 (Esc O and one byte), or
// Esc and one other byte (Alt and a key).
void SkipSequence(Keyboard& k, int first) {
  if (first == 'O') {
    TakeByte(k, kSequenceGapMs);
    return;
  }
  if (first != '[') return;
  for (int i = 0; i < 32; ++i) {
    int c = TakeByte(k, kSequenceGapMs);
    if (c < 0 || (c >= 0x40 && c <= 0x7E)) return;
  }
}

// The next key: 13 for CR or LF, 27 for a lone Esc; sequences are read
// whole and give no key. -1 when none came within timeoutMs.
int TakeKey(Keyboard& k, int timeoutMs) {
  for (;;) {
    int c = TakeByte(k, timeoutMs);
    if (c < 0) return -1;
    if (c == '\n') return 13;
    if (c != kEsc) return c;
    int next = TakeByte(k, kSequenceGapMs);
    if (next < 0) return kEsc;
    SkipSequence(k, next);
  }
}

}  // namespace

bool KeyPressed() {
  Keyboard& k = Kbd();
  std::lock_guard<std::mutex> lock(k.m);
  SetUp(k);
  if (k.pending < 0) k.pending = TakeKey(k, 0);
  return k.pending >= 0;
}

int ReadKey() {
  Keyboard& k = Kbd();
  std::lock_guard<std::mutex> lock(k.m);
  SetUp(k);
  int key = k.pending >= 0 ? k.pending : TakeKey(k, -1);
  k.pending = -1;
  return key;
}

}  // namespace zel::dos
