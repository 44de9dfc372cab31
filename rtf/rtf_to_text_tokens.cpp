// CRtfToTextReader: what each token does to the text, the fonts and the
// groups; the field instruction reader.
#include <cstring>
#include <string_view>

#include "platform/win32/codepage.h"
#include "rtf/codepage.h"
#include "rtf/rtf_to_text.h"

namespace {
// Replaces a '\r' character, so one input character takes two bytes of output and moves
// charPosition_ by two.
constexpr const char* kLineEnd = "\r\n";
}  // namespace

// Hides text up to the end of the current group. The mark is the depth outside that group: at
// depth_ 3 it becomes 2, and GroupClose lifts it once depth_ is back at 2. Only a lower value
// replaces it, so a skip inside a skipped group cannot shorten the outer one; kNotSkipping has to
// be above any depth for this to work.
void CRtfToTextReader::Skip() {
  if (skipLevel_ > depth_ - 1) skipLevel_ = depth_ - 1;
}

HRESULT CRtfToTextReader::Dispatch(const RtfToken& token, Chunk& chunk) {
  switch (token.kind) {
    case RtfTokenKind::kLine:
      return S_OK;
    case RtfTokenKind::kChar:
      Character(token.ch, chunk);
      return S_OK;
    case RtfTokenKind::kGroupOpen:
      // The slot is depth_ before the increment, and GroupClose restores with depth_ after its
      // decrement, so both name the same slot. A group opened in skipped text saves nothing.
      if (skipLevel_ == kNotSkipping) Remember(groups_.Save(depth_, current_, DefaultState()));
      if (depth_ >= kMaxDepth) return MAPI_E_CORRUPT_DATA;
      ++depth_;
      return S_OK;
    case RtfTokenKind::kGroupClose:
      return GroupClose(chunk);
    case RtfTokenKind::kWord:
      break;
  }

  const LONGLONG param = token.param;
  // Clamps to a symmetric range: 3000000000 becomes 2147483647, and the lowest result is
  // -2147483647.
  const LONG number = param > 0x7FFFFFFF ? 0x7FFFFFFF : param < -0x7FFFFFFF ? -0x7FFFFFFF : static_cast<LONG>(param);
  switch (token.Action()) {
    case RtfWordAction::kUnknown:
      if (token.starred) Skip();
      return S_OK;
    case RtfWordAction::kChar:
      Character(token.word->ch, chunk);
      return S_OK;
    case RtfWordAction::kSkipGroup:
      Skip();
      return S_OK;
    case RtfWordAction::kFontTable:
      inFontTable_ = true;
      // Until a kFont word starts an entry, characters and charsets in the table have nothing to
      // belong to and are dropped.
      entryNumber_ = kNoFont;
      Skip();
      return S_OK;
    case RtfWordAction::kFont:
      if (inFontTable_)
        StartFontEntry(number);
      else
        current_ = fonts_.Lookup(number);
      return S_OK;
    case RtfWordAction::kFontCharset:
      if (inFontTable_ && entryNumber_ != kNoFont) {
        const FontCodePage font = FontForCharset(number);
        entry_ = {font.codePage, font.fontKind};
      }
      return S_OK;
    case RtfWordAction::kDefaultFont:
      defaultFont_ = number;
      return S_OK;
    case RtfWordAction::kPlain:
      current_ = DefaultState();
      return S_OK;
    case RtfWordAction::kBin:
      // Takes the 64-bit param, not the clamped number, so the length is not cut at 0x7FFFFFFF. A
      // negative length counts as zero.
      return lexer_.SkipBinary(param > 0 ? static_cast<ULONGLONG>(param) : 0);
    case RtfWordAction::kObjAttPh:
      TakePlaceholder();
      return S_OK;
    case RtfWordAction::kFieldInst: {
      // A field inside hidden text or the font table writes nothing.
      const bool mayWrite = skipLevel_ == kNotSkipping && depth_ > 0;
      // mayWrite has to be worked out before this call, because Skip changes the skipLevel_ it is
      // taken from.
      Skip();
      return ReadFieldInstruction(mayWrite, chunk);
    }
  }
  return S_OK;
}

HRESULT CRtfToTextReader::GroupClose(Chunk& chunk) {
  // A close brace with no group open is not RTF; the group stack has no
  // entry for it.
  if (depth_ <= 0) return MAPI_E_CORRUPT_DATA;
  --depth_;
  if (depth_ == 0) {
    chunk.stop = true;
    return FinishDocument();
  }
  // With skipLevel_ 2, a brace that leaves depth_ at 3 closed only an inner group and changes
  // nothing more; one that leaves 2 ends the skip. When nothing is skipped, the test fails and the
  // saved state comes back.
  if (depth_ > skipLevel_) return S_OK;
  // An entry is normally finished by the next one starting; the last entry has no successor, so
  // the end of the table finishes it.
  if (inFontTable_) {
    FinishFontEntry();
    inFontTable_ = false;
  }
  skipLevel_ = kNotSkipping;
  current_ = groups_.Restore(depth_, DefaultState());
  return S_OK;
}

void CRtfToTextReader::Character(BYTE ch, Chunk& chunk) {
  // Comes first because the font table is itself skipped, and the test below would drop its names.
  if (inFontTable_) {
    FontNameChar(ch);
    return;
  }
  if (skipLevel_ != kNotSkipping || depth_ == 0) return;
  EmitChar(ch, chunk);
}

// The first byte fixes the code page of the whole chunk. Callers must have checked Room() and do
// the counting in charPosition_ themselves.
void CRtfToTextReader::Put(BYTE b, Chunk& chunk) {
  if (!chunk.hasCodePage) {
    chunk.hasCodePage = true;
    chunk.codePage = current_.codePage;
  }
  chunk.data[chunk.length++] = b;
}

// Asks the system about all 256 byte values once and keeps the answers until another code page is
// wanted, so runs of text in one font cost a table lookup per byte.
bool CRtfToTextReader::IsLeadByte(UINT codePage, BYTE b) {
  if (!leadTableValid_ || leadCodePage_ != codePage) {
    for (int i = 0; i < 256; ++i) leadTable_[i] = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(i)) != FALSE;
    leadCodePage_ = codePage;
    leadTableValid_ = true;
  }
  return leadTable_[b];
}

void CRtfToTextReader::EmitChar(BYTE ch, Chunk& chunk) {
  if (chunk.Room() == 0) {
    hasPendingChar_ = true;
    pendingChar_ = ch;
    chunk.stop = true;
    return;
  }
  // The second byte of a pair is data whatever its value, so it must bypass the symbol, line end
  // and lead byte tests below. It is not counted either: the lead byte already counted the pair as
  // one character.
  if (trailExpected_) {
    trailExpected_ = false;
    Put(ch, chunk);
    return;
  }
  // One Read hands out text of one code page; the character waits.
  if (chunk.hasCodePage && chunk.codePage != current_.codePage) {
    hasPendingChar_ = true;
    pendingChar_ = ch;
    chunk.stop = true;
    return;
  }
  if (const char* text = SymbolReplacement(current_.fontKind, ch)) {
    EmitString(text, chunk);
    return;
  }
  if (ch == '\r') {
    EmitString(kLineEnd, chunk);
    return;
  }
  if (current_.fontKind == kFontKindDoubleByte && IsLeadByte(current_.codePage, ch)) {
    // A pair is never split between two Reads, so that each converts whole.
    if (chunk.Room() < 2) {
      hasPendingChar_ = true;
      pendingChar_ = ch;
      chunk.stop = true;
      return;
    }
    Put(ch, chunk);
    trailExpected_ = true;
    ++charPosition_;
    return;
  }
  Put(ch, chunk);
  ++charPosition_;
}

// Writes a replacement text byte by byte and counts each byte. With "\r\n" and room for one byte,
// '\r' goes out and "\n" is kept as pending with the chunk's code page. A resumed rest skips the
// code page test, since the font may have changed after the string was begun.
void CRtfToTextReader::EmitString(const char* text, Chunk& chunk, bool resume) {
  if (!resume && chunk.hasCodePage && chunk.codePage != current_.codePage) {
    pendingString_ = text;
    pendingCodePage_ = current_.codePage;
    chunk.stop = true;
    return;
  }
  if (!chunk.hasCodePage) {
    chunk.hasCodePage = true;
    chunk.codePage = current_.codePage;
  }
  while (*text) {
    if (chunk.Room() == 0) {
      // The rest goes out first in the next Read.
      pendingString_ = text;
      pendingCodePage_ = chunk.codePage;
      chunk.stop = true;
      return;
    }
    chunk.data[chunk.length++] = static_cast<BYTE>(*text++);
    ++charPosition_;
  }
}

void CRtfToTextReader::StartFontEntry(LONG number) {
  FinishFontEntry();
  entryNumber_ = number;
  // These values hold for an entry that names no charset; a kFontCharset word replaces both.
  entry_ = {1252, kFontKindText};
  entryNameLength_ = 0;
  entryName_[0] = 0;
  entryNameEnded_ = false;
  entryNameTooLong_ = false;
}

void CRtfToTextReader::FontNameChar(BYTE ch) {
  if (entryNumber_ == kNoFont || entryNameEnded_) return;
  if (ch == ';') {
    entryNameEnded_ = true;
    return;
  }
  if (entryNameTooLong_) return;
  // A name that is too long is emptied, not cut, so its beginning cannot be taken for a known
  // font. The buffer needs kMaxFontName characters plus the closing zero.
  if (entryNameLength_ == kMaxFontName) {
    entryNameTooLong_ = true;
    entryNameLength_ = 0;
    entryName_[0] = 0;
    return;
  }
  entryName_[entryNameLength_++] = static_cast<char>(ch);
  entryName_[entryNameLength_] = 0;
}

// Files the collected entry and clears entryNumber_, which makes a second call harmless. An exact
// name match, case included, overrides the font kind that the charset gave.
void CRtfToTextReader::FinishFontEntry() {
  if (entryNumber_ == kNoFont) return;
  const std::string_view name(entryName_, static_cast<size_t>(entryNameLength_));
  if (name == "Wingdings")
    entry_.fontKind = kFontKindWingdings;
  else if (name == "Symbol")
    entry_.fontKind = kFontKindSymbol;
  const bool plain = entry_.fontKind == kFontKindText;
  // Fonts that read as the output's own text need no entry.
  if (!(plain && (entry_.codePage == 0 || entry_.codePage == OutputFamily())))
    Remember(fonts_.Record(entryNumber_, entry_));
  entryNumber_ = kNoFont;
}

// SYMBOL fields: "SYMBOL <code> \f <font>" puts out what the character
// stands for in that font. The words come as characters (quotation marks
// dropped), ended by blanks; a group brace or any other token ends the
// reading, and a mismatch ends it without output.
HRESULT CRtfToTextReader::ReadFieldInstruction(bool mayWrite, Chunk& chunk) {
  // Just long enough for "Wingdings", the longest word compared; a tenth character is a mismatch.
  constexpr int kMaxWord = 9;
  enum State { kKeyword, kCode, kSwitch, kFontName, kRest };
  State state = kKeyword;
  char word[kMaxWord + 1] = {};
  int length = 0;
  BYTE code = 0;
  RtfToken token;
  for (;;) {
    HRESULT hr = lexer_.Next(token);
    if (FAILED(hr)) return hr;
    switch (token.kind) {
      case RtfTokenKind::kLine:
        continue;
      case RtfTokenKind::kGroupOpen:
        if (depth_ >= kMaxDepth) return MAPI_E_CORRUPT_DATA;
        // No state is saved here, as in the main loop for groups inside skipped text.
        ++depth_;
        return S_OK;
      case RtfTokenKind::kGroupClose:
        // The document's last brace is the main loop's.
        if (depth_ <= 1) return Dispatch(token, chunk);
        // The skip mark stays set. If the instruction stood at depth 3, Skip made the mark 2 and
        // depth_ is now 2, so the next group beside it is hidden too, and that group's closing
        // brace lifts the mark.
        --depth_;
        return S_OK;
      case RtfTokenKind::kWord:
        if (token.Action() == RtfWordAction::kFieldInst) {
          // Another instruction starts over, inside the hidden text.
          Skip();
          mayWrite = false;
          state = kKeyword;
          length = 0;
          continue;
        }
        if (token.Action() == RtfWordAction::kBin) {
          hr = lexer_.SkipBinary(token.param > 0 ? static_cast<ULONGLONG>(token.param) : 0);
          if (FAILED(hr)) return hr;
          continue;
        }
        return Dispatch(token, chunk);
      case RtfTokenKind::kChar:
        break;
    }

    const BYTE ch = token.ch;
    if (ch != ' ') {
      // Switch text and anything after the font name is dropped unstored, so its length cannot
      // cause a mismatch.
      if (ch == '"' || state == kSwitch || state == kRest) continue;
      if (length == kMaxWord) return S_OK;
      word[length++] = static_cast<char>(ch);
      continue;
    }
    const std::string_view w(word, static_cast<size_t>(length));
    length = 0;
    switch (state) {
      case kKeyword:
        if (w != "SYMBOL") return S_OK;
        state = kCode;
        break;
      case kCode: {
        if (w.size() > 3) return S_OK;
        unsigned value = 0;
        for (char c : w) {
          if (c < '0' || c > '9') return S_OK;
          value = value * 10 + static_cast<unsigned>(c - '0');
        }
        // Three digits reach 999, so the value is wrapped into a byte: 300 becomes 44.
        code = static_cast<BYTE>(value % 256);
        state = kSwitch;
        break;
      }
      case kSwitch:
        state = kFontName;
        break;
      case kFontName: {
        const ULONG kind = w == "Wingdings" ? kFontKindWingdings : w == "Symbol" ? kFontKindSymbol : kFontKindText;
        const char* text = SymbolReplacement(kind, code);
        if (text == nullptr) return S_OK;
        if (mayWrite) EmitString(text, chunk);
        // With the chunk stopped or full, the main loop takes over; the skip mark hides what is
        // left of the instruction.
        if (chunk.stop || chunk.Room() == 0) return S_OK;
        state = kRest;
        break;
      }
      case kRest:
        break;
    }
  }
}
