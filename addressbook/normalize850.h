// The code-page-850 line normaliser that MLOPEN and MLCLOSE (and the 32-bit
// address book editor) apply to every settings line they read: every code
// 0..32 is removed, a..z and the code-page-850 small letters that have a
// capital there are upper-cased, every other code stays.
#pragma once

#include <cstddef>
#include <string>

namespace zeladdr {

// Changes line in place; the result is cut to maxLength characters.
void NormalizeLine850(std::string& line, std::size_t maxLength = 255);

}  // namespace zeladdr
