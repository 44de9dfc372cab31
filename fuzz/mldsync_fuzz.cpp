// Fuzzes MLDSYNC as MLSESS or an operator starts it: an arbitrary command
// line over an arbitrary ZEL.ADR and UNIX.ICV in its start directory K:.
// The input: the command line (one parameter per line), UNIX.ICV, then
// ZEL.ADR.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "msmail/tools/user_list_builder.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::MapDrives({{'K', "kit"}});
  fuzz::QuietOutput(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const auto args = fuzz::Arguments(in.Piece());
  const std::string_view icv = in.Piece();
  const auto kit = fuzz::FreshFolder("kit");
  fuzz::Write(kit / "UNIX.ICV", icv);
  fuzz::Write(kit / "ZEL.ADR", in.Rest());

  fuzz::StartAt('K');
  (void)zel::dos::RunDosProgram([&] { return mltools::MldsyncMain(args); });
  if (zel::dos::OpenHandleCount() != 0) __builtin_trap();
  return 0;
}
