// RtfTextLexer: the RTF tokens of the RTF-to-text reader.
//
// One token per call over the decoder's bytes:
//   braces          group open and close
//   CR, LF          line tokens (no text)
//   \word[-]N       a control word: up to 33 letters kept, up to 15 digits
//                   (14 after "-"); a blank delimiter is consumed
//   \'hh            a character (each of the two characters worth 0-35)
//   \*\word         a starred control word (anything else after \* is
//                   MAPI_E_CORRUPT_DATA)
//   \~              a blank; \ before CR or LF: a CR; \ before any other
//                   byte: that byte
// Control words are looked up in the reader's table of 32 words by the hash
// of their name; words not in it come back as kUnknown.
#pragma once

#include <array>
#include <span>

#include "rtf/rtf_to_text_decoder.h"

enum class RtfTokenKind { kGroupOpen, kGroupClose, kLine, kChar, kWord };

// What a known control word does in the reader.
enum class RtfWordAction {
  kUnknown,
  kChar,         // stands for the character in RtfControlWord::ch
  kSkipGroup,    // a destination whose content is not text
  kFontTable,    // \fonttbl
  kFont,         // \f
  kFontCharset,  // \fcharset
  kDefaultFont,  // \deff
  kPlain,        // \plain
  kBin,          // \bin
  kObjAttPh,     // \objattph
  kFieldInst,    // \fldinst
};

struct RtfControlWord {
  const char* name;
  RtfWordAction action;
  BYTE ch;
};

struct RtfToken {
  static constexpr int kMaxName = 33;
  static constexpr int kMaxDigits = 15;

  RtfTokenKind kind = RtfTokenKind::kLine;
  BYTE ch = 0;                           // kChar; kLine: the CR or LF (0 for a broken escape)
  const RtfControlWord* word = nullptr;  // kWord: the table entry, null when unknown
  bool starred = false;
  bool hasParam = false;
  LONGLONG param = 0;
  int nameLength = 0;
  char name[kMaxName + 1] = {};

  RtfWordAction Action() const { return word ? word->action : RtfWordAction::kUnknown; }
};

// The table entry of a control word name, or null.
const RtfControlWord* FindRtfControlWord(const char* name, int length);

class RtfTextLexer {
 public:
  explicit RtfTextLexer(RtfTextDecoder& decoder) : decoder_(decoder) {}

  HRESULT Next(RtfToken& token);
  // Copies plain text already decoded (bytes b with stop[b] false) to out,
  // at most max bytes, and returns the count; 0 when the next byte needs
  // the lexer. Lets a run of prose skip the token loop.
  ULONG TakeText(BYTE* out, ULONG max, const std::array<bool, 256>& stop) {
    if (held_) return 0;
    const std::span<const BYTE> waiting = decoder_.Waiting();
    const ULONG limit = waiting.size() < max ? static_cast<ULONG>(waiting.size()) : max;
    ULONG n = 0;
    while (n < limit && !stop[waiting[n]]) {
      out[n] = waiting[n];
      ++n;
    }
    decoder_.Consume(n);
    return n;
  }
  // Passes over count bytes of binary data (\bin), including a byte held back.
  HRESULT SkipBinary(ULONGLONG count);
  // The next byte as it stands, unlexed (the data of \bin for a caller
  // that copies it), including a byte held back.
  HRESULT NextRawByte(BYTE& b) { return Get(b); }

 private:
  HRESULT Get(BYTE& b) {
    if (held_) {
      held_ = false;
      b = heldByte_;
      return S_OK;
    }
    return decoder_.NextByte(b);
  }
  void Unget(BYTE b) {
    held_ = true;
    heldByte_ = b;
  }
  HRESULT ControlWord(BYTE first, RtfToken& token);

  RtfTextDecoder& decoder_;
  bool held_ = false;
  BYTE heldByte_ = 0;
};
