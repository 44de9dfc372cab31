// CTextToRtfReader: the header, the refill of the output block and Read.
#include "rtf/text_to_rtf.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/win32/codepage.h"

namespace {

// The header in three pieces around the body font's entry.
constexpr std::string_view kHeaderStart =
    "{\\rtf1\\ansi\\deff0\\deftab720\\fromtext{\\fonttbl{\\f0\\fswiss MS Sans Serif;}{\\f1\\fnil Symbol;}{\\f2";
// PutHeader copies the pieces without a bounds check, so their lengths matter: 94 here, at most 54
// for the font entry and 56 for the end make 204 of the block's 2048 bytes.
static_assert(kHeaderStart.size() == 94);
constexpr std::string_view kHeaderEnd =
    "}}\r\n"
    "{\\colortbl\\red0\\green0\\blue0;}\r\n"
    "\\pard\\plain\\f2\\fs20 ";

struct CharsetRow {
  UINT codePage;
  ULONG charset;
};
constexpr CharsetRow kCharsets[] = {
    {874, 222}, {932, 128},  {936, 134},  {949, 129},  {950, 136},  {1250, 238}, {1251, 204},
    {1252, 0},  {1253, 161}, {1254, 162}, {1255, 177}, {1256, 178}, {1257, 186},
};

// The format goes straight to snprintf, so a new row needs exactly one %lu, and its expanded text
// must stay below the 96 bytes of RtfBodyFontEntry.
struct FontRow {
  UINT codePage;
  const char* format;  // one %lu: the character set
};
constexpr FontRow kFonts[] = {
    {932, "\\froman\\fcharset%lu \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;"},
    {936, "\\froman\\fcharset%lu \\'cb\\'ce\\'cc\\'e5;"},
    {949, "\\fmodern\\fcharset%lu \\'b1\\'bc\\'b8\\'b2;"},
    {950, "\\froman\\fcharset%lu \\'b2\\'d3\\'a9\\'fa\\'c5\\'e9;"},
    {1250, "\\fswiss\\fcharset%lu{\\*\\fname Arial;}Arial CE;"},
    {1251, "\\fswiss\\fcharset%lu{\\*\\fname Arial;}Arial Cyr;"},
    {1253, "\\fswiss\\fcharset%lu{\\*\\fname Arial;}Arial Greek;"},
    {1254, "\\fswiss\\fcharset%lu{\\*\\fname Arial;}Arial Tur;"},
};
// Used for each code page without a row above, even when it has a character set: 874 gives
// "\fswiss\fcharset222 Arial;".
constexpr const char* kDefaultFont = "\\fswiss\\fcharset%lu Arial;";

// Passes over the leading slots that place nothing.
ULONG FirstSlot(const LONG* positions, ULONG count) {
  // The escaper compares positions unsigned, so a leading -1 would count as 0xFFFFFFFF and hold
  // back the slots behind it. {-1, -1, 5} starts at slot 2; if all are negative the result is
  // count and no placeholder is placed.
  ULONG slot = 0;
  while (positions && slot < count && positions[slot] < 0) ++slot;
  return slot;
}

}  // namespace

ULONG RtfCharsetForCodePage(UINT codePage) {
  for (const auto& row : kCharsets)
    if (row.codePage == codePage) return row.charset;
  return 1;
}

std::string RtfBodyFontEntry(UINT codePage) {
  const char* format = kDefaultFont;
  for (const auto& row : kFonts)
    if (row.codePage == codePage) format = row.format;
  char text[96];
  const int n = std::snprintf(text, sizeof text, format, static_cast<unsigned long>(RtfCharsetForCodePage(codePage)));
  // snprintf returns the length it wanted to write, so this relies on the text fitting. An error,
  // which is negative, gives an empty entry.
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

HRESULT HrOpenTextToRtfReader(IStream* text, IStream** out, UINT codePage, ULONG positionCount, LONG* positions) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // The concrete type is needed for Create; the caller's pointer stays null unless creation
  // succeeds, and then takes over the new reader.
  CTextToRtfReader* reader = nullptr;
  HRESULT hr = CTextToRtfReader::Create(text, &reader, codePage, positionCount, positions);
  if (SUCCEEDED(hr)) *out = reader;
  return hr;
}

// The escaper keeps the pointer to the positions without copying them, so the caller's array must
// outlive the reader.
CTextToRtfReader::CTextToRtfReader(IStream* text, UINT codePage, ULONG positionCount, LONG* positions, ULONG firstSlot)
    : text_(zel::mapi::ComPtr<IStream>::Borrow(text)), escaper_(codePage, positions, positionCount, firstSlot, 0) {}

HRESULT CTextToRtfReader::Create(IStream* text, CTextToRtfReader** out, UINT codePage, ULONG positionCount,
                                 LONG* positions) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (text == nullptr || (positionCount > 0 && positions == nullptr)) return E_INVALIDARG;
  // Resolved before the reader is built, so the escaper's lead bytes and the header's font go by
  // the same code page.
  if (codePage == 0) codePage = GetACP();
  auto* reader = new (std::nothrow)
      CTextToRtfReader(text, codePage, positionCount, positions, FirstSlot(positions, positionCount));
  if (reader == nullptr) return E_OUTOFMEMORY;
  // The header must go in first, because Refill appends behind it. Refilling already here lets an
  // unreadable text fail the creation instead of the first Read.
  reader->PutHeader(codePage);
  HRESULT hr = reader->Refill();
  if (FAILED(hr)) {
    reader->Release();
    return hr;
  }
  *out = reader;
  return S_OK;
}

void CTextToRtfReader::PutHeader(UINT codePage) {
  const std::string entry = RtfBodyFontEntry(codePage);
  for (std::string_view piece : {kHeaderStart, std::string_view(entry), kHeaderEnd}) {
    std::memcpy(output_ + outputFill_, piece.data(), piece.size());
    outputFill_ += static_cast<ULONG>(piece.size());
  }
}

// Escapes text into the free part of the output block until it is full or
// the text has ended; the closing brace follows the last byte.
HRESULT CTextToRtfReader::Refill() {
  for (;;) {
    // Tops up behind bytes left from the last round, such as a CR or lead byte waiting for its
    // partner.
    if (!textEnded_ && inputFill_ < kInputSize) {
      ULONG got = 0;
      HRESULT hr = text_->Read(input_ + inputFill_, kInputSize - inputFill_, &got);
      if (FAILED(hr)) return hr;
      // A stream claiming more than was asked for would push inputFill_ past the end of the input
      // block.
      if (got > kInputSize - inputFill_) return E_FAIL;
      if (got == 0) textEnded_ = true;
      inputFill_ += got;
    }
    // The end needs both conditions. For "a" CR, the CR is held back until a read gives 0 bytes;
    // only then is it escaped, and the brace follows in the next round.
    if (inputFill_ == 0 && textEnded_) {
      // With the block exactly full the brace waits: closed_ stays false and Read calls again with
      // an emptied block.
      if (!closed_ && outputFill_ < kOutputSize) {
        output_[outputFill_++] = '}';
        closed_ = true;
      }
      return S_OK;
    }
    const auto r = escaper_.Escape(input_, inputFill_, !textEnded_, output_ + outputFill_, kOutputSize - outputFill_);
    outputFill_ += r.written;
    if (r.consumed > 0) {
      inputFill_ -= r.consumed;
      // The ranges can overlap, hence memmove.
      std::memmove(input_, input_ + r.consumed, inputFill_);
    }
    if (r.full) return S_OK;
  }
}

HRESULT CTextToRtfReader::Read(void* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (count == 0) return S_OK;
  if (buffer == nullptr) return STG_E_INVALIDPOINTER;
  auto* out = static_cast<BYTE*>(buffer);
  ULONG done = 0;
  // A read error of the text still hands out what was escaped before it.
  HRESULT failure = S_OK;
  // One call may drain several blocks, so fewer bytes than asked for mean the end of the document
  // or an error.
  while (done < count) {
    if (outputRead_ == outputFill_) {
      if (closed_ || FAILED(failure)) break;
      // Both go back to 0 because Refill appends at outputFill_; this is only right once the whole
      // block has been handed out.
      outputRead_ = outputFill_ = 0;
      failure = Refill();
      // Nothing was produced, so the refill failed at once. If it failed after producing some
      // bytes, the loop delivers those first and stops at the check above.
      if (outputFill_ == 0) break;
    }
    const ULONG n = count - done < outputFill_ - outputRead_ ? count - done : outputFill_ - outputRead_;
    std::memcpy(out + done, output_ + outputRead_, n);
    outputRead_ += n;
    done += n;
  }
  if (read) *read = done;
  // A failure can come together with a non-zero count, so callers must look at both.
  return failure;
}

HRESULT CTextToRtfReader::Write(const void*, ULONG, ULONG* written) {
  if (written) *written = 0;
  return E_ACCESSDENIED;
}
