// The ASCII line normaliser that MLSESS (and the 16-bit address book
// editor) apply to every settings line they read.
#pragma once

#include <string>

namespace mlsess {

// Drops every code 0..32 and upper-cases a..z, in place.
void NormalizeLineAscii(std::string& line);

}  // namespace mlsess
