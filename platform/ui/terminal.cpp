// The terminal face on ncurses.
#include "platform/ui/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/canvas.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_dialog.h"
#include "platform/ui/modal.h"
#include "platform/ui/user.h"
#include "platform/ui/view.h"

// Last, and without its macros (move, clear, timeout...), which would
// shadow names of the standard library.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace zel::ui {
namespace {

// Runs dialogs on a character terminal: a turn paints the top-level windows on a canvas, copies it
// to the screen, waits for a key and passes it to the window. The first turn starts ncurses and
// prepares what is needed to put the terminal back. End undoes this for EndTerminal, a fatal
// message and a normal exit, while the signal handler takes a shorter way that uses only what
// g_saved holds. A static object registers itself as the face, so no other code has to create it.
constexpr int kEscapeWaitMs = 50;
// Each of these ends the process by default, which OnFatalSignal relies on when it raises the
// signal again.
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// What the signal handler needs, prepared before the terminal is taken:
// the mode to put back and the bytes that leave ncurses' screen.
struct Saved {
  // Nonzero means that mode and reset are complete and the terminal still has to be restored. The
  // handler reads and clears it, hence the type.
  volatile sig_atomic_t active = 0;
  termios mode{};
  // A fixed array, so the handler needs no allocation. The bytes have no closing NUL; resetLength
  // tells where they end.
  char reset[512] = {};
  size_t resetLength = 0;
};
Saved g_saved;
SCREEN* g_screen = nullptr;

void WriteAll(const char* p, size_t n) {
  while (n > 0) {
    // write may take only part of the bytes, and the loop sends the rest. An error ends the
    // attempt without a report.
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// Only async-signal-safe calls: it runs in the signal handler too.
void RestoreRaw() {
  if (!g_saved.active) return;
  // Cleared first, so that a signal arriving during the restore does not start it a second time.
  g_saved.active = 0;
  WriteAll(g_saved.reset, g_saved.resetLength);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved.mode);
}

extern "C" void OnFatalSignal(int signalNumber) {
  RestoreRaw();
  // Without the default action back in place, the raised signal would come to this handler again.
  // The process then ends by the signal itself, and its parent can see that.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void AppendCapability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  // tigetstr answers null for a capability the terminal lacks and -1 for a name that is not a
  // string capability.
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(value);
  // A capability that does not fit is left out whole, since half a control sequence would garble
  // the terminal.
  if (g_saved.resetLength + n >= sizeof g_saved.reset) return;
  std::memcpy(g_saved.reset + g_saved.resetLength, value, n);
  g_saved.resetLength += n;
}

void End() {
  // Fatal calls this and then exit, which calls it again through atexit; the null screen makes the
  // second call do nothing.
  if (g_screen == nullptr) return;
  endwin();
  RestoreRaw();
  delscreen(g_screen);
  g_screen = nullptr;
}

[[noreturn]] void Fatal(const std::string& message) {
  End();
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

void Start() {
  if (g_screen != nullptr) return;
  // The mode is read before ncurses changes it, as this copy is what RestoreRaw puts back.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &g_saved.mode) != 0)
    Fatal("The dialogs need a terminal on standard input and output (or ZEL_UI_FACE=headless).");
  struct sigaction action {};
  action.sa_handler = &OnFatalSignal;
  sigemptyset(&action.sa_mask);
  // Until active is set below, the handler restores nothing and only lets the signal end the
  // process.
  for (int s : kFatalSignals) sigaction(s, &action, nullptr);
  const char* term = std::getenv("TERM");
  g_screen = newterm(nullptr, stdout, stdin);
  if (g_screen == nullptr)
    Fatal(std::string("The terminal (TERM=") + (term ? term : "") + ") is not one the dialogs can use.");
  char* cup = tigetstr(const_cast<char*>("cup"));
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1))
    Fatal(std::string("The terminal (TERM=") + (term ? term : "") +
          ") cannot place its cursor; the dialogs need that.");
  // Start can run again after EndTerminal, so the former bytes are dropped. The four capabilities
  // end text attributes, show the cursor, leave keypad mode and leave the alternate screen, in
  // that order.
  g_saved.resetLength = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) AppendCapability(cap);
  // Set only when mode and bytes are both ready for the handler.
  g_saved.active = 1;
  cbreak();  // Ctrl-C stays a signal, so that it ends the program
  noecho();
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeWaitMs);
  std::atexit(&End);
}

chtype Attributes(unsigned char a) {
  chtype out = A_NORMAL;
  if (a & kReverse) out |= A_REVERSE;
  if (a & kUnderline) out |= A_UNDERLINE;
  if (a & kDim) out |= A_DIM;
  if (a & kBold) out |= A_BOLD;
  return out;
}

void Draw(HWND active) {
  Canvas canvas(LINES, COLS);
  for (HWND window : TopLevelWindows()) {
    WindowView view = ViewOf(window);
    Layout layout = LayOutToFit(view, canvas.Rows(), canvas.Cols());
    // Every window returned has to fit, not just the active one. The 2 added in the message is the
    // frame: 41 x 10 cells inside need 43 x 12.
    if (!layout.fits)
      Fatal("The window \"" + view.caption + "\" needs " + std::to_string(layout.cols + 2) + " x " +
            std::to_string(layout.rows + 2) + " character cells; this terminal has " + std::to_string(COLS) + " x " +
            std::to_string(LINES) + ".");
    int row = 0, col = 0;
    CentreOn(canvas, layout, &row, &col);
    PaintWindow(canvas, view, layout, row, col, window == active);
  }
  // The step through unsigned char keeps a character above 127 from turning negative and spilling
  // into the attribute bits.
  for (int r = 0; r < canvas.Rows(); ++r)
    for (int c = 0; c < canvas.Cols(); ++c)
      mvaddch(r, c, static_cast<chtype>(static_cast<unsigned char>(canvas.At(r, c))) | Attributes(canvas.AttrAt(r, c)));
  if (canvas.cursorRow >= 0) {
    curs_set(1);
    move(canvas.cursorRow, canvas.cursorCol);
  } else {
    curs_set(0);
  }
  refresh();
}

// After Esc: a letter within the wait is Alt with it; the rest of an
// escape sequence nobody knows is swallowed; nothing is Esc itself.
bool Escape(HWND window) {
  timeout(kEscapeWaitMs);
  int next = getch();
  // Esc [ 1 5 ~ is read to its end: 1 and 5 lie below 0x40, and ~ is 0x7E, which closes it. A
  // sequence cut short ends when the wait runs out. The -2 is neither ERR nor a character, so both
  // tests below pass it by.
  if (next == '[' || next == 'O') {
    int c;
    do c = getch();
    while (c != ERR && !(c >= 0x40 && c <= 0x7E));
    next = -2;
  }
  // The next turn must wait without limit again. With the short wait left on, an idle user would
  // look like failing input to Turn.
  timeout(-1);
  if (next == ERR) return PressKey(window, Key::Escape);
  if (next >= 0 && next < 256 && std::isalnum(next)) return TypeChar(window, static_cast<char>(next), true);
  return FALSE;
}

void Act(HWND window, int key) {
  switch (key) {
    case '\t':
      PressKey(window, Key::Tab);
      return;
    case KEY_BTAB:
      PressKey(window, Key::BackTab);
      return;
    case '\n':
    case '\r':
    case KEY_ENTER:
      PressKey(window, Key::Enter);
      return;
    case 27:
      Escape(window);
      return;
    case ' ':
      PressKey(window, Key::Space);
      return;
    case KEY_LEFT:
      PressKey(window, Key::Left);
      return;
    case KEY_RIGHT:
      PressKey(window, Key::Right);
      return;
    case KEY_UP:
      PressKey(window, Key::Up);
      return;
    case KEY_DOWN:
      PressKey(window, Key::Down);
      return;
    case KEY_HOME:
      PressKey(window, Key::Home);
      return;
    case KEY_END:
      PressKey(window, Key::End);
      return;
    case KEY_PPAGE:
      PressKey(window, Key::PageUp);
      return;
    case KEY_NPAGE:
      PressKey(window, Key::PageDown);
      return;
    // Terminals differ in what this key sends: 127, 8, or a sequence that keypad turns into
    // KEY_BACKSPACE.
    case KEY_BACKSPACE:
    case 127:
    case 8:
      PressKey(window, Key::Backspace);
      return;
    case KEY_DC:
      PressKey(window, Key::Delete);
      return;
    default:
      if (key == KEY_F(4)) PressKey(window, Key::AltDown);
      // Space has been handled as a key above and does not get here. Codes outside printable ASCII
      // are dropped, and the turn still counts.
      if (key >= 32 && key < 127) TypeChar(window, static_cast<char>(key));
      return;
  }
}

class TerminalFaceImpl : public Face {
 public:
  // Runs during static initialization, through g_face. Only the pointer is handed over, so the
  // object has to live as long as the face may be used.
  TerminalFaceImpl() { RegisterTerminalFace(this); }

  bool Turn(HWND window) override {
    Start();
    Draw(window);
    int key = getch();
    if (key == ERR) {
      // Interrupted (a resize) is one more turn; a closed input ends them.
      if (errno == EINTR) return true;
      // Two failed reads in a row still allow another turn and the third answers false; a key read
      // in between starts the count anew.
      return ++errors_ < 3;
    }
    errors_ = 0;
    // A resize needs no action, because the next turn draws with the new LINES and COLS.
    if (key != KEY_RESIZE) Act(window, key);
    return true;
  }

  int MessageBox(HWND owner, const char* text, const char* caption, UINT type) override {
    return ShowMessageDialog(owner, text, caption, type);
  }

  void Help(HWND window, const char* file) override {
    std::string text = std::string("Help is in the file ") + file + "; help files are not shown here.";
    ShowMessageDialog(window, text.c_str(), "Help", MB_OK);
  }

 private:
  int errors_ = 0;
};

TerminalFaceImpl g_face;

}  // namespace

void EndTerminal() { End(); }

}  // namespace zel::ui
