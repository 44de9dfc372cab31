// Run-time errors of the DOS programs.
#include "platform/dos/runtime.h"

#include <cstdio>

#include "platform/dos/files.h"

namespace zel::dos {

// Carries a DOS error code from the routine that failed up to the program's outermost call, where
// it becomes a message and an exit status.
RuntimeError::RuntimeError(WORD code, std::string what) : std::runtime_error(std::move(what)), code_(code) {}

void CheckIo(WORD code, std::string_view what) {
  if (code) throw RuntimeError(code, std::string(what));
}

int RunDosProgram(const std::function<int()>& body) {
  try {
    return body();
  } catch (const RuntimeError& e) {
    // Text still buffered by stdio goes out first, so it precedes the message.
    std::fflush(stdout);
    std::string text = "Runtime error " + std::to_string(e.code()) + ": " + e.what() + "\r\n";
    std::size_t done = 0;
    Write(kStdOut, text.data(), text.size(), &done);
    // The low byte is kept: 2 exits with 2, while 256 would give 0 and look like success, so it
    // exits with 1.
    return e.code() ? (e.code() & 0xFF ? e.code() & 0xFF : 1) : 1;
  }
}

}  // namespace zel::dos
