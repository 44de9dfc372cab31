// CTextToRtfReader: a read-only stream of an RTF document made from plain text.
//
// Exports:
//   HrOpenTextToRtfReader   reader over a stream of plain text
//   RtfCharsetForCodePage   the \fcharset value of a code page (1 when none)
//   RtfBodyFontEntry        the font-table entry text of the body font for a code page
//
// The inbound converter turns a plain-text body into the RTF that it
// compresses into PR_RTF_COMPRESSED. The document is a fixed header with a
// font table whose font 2 matches the text's code page, then the text
// escaped (text_to_rtf_escape.h) in font 2, then "}". Placeholders
// ("\objattph") are put where the caller's attachment positions fall.
//
// Failures: E_INVALIDARG (a null text stream or out, a count of positions
// without an array); the text stream's read errors, from creation or Read
// (bytes already handed out stay handed out). Write is E_ACCESSDENIED; the
// other stream operations but CopyTo are E_NOTIMPL.
#pragma once

#include <string>

#include "rtf/rtf_base_stream.h"
#include "rtf/text_to_rtf_escape.h"

// codePage 0 is the ANSI code page. positions: count character positions
// (sorted; leading negative ones are passed over) at which placeholders go.
HRESULT HrOpenTextToRtfReader(IStream* text, IStream** out, UINT codePage, ULONG positionCount, LONG* positions);

ULONG RtfCharsetForCodePage(UINT codePage);
// "\fswiss\fcharset0 Arial;" and the like: the text that follows "\fN".
std::string RtfBodyFontEntry(UINT codePage);

class CTextToRtfReader final : public CRtfBaseStream {
 public:
  static HRESULT Create(IStream* text, CTextToRtfReader** out, UINT codePage, ULONG positionCount, LONG* positions);

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;

  static constexpr ULONG kInputSize = 1024;
  static constexpr ULONG kOutputSize = 2048;

 private:
  CTextToRtfReader(IStream* text, UINT codePage, ULONG positionCount, LONG* positions, ULONG firstSlot);
  ~CTextToRtfReader() override = default;

  void PutHeader(UINT codePage);
  HRESULT Refill();

  zel::mapi::ComPtr<IStream> text_;
  TextToRtfEscaper escaper_;
  BYTE input_[kInputSize] = {};
  ULONG inputFill_ = 0;
  BYTE output_[kOutputSize] = {};
  ULONG outputFill_ = 0;
  ULONG outputRead_ = 0;
  bool textEnded_ = false;  // the text stream gave no more bytes
  bool closed_ = false;     // the closing brace is in the output block
};
