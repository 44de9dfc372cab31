// MLOPEN: opens a channel of the MS Mail post office (a gateway service or
// another post office). Exit code 0; an unhandled file error ends it with a
// run-time error.
#include <string>
#include <vector>

#include "msmail/tools/channel_tool.h"
#include "platform/dos/runtime.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zel::dos::RunDosProgram([&] { return mltools::ChannelToolMain(true, args); });
}
