// The terminal face (ncurses): the engine's windows drawn on the terminal
// and the keys of a person turned into the user's calls of user.h.
//
// It starts at the first turn of a modal loop on the terminal face and
// stays until the program ends. Each turn it paints every shown top-level
// window from a fresh view (canvas.h), centred, the window that has the
// attention last, then waits for one key:
//   Tab, Shift-Tab, Enter, Space, arrows, Home, End, Page Up and Down,
//   Backspace, Delete, F4 (drops a combo box), printable characters, and
//   Alt with a letter (Esc and the letter). Esc alone is Esc when nothing
//   follows it within 50 ms; an escape sequence it does not know is
//   swallowed whole.
// The terminal is restored on every way out: a normal end, EndTerminal, a
// fatal signal (SIGINT from Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
// SIGABRT, SIGBUS, SIGFPE, SIGILL: restored, then the signal's own end) and
// the exits below. A window that does not fit the terminal, a terminal
// that is not one or cannot address its cursor: the terminal restored, a
// message on standard error naming what is missing, exit code 1.
#pragma once

namespace zel::ui {

// Ends the terminal face now, when it runs (the terminal as it was).
void EndTerminal();

}  // namespace zel::ui
