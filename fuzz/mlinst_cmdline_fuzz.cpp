// Fuzzes MLINST's command-line reader: the input is split at line feeds
// into arguments, read and checked; nothing is run against a post office.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "msmail/poinstall/cli.h"
#include "msmail/poinstall/trace.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // -V starts the trace on standard output; keep the fuzzer's output clean.
  int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"MLINST"};
  std::string cur;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(data[i]);
    }
  }
  args.push_back(cur);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  mlinst::InstallArgs parsed;
  mlinst::initInstall(&parsed);
  if (mlinst::parseArgs(static_cast<int>(argv.size()), argv.data(), &parsed) != 0) mlinst::verifyArgs(&parsed);
  mlinst::printBits(parsed.usRetcode);
  mlinst::TraceReset();
  return 0;
}
