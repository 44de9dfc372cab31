// CRtfCompressedStream: a stream over compressed RTF (PR_RTF_COMPRESSED).
//
// HrWrapRtfCompressedStream wraps a stream that holds, or is to receive,
// compressed RTF. Opened for reading, Read hands out the decompressed RTF
// and ends with E_ABORT when the data is cut short or its CRC does not
// match. Opened for writing, Write takes plain RTF and Commit finishes the
// compressed data and writes the header in front of it. The "MELA" form
// (stored uncompressed) is read and, on request, written.
//
// Callers: the inbound converter (writes bodies), the outbound converter's
// RTF section (reads them), the RTF/body synchronisation (both).
//
// The object, its dictionary and buffers are one MAPI buffer with chained
// blocks, freed at the last Release. Seek, SetSize, Revert, the region
// locks, Stat and Clone are not supported (E_NOTIMPL).
//
// Failures: E_INVALIDARG (bad arguments), MAPI_E_CORRUPT_DATA (header at
// creation), E_ABORT (data cut short or CRC mismatch), E_FAIL (the wrapped
// stream took fewer bytes than given), E_ACCESSDENIED (Write after Commit,
// or an operation of the other direction), the allocator's error.
#pragma once

#include "platform/mapi/stream.h"
#include "rtf/compressed_stream_format.h"
#include "rtf/compressed_stream_tree.h"

// Creation flags of HrWrapRtfCompressedStream; other bits are ignored.
constexpr ULONG RTFCOMP_WRITE = 0x0001;         // compress into the stream
constexpr ULONG RTFCOMP_UNCOMPRESSED = 0x8000;  // with RTFCOMP_WRITE: store as "MELA"

// Wraps stream (positioned at the header) for reading (flags bit 0 clear)
// or writing (bit 0 set). On success *out holds the new object with one
// reference; on failure *out is null.
HRESULT HrWrapRtfCompressedStream(IStream* stream, ULONG flags, IStream** out);

class CRtfCompressedStream final : public IStream {
 public:
  HRESULT QueryInterface(REFIID iid, LPVOID* object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  HRESULT Commit(DWORD flags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
  HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
  HRESULT Stat(STATSTG* stat, DWORD flags) override;
  HRESULT Clone(IStream** clone) override;

  static constexpr ULONG kBufferSize = 4096;
  // The dictionary window; it starts as the ring does, one dictionary in,
  // so that every position behind the write position has its place in
  // front of it.
  static constexpr ULONG kWindowSize = 16384;

 private:
  friend HRESULT HrWrapRtfCompressedStream(IStream* stream, ULONG flags, IStream** out);

  CRtfCompressedStream() = default;
  ~CRtfCompressedStream() override = default;

  HRESULT InitWrite();
  HRESULT InitRead();

  void InitWindow(BYTE* window);

  // Decompressing read (compressed_stream_read.cpp).
  HRESULT ReadCompressed(BYTE* out, ULONG count, ULONG* read);
  HRESULT Decode(ULONG want);
  bool FetchSlow(ULONG need);

  // Compressing write (compressed_stream_write.cpp).
  HRESULT WriteCompressed(const BYTE* in, ULONG count, bool finishing, ULONG* taken);
  class FixedTree;
  void BuildTree();
  HRESULT SpillRun(ULONG runStart, ULONG end, bool finishing);
  HRESULT FlushBuffer();
  HRESULT WriteHeader(const zel::rtf::RtfHeader& header);

  bool Uncompressed() const { return (flags_ & RTFCOMP_UNCOMPRESSED) != 0; }

  ULONG refs_ = 1;
  IStream* stream_ = nullptr;  // one reference, taken when creation succeeds

  // State bits and flags.
  bool writeMode_ = false;
  bool treeNotBuilt_ = false;
  bool finished_ = false;
  ULONG flags_ = 0;

  ULONG crc_ = 0;           // running CRC of the compressed data
  ULONG cbCompressed_ = 0;  // write: data bytes written; read: header size - 12
  ULONG cbRawOrCrc_ = 0;    // write: raw bytes taken; read: CRC from the header

  // Input (read) or output (write) buffer, chained to the object.
  BYTE* buffer_ = nullptr;
  ULONG cursor_ = 0;
  ULONG fill_ = 0;
  HRESULT stickyError_ = S_OK;

  // The dictionary, in both directions kept as a linear window chained to
  // the object: the 4096 bytes in front of windowPos_ are what the ring
  // holds (the ring position of an index is the index modulo 4096). When
  // the window is full its last part moves to the front by a whole number
  // of dictionaries.
  BYTE* window_ = nullptr;
  ULONG windowPos_ = 0;

  // Read mode.
  ULONG pending_ = 0;      // decoded bytes before windowPos_ not yet handed out
  ULONG control_ = 0;      // control byte in progress, shifted as tokens go
  ULONG controlBits_ = 0;  // tokens left in the current run
  ULONG crcMark_ = 0;      // buffer bytes before this index are in crc_

  // Write mode. The run in progress is built in the output buffer: its
  // control byte's slot at runStart_, its tokens up to fill_. The buffer
  // has room behind kBufferSize for one run that does not fit.
  static constexpr ULONG kRunRoom = 32;
  ULARGE_INTEGER headerPos_ = {};
  zel::rtf::RtfMatchTree tree_;
  ULONG runStart_ = 0;
  ULONG runControl_ = 0;  // bit i: token i is a reference
  ULONG runCount_ = 0;
  ULONG matchPos_ = 0;
  ULONG matchLen_ = 0;
  ULONG lookahead_ = 0;
  ULONG toAdvance_ = 0;
};
