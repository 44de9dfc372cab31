// MLDSYNC: turns the entries of one post office in ZEL.ADR into an MS Mail
// user list or an address-export message. Exit code 0; an unhandled file
// error ends it with a run-time error.
#include <string>
#include <vector>

#include "msmail/tools/user_list_builder.h"
#include "platform/dos/runtime.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zel::dos::RunDosProgram([&] { return mltools::MldsyncMain(args); });
}
