// The ASCII line normaliser.
#include "msmail/session/normalize_ascii.h"

namespace mlsess {

// Compacts the line in one pass: out never passes the read position, so only bytes already read
// are overwritten.
void NormalizeLineAscii(std::string& line) {
  std::size_t out = 0;
  for (char ch : line) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 32) continue;
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    line[out++] = static_cast<char>(c);
  }
  line.resize(out);
}

}  // namespace mlsess
