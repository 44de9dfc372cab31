// CRtfToTextReader: a read-only stream of the plain text of an RTF body.
//
// Exports:
//   HrOpenRtfToTextReader       reader over a PR_RTF_COMPRESSED stream, with the
//                               body fingerprint and attachment positions
//   HrOpenRtfToTextReaderShort  the same without attachment positions
//   CRtfToTextReader::Create    the same, handing out the class (for callers
//                               that also take the lexer's tokens)
//
// The reader decompresses the "LZFu" or "MELA" data with its own decoder,
// lexes the RTF and hands out the text: paragraph and tab words become CR LF
// and TAB, hidden destinations (\info, \pict, \fonttbl, starred unknown
// words ...) are dropped, symbol-font characters become short ASCII strings,
// text in fonts of other character sets is converted into the output code
// page (1200: UTF-16LE). Each Read returns text of one source code page, so
// a change of font may end a Read early. When asked, it fills a
// BodySyncInfo over the text it returns and the character positions of the
// \objattph placeholders.
//
// Failures: E_INVALIDARG (null source, or positions counted but not given),
// MAPI_E_NOT_FOUND (empty source), MAPI_E_CORRUPT_DATA (bad header; from
// Read: data ending before the document closes, a group closed that was
// never opened, a CRC mismatch, a broken "\*"). After such a failure every
// later Read returns it again. Allocation failures are returned by the Read
// that met them, which still hands out its text.
#pragma once

#include "rtf/body_sync_info.h"
#include "rtf/rtf_base_stream.h"
#include "rtf/rtf_to_text_decoder.h"
#include "rtf/rtf_to_text_fonts.h"
#include "rtf/rtf_to_text_lexer.h"

HRESULT HrOpenRtfToTextReader(IStream* source, IStream** out, BodySyncInfo* syncInfo, UINT codePage,
                              ULONG positionCount, LONG* positions);
HRESULT HrOpenRtfToTextReaderShort(IStream* source, IStream** out, BodySyncInfo* syncInfo, UINT codePage);

class CRtfToTextReader final : public CRtfBaseStream {
 public:
  // out gets the reader with one reference. positions (positionCount slots):
  // on input -1 for a slot to pass over, anything else for a slot that takes
  // the next placeholder; see ArrangePositions for what they hold at the end.
  static HRESULT Create(IStream* source, CRtfToTextReader** out, BodySyncInfo* syncInfo, UINT codePage,
                        ULONG positionCount, LONG* positions);

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;

  // The next lexer token, for a caller that walks the RTF itself instead
  // of reading text; not to be mixed with Read.
  HRESULT HrNextToken(RtfToken& token) { return lexer_.Next(token); }
  // For the same caller: the data of \bin byte by byte, and, once the
  // outermost group has closed, the rest of the data read and its CRC
  // checked (MAPI_E_CORRUPT_DATA on a mismatch).
  HRESULT HrNextRawByte(BYTE& b) { return lexer_.NextRawByte(b); }
  HRESULT HrCheckEnd();

 private:
  static constexpr LONG kNotSkipping = 0x7FFFFFFF;
  static constexpr LONG kNoFont = -0x7FFFFFFF - 1;
  static constexpr LONG kMaxDepth = 0x3FFFFFFF;
  static constexpr int kMaxFontName = 10;
  static constexpr ULONG kMinChunk = 2;  // room for a double-byte pair

  // The bytes one Read produces, all in one source code page.
  struct Chunk {
    BYTE* data;
    ULONG capacity;
    ULONG length = 0;
    bool hasCodePage = false;
    UINT codePage = 0;
    bool stop = false;
    ULONG Room() const { return capacity - length; }
  };

  CRtfToTextReader(BodySyncInfo* syncInfo, UINT codePage, ULONG positionCount, LONG* positions);
  ~CRtfToTextReader() override = default;

  // Reading text.
  HRESULT Produce(Chunk& chunk);
  HRESULT Dispatch(const RtfToken& token, Chunk& chunk);
  HRESULT GroupClose(Chunk& chunk);
  HRESULT FinishDocument();
  void Character(BYTE ch, Chunk& chunk);
  void EmitChar(BYTE ch, Chunk& chunk);
  // resume: the rest of a string begun in the last Read, in its code page.
  void EmitString(const char* text, Chunk& chunk, bool resume = false);
  void Put(BYTE b, Chunk& chunk);
  bool IsLeadByte(UINT codePage, BYTE b);
  HRESULT ReadFieldInstruction(bool mayWrite, Chunk& chunk);
  HRESULT Deliver(Chunk& chunk, BYTE* out, ULONG count, ULONG& delivered);
  HRESULT DeliverRemainder(BYTE* out, ULONG count, ULONG& delivered);
  void AddToFingerprint(const BYTE* bytes, ULONG count);
  void Skip();

  // Fonts.
  void StartFontEntry(LONG number);
  void FinishFontEntry();
  void FontNameChar(BYTE ch);
  RtfFontState DefaultState() const { return fonts_.Lookup(defaultFont_); }
  UINT OutputFamily() const;
  void Remember(HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(sticky_)) sticky_ = hr;
  }

  void TakePlaceholder();
  void ArrangePositions();

  RtfTextDecoder decoder_;
  RtfTextLexer lexer_{decoder_};
  HRESULT sticky_ = S_OK;
  HRESULT failed_ = S_OK;  // a data or source error, returned by every later Read
  bool done_ = false;

  LONG depth_ = 0;
  LONG skipLevel_ = kNotSkipping;
  UINT outputCodePage_;

  RtfFontState current_;
  LONG defaultFont_ = 0;
  bool inFontTable_ = false;
  LONG entryNumber_ = kNoFont;
  RtfFontState entry_;
  char entryName_[kMaxFontName + 1] = {};
  int entryNameLength_ = 0;
  bool entryNameEnded_ = false;
  bool entryNameTooLong_ = false;
  RtfFontTable fonts_;
  RtfGroupStack groups_;

  zel::mapi::MapiBuffer<BYTE> remainder_;
  ULONG remainderSize_ = 0;
  ULONG remainderOffset_ = 0;
  BYTE scratch_[kMinChunk] = {};

  bool hasPendingChar_ = false;
  BYTE pendingChar_ = 0;
  const char* pendingString_ = nullptr;  // static text, the rest still to write
  UINT pendingCodePage_ = 0;
  bool trailExpected_ = false;

  UINT leadCodePage_ = 0;
  bool leadTable_[256] = {};
  bool leadTableValid_ = false;

  ULONG charPosition_ = 0;
  LONG* positions_;
  ULONG positionCount_;
  ULONG nextSlot_ = 0;

  BodySyncInfo* sync_;
  BodySyncState syncState_;
};
