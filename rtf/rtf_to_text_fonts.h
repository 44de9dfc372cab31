// The RTF-to-text reader's font bookkeeping.
//
//   RtfFontState     {code page, font kind} of a font or of the current text
//   RtfFontTable     the fonts the reader recorded from \fonttbl, by number
//   RtfGroupStack    the font state saved at each group depth
//   SymbolReplacement the short ASCII text a symbol-font character stands for
//
// Both arrays live in MAPI buffers of their own that grow by doubling; a
// failed growth is reported to the caller, which keeps reading (the reader
// returns the failure from Read).
#pragma once

#include <array>

#include "platform/mapi/buffer.h"
#include "platform/mapi/errors.h"

struct RtfFontState {
  UINT codePage = 0;  // 0: the output's own family
  ULONG fontKind = 0;
};

class RtfFontTable {
 public:
  // Records a font; a number already present gets the new code page only.
  HRESULT Record(LONG number, RtfFontState state);
  // The recorded state of a font, {0, 0} when it was not recorded.
  RtfFontState Lookup(LONG number) const;

 private:
  struct Font {
    LONG number;
    UINT codePage;
    ULONG fontKind;
  };
  // Sorted by number, so that a long font table costs a binary search per \f.
  Font* Find(LONG number) const;

  zel::mapi::MapiBuffer<Font> fonts_;
  ULONG count_ = 0;
  ULONG capacity_ = 0;
};

class RtfGroupStack {
 public:
  // Saves the state for a group opened at depth; the stack grows to twice
  // the depth (at least 4), new entries holding the default font's state.
  HRESULT Save(LONG depth, RtfFontState state, RtfFontState defaultState);
  // The state saved at depth; a depth beyond the stack is the default font's.
  RtfFontState Restore(LONG depth, RtfFontState defaultState) const;

 private:
  zel::mapi::MapiBuffer<RtfFontState> entries_;
  ULONG capacity_ = 0;
};

// The text a character of a font of the given kind stands for, or null.
const char* SymbolReplacement(ULONG fontKind, BYTE ch);

// The bytes that are not plain text in a font of the given kind: RTF
// syntax, line ends, characters with a replacement and, in double-byte
// fonts, every byte that may lead a pair.
const std::array<bool, 256>& PlainTextStops(ULONG fontKind);
