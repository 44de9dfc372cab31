// DOS keyboard polling (the Pascal KeyPressed and ReadKey).
//
//   KeyPressed   true when a key is waiting; never waits, except for the
//                short look past an Esc below
//   ReadKey      the next key's code; waits for one
//
// Keys come from standard input. On a terminal it is switched to
// unbuffered, unechoed input on first use and set back at exit; the Enter
// key gives 13 and Esc 27. When standard input is not a terminal (a pipe or
// a file, so tests can script key presses) its bytes are the keys, a LF
// reading as 13 like Enter; at its end no key is ever waiting and ReadKey
// answers -1.
#pragma once

namespace zel::dos {

bool KeyPressed();
int ReadKey();

}  // namespace zel::dos
