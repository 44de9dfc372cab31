// zelunlodctr: the counter unloader stand-in, like the system's unlodctr.
//
//   zelunlodctr NAME   takes the counters of the performance object NAME
//                      (its key under HKLM SYSTEM\CurrentControlSet\Services)
//                      out of the system's lists and its Performance key
//
// Exit code 0 on success, 1 when there was nothing to unload (the reason is
// printed), 2 for a bad command line.
#include <cstdio>
#include <string>

#include "platform/win32/perflib.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zelunlodctr NAME\n");
    return 2;
  }
  // The object's name may hold blanks and come as several words.
  std::string name = argv[1];
  for (int i = 2; i < argc; ++i) name += std::string(" ") + argv[i];
  std::string failure = zel::win32::perflib::UnloadCounters(name);
  if (!failure.empty()) {
    std::printf("zelunlodctr: %s\n", failure.c_str());
    return 1;
  }
  std::printf("zelunlodctr: counters of %s removed\n", name.c_str());
  return 0;
}
