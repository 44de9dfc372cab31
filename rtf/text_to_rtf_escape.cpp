// The byte-by-byte escaping of plain text into RTF.
#include "rtf/text_to_rtf_escape.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/codepage.h"
#include "rtf/codepage.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Longest RTF of one input step: "\par " CR LF, or two "\'hh" escapes.
constexpr ULONG kLongestStep = 8;

// Bytes written as they stand: below 0x80 and none of TAB, CR, LF, \ { }.
constexpr bool IsPlain(BYTE b) {
  return b < 0x80 && b != '\t' && b != '\r' && b != '\n' && b != '\\' && b != '{' && b != '}';
}

ULONG PutHex(BYTE* out, BYTE b) {
  out[0] = '\\';
  out[1] = '\'';
  out[2] = static_cast<BYTE>(kHexDigits[b >> 4]);
  out[3] = static_cast<BYTE>(kHexDigits[b & 15]);
  return 4;
}

}  // namespace

TextToRtfEscaper::TextToRtfEscaper(UINT codePage, const LONG* positions, ULONG count, ULONG firstSlot, ULONG position,
                                   bool raw)
    : doubleByte_(IsDoubleByteCodePage(codePage)),
      positions_(positions),
      count_(positions ? count : 0),
      nextSlot_(firstSlot),
      position_(position),
      raw_(raw) {
  if (doubleByte_)
    for (int b = 0x80; b < 0x100; ++b) lead_[b] = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b)) != FALSE;
}

TextToRtfEscaper::Result TextToRtfEscaper::Escape(const BYTE* text, ULONG count, bool more, BYTE* out, ULONG room) {
  Result r;
  if (raw_) {
    const ULONG n = count < room ? count : room;
    if (n) std::memcpy(out, text, n);
    r.consumed = r.written = n;
    r.full = n < count;
    position_ += n;
    return r;
  }
  ULONG i = 0, o = 0;
  while (i < count) {
    const BYTE b = text[i];
    if (PlaceholderDue()) {
      if (room - o < kPlaceholderSize) {
        r.full = true;
        break;
      }
      std::memcpy(out + o, kPlaceholder, kPlaceholderSize);
      o += kPlaceholderSize;
      ++nextSlot_;
      if (b == ' ') {
        ++i;
        ++position_;
      }
      continue;
    }
    if (IsPlain(b)) {
      // A run of them in one copy, as far as the byte-by-byte rules would
      // take it: with room for the longest step before each byte, and short
      // of the next placeholder's position.
      if (room - o < kLongestStep) {
        r.full = true;
        break;
      }
      ULONG n = std::min(count - i, room - o - kLongestStep + 1);
      if (nextSlot_ < count_) n = std::min(n, static_cast<ULONG>(positions_[nextSlot_]) - position_);
      ULONG run = 1;
      while (run < n && IsPlain(text[i + run])) ++run;
      std::memcpy(out + o, text + i, run);
      o += run;
      i += run;
      position_ += run;
      continue;
    }
    const bool last = i + 1 == count;
    if ((b == '\r' || b == '\n' || IsLead(b)) && last && more) break;  // the pair may go on in the next block
    if (room - o < kLongestStep) {
      r.full = true;
      break;
    }
    switch (b) {
      case '\t':
        std::memcpy(out + o, "\\tab ", 5);
        o += 5;
        break;
      case '\r':
      case '\n': {
        std::memcpy(out + o, "\\par ", 5);
        o += 5;
        out[o++] = b;
        const BYTE other = b == '\r' ? '\n' : '\r';
        if (!last && text[i + 1] == other) {
          out[o++] = other;
          ++i;
          ++position_;
        }
        break;
      }
      case '\\':
      case '{':
      case '}':
        out[o++] = '\\';
        out[o++] = b;
        break;
      default:
        if (b < 0x80) {
          out[o++] = b;
        } else {
          o += PutHex(out + o, b);
          if (IsLead(b) && !last) {
            o += PutHex(out + o, text[i + 1]);
            ++i;
          }
        }
        break;
    }
    ++i;
    ++position_;
  }
  r.consumed = i;
  r.written = o;
  return r;
}
