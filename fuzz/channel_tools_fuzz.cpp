// Fuzzes MLOPEN and MLCLOSE as an operator starts them, over arbitrary
// files: the command line, the settings file (ZAVID.INI or ZEL3.INI) in the
// start directory, MASTER.GLB and a service's GLB file in the post office.
// Drive K: is the start directory, M: the post office; MLINST and MLCFG are
// absent, so their runs fail at once.
// The input: a mode byte (which program, which settings file, whether the
// service file is there), the command line (one parameter per line),
// MASTER.GLB, then the settings file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msmail/tools/channel_tool.h"
#include "platform/dos/dirs.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::MapDrives({{'K', "kit"}, {'M', "po"}});
  fuzz::QuietOutput(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.Byte();
  const auto args = fuzz::Arguments(in.Piece());
  const std::string_view master = in.Piece();
  const std::string_view settings = in.Rest();

  const auto kit = fuzz::FreshFolder("kit"), po = fuzz::FreshFolder("po");
  for (const char* d : {"GLB", "NME"}) std::filesystem::create_directories(po / d);
  fuzz::Write(po / "GLB" / "MASTER.GLB", master);
  if (mode & 4)
    for (const char* service : {"MHS", "MCI", "SMTP"})
      fuzz::Write(po / "GLB" / (std::string(service) + ".GLB"), "keep");
  fuzz::Write(kit / (mode & 2 ? "ZEL3.INI" : "ZAVID.INI"), settings);

  fuzz::StartAt('K');
  (void)zel::dos::RunDosProgram([&] { return mltools::ChannelToolMain(mode & 1, args); });
  // Every run, a failed one too, ends where it started.
  if (zel::dos::GetCurrentDrive() != 'K') __builtin_trap();
  if (zel::dos::OpenHandleCount() != 0) __builtin_trap();
  return 0;
}
