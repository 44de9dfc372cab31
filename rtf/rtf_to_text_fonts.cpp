// Font table, group stack and symbol replacements of the RTF-to-text reader.
#include "rtf/rtf_to_text_fonts.h"

#include <array>
#include <cstring>

#include "rtf/codepage.h"

namespace {

// Moves the entries to a larger buffer by a plain byte copy, so T must allow that. Entries past
// used are not set here. On failure the old buffer stays in place, and callers change their
// capacity only after success.
template <typename T>
HRESULT Grow(zel::mapi::MapiBuffer<T>& buffer, ULONG used, ULONG newCapacity) {
  // The limit keeps the byte count within a ULONG, so the cast below cannot cut it.
  if (newCapacity > 0x7FFFFFFF / sizeof(T)) return MAPI_E_NOT_ENOUGH_MEMORY;
  zel::mapi::MapiBuffer<T> grown;
  HRESULT hr = zel::mapi::AllocateBuffer(static_cast<ULONG>(newCapacity * sizeof(T)), grown);
  if (FAILED(hr)) return hr;
  // On the first growth there is no old buffer to copy from.
  if (used) std::memcpy(grown.get(), buffer.get(), used * sizeof(T));
  buffer = std::move(grown);
  return S_OK;
}

struct Replacement {
  ULONG fontKind;
  BYTE ch;
  const char* text;
};

constexpr Replacement kReplacements[] = {
    {kFontKindText, 133, "..."},      {kFontKindText, 153, "(tm)"},     {kFontKindText, 169, "(c)"},
    {kFontKindText, 174, "(r)"},      {kFontKindWingdings, 74, ":-)"},  {kFontKindWingdings, 75, ":-|"},
    {kFontKindWingdings, 76, ":-("},  {kFontKindWingdings, 223, "<--"}, {kFontKindWingdings, 224, "-->"},
    {kFontKindWingdings, 231, "<=="}, {kFontKindWingdings, 232, "==>"}, {kFontKindWingdings, 243, "<=>"},
    {kFontKindSymbol, 183, "*"},
};

using ReplacementTable = std::array<std::array<const char*, 256>, kFontKindDoubleByte + 1>;

// Spreads the short list into one row per font kind, leaving null where a character has no
// replacement, so that a lookup is a single index.
constexpr ReplacementTable MakeReplacementTable() {
  ReplacementTable table{};
  for (const auto& r : kReplacements) table[r.fontKind][r.ch] = r.text;
  return table;
}
constexpr auto kReplacementTable = MakeReplacementTable();

using StopTables = std::array<std::array<bool, 256>, kFontKindDoubleByte + 2>;

// Has one row more than the replacement table; PlainTextStops uses that last row for every kind
// beyond the known ones.
constexpr StopTables MakeStopTables() {
  StopTables tables{};
  for (size_t kind = 0; kind < tables.size(); ++kind) {
    auto& t = tables[kind];
    for (BYTE b : {'{', '}', '\\', '\r', '\n'}) t[b] = true;
    for (int b = 0; b < 256; ++b) {
      // TakeText copies bytes unchanged, so a byte with a replacement must stop it: 169 in
      // kFontKindText has to reach the slow path to become "(c)". Reading kReplacementTable keeps
      // both tables in step.
      if (kind < kReplacementTable.size() && kReplacementTable[kind][b]) t[b] = true;
      // Double-byte fonts, and kinds this table does not know, take the slow way.
      if (kind >= kFontKindDoubleByte && b >= 0x80) t[b] = true;
    }
  }
  return tables;
}
constexpr auto kStopTables = MakeStopTables();

}  // namespace

// Finds the first entry whose number is not below the wanted one, then checks for equality. An
// empty table never touches the buffer. The pointer holds only until Record next inserts a font.
RtfFontTable::Font* RtfFontTable::Find(LONG number) const {
  ULONG lo = 0, hi = count_;
  while (lo < hi) {
    const ULONG mid = lo + (hi - lo) / 2;
    if (fonts_.get()[mid].number < number)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < count_ && fonts_.get()[lo].number == number ? fonts_.get() + lo : nullptr;
}

HRESULT RtfFontTable::Record(LONG number, RtfFontState state) {
  if (Font* font = Find(number)) {
    font->codePage = state.codePage;
    return S_OK;
  }
  if (count_ == capacity_) {
    const ULONG grown = capacity_ == 0 ? 4 : capacity_ * 2;
    HRESULT hr = Grow(fonts_, count_, grown);
    if (FAILED(hr)) return hr;
    capacity_ = grown;
  }
  Font* fonts = fonts_.get();
  // Walks back from the end to keep the order Find relies on. Adding 5 to 1, 3, 7 stops at slot 2,
  // moves 7 to slot 3 and stores 5 in slot 2.
  ULONG at = count_;
  while (at > 0 && fonts[at - 1].number > number) --at;
  std::memmove(fonts + at + 1, fonts + at, (count_ - at) * sizeof(Font));
  fonts[at] = {number, state.codePage, state.fontKind};
  ++count_;
  return S_OK;
}

RtfFontState RtfFontTable::Lookup(LONG number) const {
  const Font* font = Find(number);
  return font ? RtfFontState{font->codePage, font->fontKind} : RtfFontState{};
}

HRESULT RtfGroupStack::Save(LONG depth, RtfFontState state, RtfFontState defaultState) {
  if (depth < 0) return S_OK;
  const ULONG index = static_cast<ULONG>(depth);
  if (index >= capacity_) {
    // Depth 0 gives 4 entries and depth 4 gives 10, so the index always lies inside the new size.
    ULONG grown = index * 2 + 2;
    if (grown < 4) grown = 4;
    HRESULT hr = Grow(entries_, capacity_, grown);
    if (FAILED(hr)) return hr;
    // Restore accepts any depth below capacity_, including depths never saved, so each new entry
    // needs a valid state before capacity_ rises.
    for (ULONG i = capacity_; i < grown; ++i) entries_.get()[i] = defaultState;
    capacity_ = grown;
  }
  entries_.get()[index] = state;
  return S_OK;
}

// Nothing is popped: the entry stays until the next Save at that depth overwrites it.
RtfFontState RtfGroupStack::Restore(LONG depth, RtfFontState defaultState) const {
  if (depth < 0 || static_cast<ULONG>(depth) >= capacity_) return defaultState;
  return entries_.get()[depth];
}

const std::array<bool, 256>& PlainTextStops(ULONG fontKind) {
  return kStopTables[fontKind < kStopTables.size() ? fontKind : kStopTables.size() - 1];
}

const char* SymbolReplacement(ULONG fontKind, BYTE ch) {
  return fontKind < kReplacementTable.size() ? kReplacementTable[fontKind][ch] : nullptr;
}
