// Fuzzes the command lines of the platform's tools zelreg and zelevents:
// each runs with an arbitrary argument vector against the fuzzer's own
// machine folder. (zelsc is left out: a service it creates from an input
// would run any program the input names.)
// The input: a byte that picks the tool, then the arguments, one per line.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

int ZelregMain(int argc, char** argv);
int ZeleventsMain(int argc, char** argv);

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)fuzz::Machine();
  fuzz::QuietOutput(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const bool registry = (in.Byte() & 1) == 0;
  std::vector<std::string> args{registry ? "zelreg" : "zelevents"};
  for (auto& a : fuzz::Arguments(in.Rest())) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  const int rc = registry ? ZelregMain(argc, argv.data()) : ZeleventsMain(argc, argv.data());
  if (rc < 0 || rc > 2) __builtin_trap();  // 0 done, 1 a failed call, 2 a bad command line
  return 0;
}
