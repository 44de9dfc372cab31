// Reading a page's edit controls.
#include "admin/value_edit.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

// Turns an edit control's first line into text and then into a number: GetUnsigned passes the
// string from GetText to ParseUnsigned. GetText ends the line itself at the count GetLine returns,
// which is why the buffer has one byte more than the line.
CString CValueEdit::GetText() const {
  int length = LineLength(0);
  if (length <= 0) return CString("");
  std::vector<char> line(static_cast<size_t>(length) + 1, '\0');
  int n = GetLine(0, line.data(), length);
  line[static_cast<size_t>(n)] = '\0';
  return CString(line.data());
}

ULONG CValueEdit::GetUnsigned() const { return ParseUnsigned(static_cast<LPCSTR>(GetText())); }

ULONG ParseUnsigned(std::string_view text) {
  std::string s(text);
  size_t at = 0;
  while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  bool negative = false;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    negative = s[at] == '-';
    ++at;
  }
  // The magnitude as a 32-bit conversion sees it; the host's wider one
  // would let a value past 32 bits through.
  const char* start = s.c_str() + at;
  // strtoull would skip blanks and take a sign of its own, so "+-5" or "- 5" must stop here as no
  // number.
  if (*start == '+' || *start == '-' || std::isspace(static_cast<unsigned char>(*start))) return 0;
  errno = 0;
  char* end = nullptr;
  unsigned long long magnitude = std::strtoull(start, &end, 0);
  if (end == start) return 0;
  // Tested before the sign is applied, so "-4294967296" also gives 4294967295.
  if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  auto value = static_cast<ULONG>(magnitude);
  return negative ? static_cast<ULONG>(0u - value) : value;
}
