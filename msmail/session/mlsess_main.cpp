// MLSESS: moves mail between an MS Mail post office and its gateway
// directory in timed sessions and serves the name import and directory
// export triggers. Exit code 0; an unhandled file error ends it with a
// run-time error.
#include <string>
#include <vector>

#include "msmail/session/session.h"
#include "platform/dos/runtime.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return zel::dos::RunDosProgram([&] { return mlsess::MlsessMain(args); });
}
