// Splitting text at separator characters.
#include "gateway/string_split.h"

// The parts are views into text and need its characters to stay alive. Splitting "/a//b" at "/"
// gives "a" and "b"; empty text gives no parts.
std::vector<std::string_view> SplitString(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(separators, pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    pos = end;
  }
  return parts;
}
