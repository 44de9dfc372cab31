// The lexer and the reader's control-word table, sorted by name hash.
#include "rtf/rtf_to_text_lexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

// Only ASCII letters count, whatever the locale, so a byte from 0x80 up ends a control word.
constexpr bool IsLetter(BYTE b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
constexpr bool IsDigit(BYTE b) { return b >= '0' && b <= '9'; }

// Each letter shifts the hash by four bits; bits that leave the top 28 are
// folded back into bits 4 to 7.
constexpr ULONG HashName(std::string_view name) {
  // "par" runs 0x70, 0x761, 0x7682 and needs no folding. Clearing the top four bits after each
  // letter means the next shift pushes none out.
  ULONG hash = 0;
  for (char c : name) {
    hash = (hash << 4) + static_cast<BYTE>(c);
    const ULONG top = hash & 0xF0000000u;
    if (top != 0) {
      hash ^= top >> 24;
      hash &= ~top;
    }
  }
  return hash;
}

struct Entry {
  ULONG hash;
  RtfControlWord word;
};

// Rows may stand in any order, since MakeTable sorts them. Names match by exact case, and the last
// value matters only for kChar.
constexpr RtfControlWord kWords[] = {
    {"par", RtfWordAction::kChar, '\r'},          {"line", RtfWordAction::kChar, '\r'},
    {"row", RtfWordAction::kChar, '\r'},          {"tab", RtfWordAction::kChar, '\t'},
    {"cell", RtfWordAction::kChar, '\t'},         {"bullet", RtfWordAction::kChar, '*'},
    {"emdash", RtfWordAction::kChar, '-'},        {"endash", RtfWordAction::kChar, '-'},
    {"lquote", RtfWordAction::kChar, '\''},       {"rquote", RtfWordAction::kChar, '\''},
    {"ldblquote", RtfWordAction::kChar, '"'},     {"rdblquote", RtfWordAction::kChar, '"'},
    {"info", RtfWordAction::kSkipGroup, 0},       {"pict", RtfWordAction::kSkipGroup, 0},
    {"stylesheet", RtfWordAction::kSkipGroup, 0}, {"colortbl", RtfWordAction::kSkipGroup, 0},
    {"header", RtfWordAction::kSkipGroup, 0},     {"footer", RtfWordAction::kSkipGroup, 0},
    {"headerf", RtfWordAction::kSkipGroup, 0},    {"footerf", RtfWordAction::kSkipGroup, 0},
    {"pntxta", RtfWordAction::kSkipGroup, 0},     {"pntxtb", RtfWordAction::kSkipGroup, 0},
    {"bkmkstart", RtfWordAction::kSkipGroup, 0},  {"bkmkend", RtfWordAction::kSkipGroup, 0},
    {"fonttbl", RtfWordAction::kFontTable, 0},    {"f", RtfWordAction::kFont, 0},
    {"fcharset", RtfWordAction::kFontCharset, 0}, {"deff", RtfWordAction::kDefaultFont, 0},
    {"plain", RtfWordAction::kPlain, 0},          {"bin", RtfWordAction::kBin, 0},
    {"objattph", RtfWordAction::kObjAttPh, 0},    {"fldinst", RtfWordAction::kFieldInst, 0},
};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
// Adding or removing a word means changing this count too.
static_assert(kWordCount == 32);

// Runs at compile time. Words with equal hashes may land in either order, which is why the lookup
// walks the whole run of one hash.
constexpr std::array<Entry, kWordCount> MakeTable() {
  std::array<Entry, kWordCount> table{};
  for (size_t i = 0; i < kWordCount; ++i) table[i] = {HashName(kWords[i].name), kWords[i]};
  std::sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
  return table;
}
constexpr auto kTable = MakeTable();

}  // namespace

// The name is compared as well as the hash, because an unknown word can share a known word's hash.
// Names arrive cut to 33 letters, but the longest in the table has 10, so a cut name cannot match
// by accident.
const RtfControlWord* FindRtfControlWord(const char* name, int length) {
  const std::string_view wanted(name, static_cast<size_t>(length));
  const ULONG hash = HashName(wanted);
  auto it = std::lower_bound(kTable.begin(), kTable.end(), hash, [](const Entry& e, ULONG h) { return e.hash < h; });
  for (; it != kTable.end() && it->hash == hash; ++it)
    if (wanted == it->word.name) return &it->word;
  return nullptr;
}

HRESULT RtfTextLexer::Next(RtfToken& token) {
  // Callers may reuse one token, so fields from the last call are cleared. ch is not: it has
  // meaning only for kChar and kLine, which set it.
  token.word = nullptr;
  token.starred = false;
  token.hasParam = false;
  token.param = 0;
  token.nameLength = 0;
  BYTE b;
  HRESULT hr = Get(b);
  if (FAILED(hr)) return hr;
  switch (b) {
    case '{':
      token.kind = RtfTokenKind::kGroupOpen;
      return S_OK;
    case '}':
      token.kind = RtfTokenKind::kGroupClose;
      return S_OK;
    case '\r':
    case '\n':
      token.kind = RtfTokenKind::kLine;
      token.ch = b;
      return S_OK;
    case '\\':
      break;
    default:
      token.kind = RtfTokenKind::kChar;
      token.ch = b;
      return S_OK;
  }

  if (FAILED(hr = Get(b))) return hr;
  if (IsLetter(b)) return ControlWord(b, token);
  if (b == '\'') {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
      BYTE h;
      if (FAILED(hr = Get(h))) return hr;
      int digit;
      if (IsDigit(h))
        digit = h - '0';
      else if (h >= 'a' && h <= 'z')
        digit = h - 'a' + 10;
      else if (h >= 'A' && h <= 'Z')
        digit = h - 'A' + 10;
      else {
        // A broken escape gives no character; the byte that broke it is dropped.
        token.kind = RtfTokenKind::kLine;
        token.ch = 0;
        return S_OK;
      }
      value = value * 16 + digit;
    }
    token.kind = RtfTokenKind::kChar;
    // \'e9 gives 14 * 16 + 9 = 233. Letters past f count too, so \'zz gives 595, of which the low
    // byte, 83, is kept.
    token.ch = static_cast<BYTE>(value & 0xFF);
    return S_OK;
  }
  if (b == '*') {
    BYTE slash, first;
    if (FAILED(hr = Get(slash))) return hr;
    if (slash != '\\') return MAPI_E_CORRUPT_DATA;
    if (FAILED(hr = Get(first))) return hr;
    if (!IsLetter(first)) return MAPI_E_CORRUPT_DATA;
    hr = ControlWord(first, token);
    // Set after the call because ControlWord leaves the flag alone. A known word keeps its table
    // entry, so the caller sees both the action and the star.
    token.starred = true;
    return hr;
  }
  // Escaped braces and backslashes become kChar here, so \{ is text and does not open a group.
  token.kind = RtfTokenKind::kChar;
  if (b == '~')
    token.ch = ' ';
  else if (b == '\n')
    token.ch = '\r';
  else
    token.ch = b;
  return S_OK;
}

// Reads a word whose first letter the caller has already taken, then its optional number and
// delimiter.
HRESULT RtfTextLexer::ControlWord(BYTE first, RtfToken& token) {
  token.kind = RtfTokenKind::kWord;
  int length = 0;
  BYTE b = first;
  HRESULT hr;
  while (IsLetter(b)) {
    // Letters beyond the limit are still read, or they would come out as text.
    if (length < RtfToken::kMaxName) token.name[length++] = static_cast<char>(b);
    if (FAILED(hr = Get(b))) return hr;
  }
  token.name[length] = 0;
  token.nameLength = length;

  bool negative = false;
  if (b == '-') {
    negative = true;
    if (FAILED(hr = Get(b))) return hr;
  }
  // The minus sign uses up one place of the limit. Fifteen digits stay far below the range of
  // LONGLONG, so value cannot overflow; further digits are read and ignored.
  const int maxDigits = negative ? RtfToken::kMaxDigits - 1 : RtfToken::kMaxDigits;
  int digits = 0;
  LONGLONG value = 0;
  while (IsDigit(b)) {
    if (digits < maxDigits) {
      value = value * 10 + (b - '0');
      ++digits;
    }
    if (FAILED(hr = Get(b))) return hr;
  }
  // Tells \f0 from a bare \f, as param is 0 for both.
  token.hasParam = digits > 0;
  token.param = negative ? -value : value;
  // A blank belongs to the word and is dropped; any other byte starts what follows, such as the
  // brace in \par{. One held byte is enough, because the Get that fetched b has emptied the slot.
  if (b != ' ') Unget(b);
  token.word = FindRtfControlWord(token.name, length);
  return S_OK;
}

HRESULT RtfTextLexer::SkipBinary(ULONGLONG count) {
  if (count == 0) return S_OK;
  // When no blank followed the number, the held byte is the first byte of the data. A count of 5
  // then leaves 4 for the decoder, while a count of 0 returns above and keeps the byte for the
  // next token.
  if (held_) {
    held_ = false;
    --count;
  }
  return decoder_.Skip(count);
}
