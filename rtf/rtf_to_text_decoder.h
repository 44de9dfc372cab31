// RtfTextDecoder: the RTF-to-text reader's own decompressor.
//
// Takes the stream of a PR_RTF_COMPRESSED value, checks its 16-byte header
// (only the magic and the CRC field are used) and hands out the decoded RTF
// one byte at a time to the reader's lexer:
//   Open       reads the header and the first block ("LZFu" compressed or "MELA" stored)
//   NextByte   the next byte of RTF; at the end one CR, then MAPI_E_CORRUPT_DATA
//   Skip       passes over bytes (the data of \bin)
//   Waiting    the decoded bytes at hand, for runs of plain text
//   Drain      reads the rest of the data, so that the CRC covers all of it
//   CrcMatches the CRC of everything read equals the header's (0 for stored data)
//
// Header, 16 bytes, 32-bit little-endian fields:
//   0 compressed size (not used), 4 raw size (not used), 8 magic, 12 CRC.
// Compressed data: a control byte, then eight tokens (bit 0 first): a clear
// bit is a literal byte, a set bit a big-endian 16-bit reference (position
// in the 4096-byte ring: upper 12 bits; length - 2: lower 4 bits). A
// reference to the current write position ends the data. The ring starts
// with the 207 bytes of the standard's preloaded RTF prefix.
//
// Memory is fixed: the ring and a 4096-byte input block. Decoding runs a
// pass at a time, never more than the ring holds of bytes not yet lexed.
#pragma once

#include <array>
#include <span>

#include "platform/mapi/stream.h"

class RtfTextDecoder {
 public:
  static constexpr ULONG kRingSize = 4096;
  static constexpr ULONG kInputSize = 4096;
  static constexpr ULONG kHeaderSize = 16;

  RtfTextDecoder() = default;
  RtfTextDecoder(const RtfTextDecoder&) = delete;
  RtfTextDecoder& operator=(const RtfTextDecoder&) = delete;

  // Takes a reference to the source. MAPI_E_NOT_FOUND when it holds no byte,
  // MAPI_E_CORRUPT_DATA for fewer than 16 bytes or an unknown magic, a read
  // error as the source gave it.
  HRESULT Open(IStream* source);

  HRESULT NextByte(BYTE& b) {
    if (waiting_ > 0) {
      b = ring_[readPos_];
      readPos_ = (readPos_ + 1) & (kRingSize - 1);
      --waiting_;
      return S_OK;
    }
    return NextByteSlow(b);
  }

  // The decoded bytes waiting up to the end of the ring, not yet taken;
  // Consume takes the first n of them.
  std::span<const BYTE> Waiting() const {
    const ULONG n = waiting_ < kRingSize - readPos_ ? waiting_ : kRingSize - readPos_;
    return {ring_.data() + readPos_, n};
  }
  void Consume(ULONG n) {
    readPos_ = (readPos_ + n) & (kRingSize - 1);
    waiting_ -= n;
  }

  HRESULT Skip(ULONGLONG count);
  HRESULT Drain();
  bool CrcMatches() const { return runningCrc_ == storedCrc_; }
  bool AtEnd() const { return endFlag_; }

 private:
  HRESULT NextByteSlow(BYTE& b);
  void Pass();
  HRESULT RefillInput();
  HRESULT ReadRaw();
  // One step of the slow path: decodes or reads more. Sets endedNow when
  // the end of the data was met in this step.
  HRESULT Produce(bool& endedNow);

  zel::mapi::ComPtr<IStream> source_;
  bool raw_ = false;
  bool endFlag_ = false;
  ULONG storedCrc_ = 0;
  ULONG runningCrc_ = 0;

  std::array<BYTE, kRingSize> ring_{};
  ULONG writePos_ = 0;
  ULONG readPos_ = 0;
  ULONG waiting_ = 0;  // decoded bytes not yet handed out
  BYTE control_ = 0;
  ULONG bitsLeft_ = 0;  // tokens left under the control byte

  std::array<BYTE, kInputSize> input_{};
  ULONG inputFill_ = 0;
  ULONG inputUsed_ = 0;
};
