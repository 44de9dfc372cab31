// TextToRtfEscaper: plain text turned into the text of an RTF document.
//
// Shared by the text-to-RTF reader and the body-to-RTF merge writer, so
// that text written by either reads back the same through the RTF-to-text
// reader:
//   TAB          "\tab "
//   CR, LF       "\par " and the byte itself; a CR LF or LF CR pair stays together
//   \ { }        preceded by a backslash
//   0x80-0xFF    "\'hh" (lower case); in a double-byte code page a lead
//                byte and its trail byte are two such escapes, one character
//   others       as they stand, control bytes included
// Attachment placeholders: before a character whose position (characters
// consumed so far; a double-byte pair counts one, CR LF two) has reached
// the next slot's position, compared unsigned, "\objattph" and two blanks
// are written; a blank there is taken as the placeholder's own character.
//
// The escaper never splits the RTF of one byte: what does not fit into the
// room given stays unconsumed for the caller's next call.
#pragma once

#include "platform/win32/types.h"

class TextToRtfEscaper {
 public:
  // positions (count slots) stay the caller's; slot firstSlot is the next
  // to place. position is the character position of the first byte given.
  // raw: bytes are copied as they stand and no placeholder is written.
  TextToRtfEscaper(UINT codePage, const LONG* positions, ULONG count, ULONG firstSlot, ULONG position,
                   bool raw = false);

  struct Result {
    ULONG consumed = 0;  // input bytes taken
    ULONG written = 0;   // output bytes produced
    bool full = false;   // stopped for lack of room
  };

  // Escapes text[0..count) into out[0..room). With more set, a CR, LF or
  // lead byte that is the last byte given waits for the caller's next call,
  // which passes it again in front of the following text.
  Result Escape(const BYTE* text, ULONG count, bool more, BYTE* out, ULONG room);

  ULONG Position() const { return position_; }
  void SetPosition(ULONG position) { position_ = position; }
  ULONG NextSlot() const { return nextSlot_; }
  void SetNextSlot(ULONG slot) { nextSlot_ = slot; }

  static constexpr char kPlaceholder[] = "\\objattph  ";
  static constexpr ULONG kPlaceholderSize = sizeof kPlaceholder - 1;  // 11

 private:
  bool IsLead(BYTE b) const { return doubleByte_ && b >= 0x80 && lead_[b]; }
  bool PlaceholderDue() const { return nextSlot_ < count_ && static_cast<ULONG>(positions_[nextSlot_]) <= position_; }

  bool doubleByte_;
  bool lead_[256] = {};
  const LONG* positions_;
  ULONG count_;
  ULONG nextSlot_;
  ULONG position_;
  bool raw_;
};
