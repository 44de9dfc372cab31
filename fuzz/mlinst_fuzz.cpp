// Fuzzes MLINST as MLOPEN, MLCLOSE or an operator starts it: an arbitrary
// command line over a post office whose files all come from the input:
// MASTER.GLB, NETWORK.GLB, CONTROL.GLB, FLAG.GLB, a gateway's XTN and KEY
// files and the service files. Drive M: (MLINST's default data path) is the
// post office, K: the start directory.
// The input: the command line (one parameter per line), then the pieces
// MASTER.GLB, NETWORK.GLB, CONTROL.GLB, FLAG.GLB, 0000000A.XTN and the rest
// as 00000001.KEY.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "msmail/poinstall/cli.h"
#include "msmail/poinstall/trace.h"
#include "platform/dos/files.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::MapDrives({{'K', "kit"}, {'M', "po"}});
  fuzz::QuietOutput(argc, argv);  // -V traces to standard output
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::vector<std::string> args = fuzz::Arguments(in.Piece());
  fuzz::FreshFolder("kit");
  const auto po = fuzz::FreshFolder("po");
  for (const char* d : {"GLB", "KEY", "MBG", "XTN", "NME"}) std::filesystem::create_directories(po / d);
  for (const char* file : {"GLB/MASTER.GLB", "GLB/NETWORK.GLB", "GLB/CONTROL.GLB", "GLB/FLAG.GLB", "XTN/0000000A.XTN"})
    fuzz::Write(po / file, in.Piece());
  fuzz::Write(po / "KEY/00000001.KEY", in.Rest());
  fuzz::Write(po / "GLB/MHS.GLB", std::string(4, '\0'));
  fuzz::Write(po / "NME/MHS.NME", "");

  fuzz::StartAt('K');
  std::vector<const char*> argv{"MLINST"};
  for (const auto& a : args) argv.push_back(a.c_str());
  (void)mlinst::Main(static_cast<int>(argv.size()), argv.data());
  mlinst::TraceReset();
  if (zel::dos::OpenHandleCount() != 0) __builtin_trap();
  return 0;
}
