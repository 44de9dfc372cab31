// Run-time errors of the DOS programs: a file error that a program does not
// handle ends it with a message, as the Pascal run-time does.
//
//   RuntimeError     the exception carrying the DOS error code and what failed
//   CheckIo          throws RuntimeError for a non-zero code
//   RunDosProgram    runs a program's body; a RuntimeError becomes the text
//                    "Runtime error <code>: <what>" on standard output and
//                    the code as exit status
//
// Routines throw rather than end the process so tests can drive them and
// see the failure.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace zel::dos {

class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(WORD code, std::string what);
  WORD code() const { return code_; }

 private:
  WORD code_;
};

// Throws RuntimeError(code, what) when code is not 0.
void CheckIo(WORD code, std::string_view what);

int RunDosProgram(const std::function<int()>& body);

}  // namespace zel::dos
