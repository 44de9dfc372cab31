// The merge writer: old RTF copied token by token, new text around it.
#include "rtf/body_to_rtf.h"

#include <limits>
#include <string>
#include <string_view>

#include "platform/win32/codepage.h"
#include "rtf/body_sync_info.h"
#include "rtf/codepage.h"
#include "rtf/rtf_to_text.h"
#include "rtf/text_to_rtf.h"

namespace {

// Merges new plain text into an existing RTF document while copying that document. Run pulls
// tokens from the reader, and Token, Word and GroupClose write each one back through an RtfText
// into scratch_, which Emit hands to the property writer. LeadingDue puts the new leading text in
// front of the first visible text, and WriteTrailing adds the rest of the body before the last
// brace. The font table has to pass first, since it settles the body font both insertions name.
// Old and new placeholders share nextSlot_, so attachment slots are handed out in document order.
constexpr LONG kNotSkipping = 0x7FFFFFFF;
constexpr LONG kMaxDepth = 0x3FFFFFFF;
constexpr LONG kNoFont = -1;
constexpr ULONG kChunkSize = 4096;
constexpr char kHexDigits[] = "0123456789abcdef";

constexpr bool IsLetter(BYTE b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
constexpr bool IsDigit(BYTE b) { return b >= '0' && b <= '9'; }

// Limits a font number to the range of LONG: 3000000000 becomes 2147483647. GroupClose treats that
// highest value as leaving no number free for a new font.
LONG ClampToLong(LONGLONG v) {
  return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF ? -0x7FFFFFFF : static_cast<LONG>(v);
}

// RTF text as the merge writer writes tokens back: a control word followed
// by text that would run on into it (a letter, a digit, "-" or a blank)
// gets a separating blank; characters are escaped.
class RtfText {
 public:
  explicit RtfText(std::string& out) : out_(out) {}

  void Brace(char brace) {
    out_.push_back(brace);
    needBlank_ = false;
  }
  // A starred word comes out as "\*\name". hasParam is kept apart from the value, because "\b" and
  // "\b0" mean different things.
  void Word(bool starred, std::string_view name, bool hasParam, LONGLONG param) {
    out_ += starred ? "\\*\\" : "\\";
    out_ += name;
    if (hasParam) out_ += std::to_string(param);
    needBlank_ = true;
  }
  void Char(BYTE ch) {
    switch (ch) {
      case '\\':
      case '{':
      case '}':
        out_.push_back('\\');
        out_.push_back(static_cast<char>(ch));
        needBlank_ = false;
        return;
      // Goes through Word so that a letter after the tab is separated: "\tab x", not "\tabx".
      case '\t':
        Word(false, "tab", false, 0);
        return;
      // The lexer gives CR for a backslash before a line end; both are paragraph marks.
      case '\r':
      case '\n':
        Word(false, "par", false, 0);
        return;
      default:
        break;
    }
    // Byte 0xE9 splits into 14 and 9 and becomes "\'e9". No separating blank is needed here,
    // because the backslash already ends a control word.
    if (ch < 0x20 || ch >= 0x80) {
      out_ += "\\'";
      out_.push_back(kHexDigits[ch >> 4]);
      out_.push_back(kHexDigits[ch & 15]);
    } else {
      // The first blank after a control word is only its delimiter, so a real blank after "\b" is
      // written as two. A character such as ";" ends the word by itself and gets none.
      if (needBlank_ && (IsLetter(ch) || IsDigit(ch) || ch == '-' || ch == ' ')) out_.push_back(' ');
      out_.push_back(static_cast<char>(ch));
    }
    needBlank_ = false;
  }
  // Bytes that end any control word before them (line ends, a blank).
  void Raw(std::string_view bytes) {
    out_ += bytes;
    needBlank_ = false;
  }

 private:
  std::string& out_;
  // True while the last thing written is a control word. It has to outlive Emit, which empties the
  // string between tokens although the next character still follows that word in the output.
  bool needBlank_ = false;
};

// The canonical text of an RTF fragment: what RtfText gives for its tokens.
// Font-table entries are compared in this form, so that "\fcharset0 Arial;"
// matches whatever delimiters the old RTF used.
std::string Canonical(std::string_view rtf) {
  std::string out;
  RtfText text(out);
  size_t i = 0;
  while (i < rtf.size()) {
    const BYTE b = static_cast<BYTE>(rtf[i++]);
    if (b == '{' || b == '}') {
      text.Brace(static_cast<char>(b));
      continue;
    }
    // Line ends in RTF source are not text. Gather passes over them too, so both sides of the
    // comparison agree.
    if (b == '\r' || b == '\n') continue;
    if (b != '\\' || i >= rtf.size()) {
      text.Char(b);
      continue;
    }
    const BYTE next = static_cast<BYTE>(rtf[i]);
    if (next == '*') {
      ++i;
      out += "\\*";
      continue;
    }
    if (next == '\'' && i + 2 < rtf.size()) {
      // Setting bit 0x20 turns an upper-case digit into lower case, so "\'E9" gives 14 * 16 + 9 =
      // 233. Char then writes "\'e9", and the case of the digits no longer affects the comparison.
      auto hex = [](BYTE h) { return IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10; };
      const int value = hex(static_cast<BYTE>(rtf[i + 1])) * 16 + hex(static_cast<BYTE>(rtf[i + 2]));
      i += 3;
      text.Char(static_cast<BYTE>(value & 0xFF));
      continue;
    }
    // An escaped backslash or brace comes back escaped, because Char adds the backslash again.
    if (!IsLetter(next)) {
      ++i;
      text.Char(next);
      continue;
    }
    const size_t nameStart = i;
    while (i < rtf.size() && IsLetter(static_cast<BYTE>(rtf[i]))) ++i;
    const std::string_view name = rtf.substr(nameStart, i - nameStart);
    const size_t paramStart = i;
    if (i < rtf.size() && rtf[i] == '-') ++i;
    while (i < rtf.size() && IsDigit(static_cast<BYTE>(rtf[i]))) ++i;
    const std::string_view param = rtf.substr(paramStart, i - paramStart);
    // One blank after the word is its delimiter and is dropped; a second blank would be text.
    if (i < rtf.size() && rtf[i] == ' ') ++i;
    const bool hasParam = !param.empty() && param != "-";
    // Words from the caller's own tables, in the same form the lexer gives.
    text.Word(false, name, hasParam, hasParam ? std::stoll(std::string(param)) : 0);
  }
  // A starred word was written as "\*" then "\word": the lexer's form.
  return out;
}

// Serves a single merge. The pointers are borrowed and must outlive Run. The two RtfText members
// refer to strings inside the same object, so an instance must not be copied or moved.
class MergeWriter {
 public:
  MergeWriter(PropBuffer* writer, const BYTE* leading, ULONG leadingLength, PropBuffer* body, ULONG bodyPosition,
              ULONG* crc, ULONG* count, ULONG* trailingCount, bool raw, UINT codePage, ULONG positionCount,
              LONG* positions)
      : writer_(writer),
        leading_(leading),
        leadingLength_(leading ? leadingLength : 0),
        body_(body),
        bodyPosition_(bodyPosition),
        crc_(crc),
        count_(count),
        trailing_(trailingCount),
        raw_(raw),
        codePage_(codePage),
        positions_(positions),
        positionCount_(positions ? positionCount : 0),
        text_(scratch_),
        gatherText_(gathered_) {
    // New text is written in the ANSI page of its family: for page 850 the family is 1252, and
    // ToFamily converts the text before it is escaped.
    family_ = AnsiFamilyCodePage(codePage_);
    if (family_ == 0) family_ = codePage_;  // a page of no family is written as it stands
    bodyEntryText_ = RtfBodyFontEntry(family_);
    // The entry text carries no "\fN" of its own. Gather starts after that word as well, so
    // entries match whatever their number is.
    bodyEntry_ = Canonical(bodyEntryText_);
    nextSlot_ = OpenSlot(0);
  }

  HRESULT Run(IStream* oldRtf);

 private:
  // Text outside any group or inside a skipped one, such as a font name, is not document text and
  // must not set off the leading text.
  bool InBody() const { return depth_ > 0 && skipLevel_ == kNotSkipping; }
  // Marks the current group as skipped until depth_ falls back to the level around it. The lowest
  // level wins: a mark at depth 3 sets 2, and a later one at depth 5 would give 4 and is ignored.
  // Skipped tokens are still copied; the mark only keeps LeadingDue from running.
  void Skip() {
    if (skipLevel_ > depth_ - 1) skipLevel_ = depth_ - 1;
  }
  // A negative position is a slot that takes no placeholder. With positions {-1, 12, -1, 40}, a
  // search from 0 gives 1, from 2 gives 3, and from 4 gives 4, the count, which means none is
  // left.
  ULONG OpenSlot(ULONG from) const {
    while (from < positionCount_ && positions_[from] < 0) ++from;
    return from;
  }

  HRESULT Emit() {
    HRESULT hr = S_OK;
    if (!scratch_.empty()) hr = HrWritePropBuffer(writer_, scratch_.data(), static_cast<ULONG>(scratch_.size()));
    scratch_.clear();
    return hr;
  }
  // Writes past scratch_, so whatever is waiting there must go out through Emit first or the
  // output falls out of order.
  HRESULT Put(const void* bytes, ULONG n) { return n ? HrWritePropBuffer(writer_, bytes, n) : S_OK; }

  HRESULT Token(const RtfToken& token, bool& done);
  HRESULT Word(const RtfToken& token);
  HRESULT GroupClose(bool& done);
  HRESULT CopyBinary(const RtfToken& token);
  void Gather(const RtfToken& token);
  void FinishGather();

  HRESULT LeadingDue();
  HRESULT WriteTrailing();
  std::string ParagraphStart() const;
  HRESULT ToFamily(const BYTE* bytes, ULONG n, std::string& out);
  HRESULT WriteEscaped(TextToRtfEscaper& escaper, const BYTE* text, ULONG n, bool more, ULONG& consumed);

  PropBuffer* writer_;
  const BYTE* leading_;
  ULONG leadingLength_;
  PropBuffer* body_;
  ULONG bodyPosition_;
  // The three fingerprint values belong to the caller. WriteTrailing replaces them only once the
  // whole trailing text has been written.
  ULONG* crc_;
  ULONG* count_;
  ULONG* trailing_;
  bool raw_;
  UINT codePage_;
  UINT family_ = 0;
  LONG* positions_;
  ULONG positionCount_;
  ULONG nextSlot_ = 0;

  zel::mapi::ComPtr<CRtfToTextReader> reader_;
  LONG depth_ = 0;
  // The depth at which skipping ends, or kNotSkipping.
  LONG skipLevel_ = kNotSkipping;
  bool inFontTable_ = false;
  bool leadingDone_ = false;
  std::string bodyEntryText_;
  std::string bodyEntry_;  // canonical
  // Stays kNoFont until a font table closes or one of its entries matches; ParagraphStart then
  // leaves the font out.
  LONG bodyFont_ = kNoFont;
  LONG highestFont_ = kNoFont;

  bool gathering_ = false;
  LONG gatherDepth_ = 0;
  LONG gatherNumber_ = 0;
  std::string gathered_;

  // The first success code other than S_OK that a conversion gave. Run returns it only when
  // nothing failed.
  HRESULT warning_ = S_OK;
  std::string scratch_;
  RtfText text_;
  RtfText gatherText_;
};

// The loop has no end test of its own: done is set only by the brace that closes the outermost
// group, and otherwise an error ends it. After an error the writer may already hold part of the
// new document.
HRESULT MergeWriter::Run(IStream* oldRtf) {
  CRtfToTextReader* reader = nullptr;
  HRESULT hr = CRtfToTextReader::Create(oldRtf, &reader, nullptr, codePage_, 0, nullptr);
  if (FAILED(hr)) return hr;
  reader_ = zel::mapi::ComPtr<CRtfToTextReader>(reader);
  RtfToken token;
  for (bool done = false; !done;) {
    hr = reader_->HrNextToken(token);
    if (FAILED(hr)) return hr;
    hr = Token(token, done);
    if (FAILED(hr)) return hr;
  }
  return warning_;
}

HRESULT MergeWriter::Token(const RtfToken& token, bool& done) {
  // Gather runs before the token changes depth_, so at a closing brace it still sees the depth
  // inside the group. It also completes the previous font entry before Word starts the next one.
  if (gathering_) Gather(token);
  switch (token.kind) {
    case RtfTokenKind::kLine:
      if (token.ch == 0) return S_OK;
      text_.Raw(std::string_view(reinterpret_cast<const char*>(&token.ch), 1));
      return Emit();
    case RtfTokenKind::kGroupOpen:
      if (depth_ >= kMaxDepth) return MAPI_E_CORRUPT_DATA;
      ++depth_;
      text_.Brace('{');
      return Emit();
    case RtfTokenKind::kGroupClose:
      return GroupClose(done);
    case RtfTokenKind::kChar:
      // The first visible character is what brings in the leading text, which must be written
      // before the character itself.
      if (InBody()) {
        HRESULT hr = LeadingDue();
        if (FAILED(hr)) return hr;
      }
      text_.Char(token.ch);
      return Emit();
    case RtfTokenKind::kWord:
      return Word(token);
  }
  return S_OK;
}

HRESULT MergeWriter::Word(const RtfToken& token) {
  const std::string_view name(token.name, static_cast<size_t>(token.nameLength));
  HRESULT hr = S_OK;
  switch (token.Action()) {
    case RtfWordAction::kUnknown:
      // The star tells readers to ignore the group when they don't know its word, so its text is
      // not shown text.
      if (token.starred) Skip();
      break;
    case RtfWordAction::kChar:
      // Words that stand for a character count as visible text, just like the character itself.
      if (InBody()) hr = LeadingDue();
      break;
    case RtfWordAction::kSkipGroup:
    case RtfWordAction::kFieldInst:
      Skip();
      break;
    case RtfWordAction::kFontTable:
      inFontTable_ = true;
      // A new table makes the earlier numbers void. highestFont_ is kept, so an added entry still
      // lies above every number met so far.
      bodyFont_ = kNoFont;
      Skip();
      break;
    case RtfWordAction::kFont:
      // The number is written at once and gathering starts after it. Token has already called
      // Gather for this word, so the word itself does not get into the gathered text.
      if (inFontTable_) {
        const LONG number = ClampToLong(token.param);
        if (number > highestFont_) highestFont_ = number;
        text_.Word(token.starred, name, token.hasParam, token.param);
        hr = Emit();
        gathering_ = true;
        gatherDepth_ = depth_;
        gatherNumber_ = number;
        gathered_.clear();
        return hr;
      }
      break;
    case RtfWordAction::kBin:
      return CopyBinary(token);
    case RtfWordAction::kObjAttPh: {
      if (InBody()) hr = LeadingDue();
      if (FAILED(hr)) return hr;
      // Looked up only after LeadingDue, which may have used slots for its own placeholders. With
      // one open slot and two old placeholders, the first keeps the slot and the second is left
      // out of the copy.
      const ULONG slot = OpenSlot(nextSlot_);
      if (slot >= positionCount_) return S_OK;  // no attachment left for it
      nextSlot_ = slot + 1;
      break;
    }
    default:
      break;
  }
  if (FAILED(hr)) return hr;
  text_.Word(token.starred, name, token.hasParam, token.param);
  return Emit();
}

// The bytes after "\bin" are data and may contain braces or backslashes, so they are read raw and
// never become tokens. A count of zero or below copies nothing.
HRESULT MergeWriter::CopyBinary(const RtfToken& token) {
  const ULONGLONG n = token.param > 0 ? static_cast<ULONGLONG>(token.param) : 0;
  text_.Word(token.starred, "bin", token.hasParam, token.param);
  // Exactly one blank ends the word; the data starts right after it.
  text_.Raw(" ");
  HRESULT hr = Emit();
  BYTE chunk[kChunkSize];
  ULONG fill = 0;
  // For 10000 bytes this writes 4096 twice, and the 1808 left over go out after the loop.
  for (ULONGLONG i = 0; i < n && SUCCEEDED(hr); ++i) {
    hr = reader_->HrNextRawByte(chunk[fill++]);
    if (SUCCEEDED(hr) && fill == kChunkSize) {
      hr = Put(chunk, fill);
      fill = 0;
    }
  }
  if (SUCCEEDED(hr)) hr = Put(chunk, fill);
  return hr;
}

HRESULT MergeWriter::GroupClose(bool& done) {
  if (depth_ <= 0) return MAPI_E_CORRUPT_DATA;
  --depth_;
  HRESULT hr = S_OK;
  if (depth_ == 0) {
    // The end of the document: the rest of the body, placeholders for the
    // attachments no placeholder stood for, the last brace.
    done = true;
    // A document without visible text has not received the leading text yet; leadingDone_ makes
    // this call do nothing in the others.
    hr = LeadingDue();
    if (SUCCEEDED(hr)) hr = WriteTrailing();
    if (FAILED(hr)) return hr;
    // With positions {3, -1, 90} and nextSlot_ at 2, one placeholder is added, for the last slot.
    for (ULONG slot = OpenSlot(nextSlot_); slot < positionCount_; slot = OpenSlot(slot + 1)) text_.Raw("\\objattph   ");
    nextSlot_ = positionCount_;
    text_.Brace('}');
    hr = Emit();
    if (SUCCEEDED(hr)) hr = HrFlushPropWriter(writer_);
    // The reader's end check comes after all output has been flushed, so the caller must look at
    // the result before it commits the property.
    if (SUCCEEDED(hr)) hr = reader_->HrCheckEnd();
    return hr;
  }
  // Also true when nothing is skipped, as kNotSkipping is above any depth; the reset then changes
  // nothing. A font table always sets a skip level, so its end is found here.
  if (depth_ <= skipLevel_) {
    if (inFontTable_) {
      FinishGather();
      if (bodyFont_ == kNoFont) {
        // A table whose numbers leave none above them has no room for the
        // body font; the merge fails and the old RTF stays.
        if (highestFont_ == std::numeric_limits<LONG>::max()) return MAPI_E_CORRUPT_DATA;
        // With fonts 0, 1 and 4 the new entry becomes 5. An empty table gives 0, because
        // highestFont_ starts at -1. The entry goes out ahead of the table's closing brace below.
        bodyFont_ = highestFont_ + 1;
        text_.Raw("{\\f" + std::to_string(bodyFont_) + bodyEntryText_ + "}");
      }
      inFontTable_ = false;
    }
    skipLevel_ = kNotSkipping;
  }
  text_.Brace('}');
  return Emit();
}

// Font-table entries are gathered from their "\fN" on, in canonical form,
// until their ";" or their group's end; an entry that reads exactly as the
// body font's becomes the body font.
void MergeWriter::Gather(const RtfToken& token) {
  switch (token.kind) {
    case RtfTokenKind::kLine:
      return;
    case RtfTokenKind::kGroupOpen:
      gatherText_.Brace('{');
      break;
    case RtfTokenKind::kGroupClose:
      // depth_ still counts the group being closed, hence the minus one: the entry ends when the
      // group that holds its "\fN" closes.
      if (depth_ - 1 < gatherDepth_) {
        FinishGather();
        return;
      }
      gatherText_.Brace('}');
      break;
    case RtfTokenKind::kWord:
      if (token.Action() == RtfWordAction::kFont || token.Action() == RtfWordAction::kBin) {
        FinishGather();
        return;
      }
      gatherText_.Word(token.starred, std::string_view(token.name, static_cast<size_t>(token.nameLength)),
                       token.hasParam, token.param);
      break;
    case RtfTokenKind::kChar:
      gatherText_.Char(token.ch);
      // A ";" in a nested group, such as an alternative font name, does not end the entry.
      if (token.ch == ';' && depth_ == gatherDepth_) {
        FinishGather();
        return;
      }
      break;
  }
  // A longer text can no longer equal the entry, so gathering stops and the string stays short.
  if (gathered_.size() > bodyEntry_.size()) gathering_ = false;
}

// The first matching entry wins. With gathering_ already off nothing is compared, so a repeated
// call does no harm.
void MergeWriter::FinishGather() {
  if (gathering_ && bodyFont_ == kNoFont && gathered_ == bodyEntry_) bodyFont_ = gatherNumber_;
  gathering_ = false;
}

// Resets paragraph and character formatting so that the old text's does not carry over. With body
// font 5 the result is "\pard\plain\f5\fs20 ", where 20 half-points are 10 points. The last blank
// is the delimiter, which keeps a blank at the start of the new text.
std::string MergeWriter::ParagraphStart() const {
  std::string s = "\\pard\\plain";
  // Without a font table there is no body font to name.
  if (bodyFont_ != kNoFont) s += "\\f" + std::to_string(bodyFont_);
  return s + "\\fs20 ";
}

// Appends to out and does not replace it: WriteTrailing keeps bytes there that the escaper has not
// taken yet.
HRESULT MergeWriter::ToFamily(const BYTE* bytes, ULONG n, std::string& out) {
  if (family_ == codePage_ || n == 0) {
    out.append(reinterpret_cast<const char*>(bytes), n);
    return S_OK;
  }
  LPBYTE converted = nullptr;
  ULONG size = 0;
  HRESULT hr = HrConvertCodePage(family_, &converted, &size, codePage_, bytes, n, 0);
  if (FAILED(hr)) return hr;
  zel::mapi::MapiBuffer<BYTE> owner(converted);
  if (hr != S_OK && warning_ == S_OK) warning_ = hr;
  out.append(reinterpret_cast<const char*>(converted), size);
  return S_OK;
}

// Escapes in pieces of at most 4096 output bytes and goes on while the escaper reports a full
// chunk. When it stops earlier, consumed tells the caller how much input to keep for the next
// call.
HRESULT MergeWriter::WriteEscaped(TextToRtfEscaper& escaper, const BYTE* text, ULONG n, bool more, ULONG& consumed) {
  BYTE chunk[kChunkSize];
  consumed = 0;
  while (consumed < n) {
    const auto r = escaper.Escape(text + consumed, n - consumed, more, chunk, kChunkSize);
    HRESULT hr = Put(chunk, r.written);
    if (FAILED(hr)) return hr;
    consumed += r.consumed;
    if (!r.full) break;
  }
  return S_OK;
}

// The new leading text: a paragraph group of its own in the body font,
// before the first text of the old document.
HRESULT MergeWriter::LeadingDue() {
  if (leadingDone_) return S_OK;
  // Set before any work, so the text goes in once at most and later calls return at once.
  leadingDone_ = true;
  if (leadingLength_ == 0) return S_OK;
  std::string text;
  HRESULT hr = ToFamily(leading_, leadingLength_, text);
  if (FAILED(hr)) return hr;
  // The group's braces limit the formatting reset to the new text; the old text goes on with its
  // own.
  text_.Raw("\r\n{" + ParagraphStart());
  hr = Emit();
  if (FAILED(hr)) return hr;
  // The leading text opens the body, so its character positions count from 0, while WriteTrailing
  // counts from bodyPosition_.
  TextToRtfEscaper escaper(family_, positions_, positionCount_, nextSlot_, 0, raw_);
  ULONG consumed = 0;
  hr = WriteEscaped(escaper, reinterpret_cast<const BYTE*>(text.data()), static_cast<ULONG>(text.size()), false,
                    consumed);
  if (FAILED(hr)) return hr;
  nextSlot_ = escaper.NextSlot();
  text_.Raw("\\par}\r\n");
  return Emit();
}

// The rest of the body as the last paragraph, added to the running
// fingerprint block by block as it goes.
HRESULT MergeWriter::WriteTrailing() {
  if (body_ == nullptr) return S_OK;
  bool more = false;
  HRESULT hr = HrBodyReaderHasData(body_, &more);
  // With no body text left, no empty paragraph is added.
  if (FAILED(hr) || !more) return hr;
  text_.Raw("\r\n" + ParagraphStart());
  hr = Emit();
  if (FAILED(hr)) return hr;

  BodySyncInfo info{};
  info.ulCrc = *crc_;
  info.ulCount = *count_;
  info.ulTrailingCount = *trailing_;
  BodySyncState state;
  state.collecting = false;
  TextToRtfEscaper escaper(family_, positions_, positionCount_, nextSlot_, bodyPosition_, raw_);
  std::string work;
  while (more) {
    // The fingerprint covers the body's own bytes in codePage_, so it is taken before the
    // conversion.
    AddToBodySyncInfo(info, state, codePage_, std::span<const BYTE>(body_->Cursor(), body_->left));
    hr = ToFamily(body_->Cursor(), body_->left, work);
    if (FAILED(hr)) return hr;
    // The block is copied into work by now. Using it up here lets the next call refill the buffer
    // and tell whether more text follows, which the escaper needs to know for this block.
    body_->Advance(body_->left);
    hr = HrBodyReaderHasData(body_, &more);
    if (FAILED(hr)) return hr;
    ULONG consumed = 0;
    hr = WriteEscaped(escaper, reinterpret_cast<const BYTE*>(work.data()), static_cast<ULONG>(work.size()), more,
                      consumed);
    if (FAILED(hr)) return hr;
    work.erase(0, consumed);  // a line end or lead byte waiting for the next block
  }
  nextSlot_ = escaper.NextSlot();
  *crc_ = info.ulCrc;
  *count_ = info.ulCount;
  *trailing_ = info.ulTrailingCount;
  text_.Raw("\\par\r\n");
  return Emit();
}

}  // namespace

HRESULT HrWriteRtfFromText(IStream* oldRtf, PropBuffer* writer, const BYTE* leading, ULONG leadingLength,
                           PropBuffer* body, ULONG bodyPosition, ULONG* crc, ULONG* count, ULONG* trailingCount,
                           ULONG raw, UINT codePage, ULONG positionCount, LONG* positions) {
  // The writer must already be open, which its stream shows. A null body is allowed and means no
  // trailing text.
  if (oldRtf == nullptr || writer == nullptr || !writer->stream || crc == nullptr || count == nullptr ||
      trailingCount == nullptr || (leadingLength > 0 && leading == nullptr) ||
      (positionCount > 0 && positions == nullptr))
    return E_INVALIDARG;
  // The family lookup needs a real page number; 0 stands for the system's ANSI page.
  if (codePage == 0) codePage = GetACP();
  MergeWriter merge(writer, leading, leadingLength, body, bodyPosition, crc, count, trailingCount, raw != 0, codePage,
                    positionCount, positions);
  return merge.Run(oldRtf);
}
