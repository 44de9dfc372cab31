// Fuzzes MLSESS as an operator starts it, over arbitrary files: its command
// line, the settings file (ZAVID.INI or ZEL3.INI) and the translation table
// UNIX.ICV as read from its start directory, and a message file in the
// gateway's OUT directory whose name comes from outside. Drive K: is the
// start directory, G: the gateway directory and M: the post office; the
// kit's programs are absent, so every run of one fails at once.
// The input: a mode byte, the command line (one parameter per line), the
// translation table, the OUT file's name, then the settings file.
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msmail/session/session.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"

namespace {

int g_keys = -1;  // the write end of standard input, the keyboard

// One Esc waiting on the keyboard ends the session loop after its first turn.
void PressEscOnce() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, 0) == 1) return;
  const char esc = '\x1b';
  if (::write(g_keys, &esc, 1) != 1) std::abort();
}

bool PlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == name.npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::MapDrives({{'K', "kit"}, {'G', "gw"}, {'M', "po"}});
  int keys[2];
  if (::pipe(keys) != 0 || ::dup2(keys[0], STDIN_FILENO) < 0) std::abort();
  g_keys = keys[1];
  fuzz::QuietOutput(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.Byte();
  const auto args = fuzz::Arguments(in.Piece());
  const std::string_view icv = in.Piece();
  const std::string_view outName = in.Piece();
  const std::string_view settings = in.Rest();

  const auto kit = fuzz::FreshFolder("kit"), gw = fuzz::FreshFolder("gw"), po = fuzz::FreshFolder("po");
  for (const char* d : {"IN", "OUT"}) std::filesystem::create_directories(gw / d);
  std::filesystem::create_directories(po / "GLB");
  if (!(mode & 1)) fuzz::Write(kit / "UNIX.ICV", icv);
  fuzz::Write(kit / (mode & 2 ? "ZEL3.INI" : "ZAVID.INI"), settings);
  if (PlainFileName(outName)) fuzz::Write(gw / "OUT" / std::string(outName), "message");

  fuzz::StartAt('K');
  PressEscOnce();
  (void)zel::dos::RunDosProgram([&] { return mlsess::MlsessMain(args); });
  if (zel::dos::OpenHandleCount() != 0) __builtin_trap();
  return 0;
}
