// zellodctr: the counter loader stand-in, like the system's lodctr.
//
//   zellodctr FILE   loads the counter definitions of FILE (an INI file
//                    with [info] drivername= and symbolfile=, and [text];
//                    platform/win32/perflib.h): the object gets its title
//                    indexes and its names and help texts
//
// Exit code 0 on success, 1 when nothing could be loaded (the reason is
// printed), 2 for a bad command line.
#include <cstdio>

#include "platform/win32/perflib.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zellodctr FILE\n");
    return 2;
  }
  std::string failure = zel::win32::perflib::LoadCounters(argv[1]);
  if (!failure.empty()) {
    std::printf("zellodctr: %s\n", failure.c_str());
    return 1;
  }
  std::printf("zellodctr: counters of %s loaded\n", argv[1]);
  return 0;
}
