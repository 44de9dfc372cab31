// Data-representation writer and reader.
#include "platform/sarpc/ndr.h"

namespace zel::sarpc {

// Builds and reads byte buffers in either byte order. Wider integers are made of 16-bit halves, so
// the order is decided in few places: 0x11223344 goes out as 44 33 22 11 in little-endian. The
// reader passes every access through one bounds check whose failure sticks, so callers can read a
// whole layout and test ok() once at the end.
void NdrWriter::Put16(USHORT v) {
  if (big_) {
    Put8(static_cast<BYTE>(v >> 8));
    Put8(static_cast<BYTE>(v));
  } else {
    Put8(static_cast<BYTE>(v));
    Put8(static_cast<BYTE>(v >> 8));
  }
}

void NdrWriter::Put32(DWORD v) {
  if (big_) {
    Put16(static_cast<USHORT>(v >> 16));
    Put16(static_cast<USHORT>(v));
  } else {
    Put16(static_cast<USHORT>(v));
    Put16(static_cast<USHORT>(v >> 16));
  }
}

void NdrWriter::PutUuid(const GUID& g) {
  Put32(g.Data1);
  Put16(g.Data2);
  Put16(g.Data3);
  for (BYTE b : g.Data4) Put8(b);
}

void NdrWriter::PutBytes(std::span<const BYTE> b) { bytes_.append(reinterpret_cast<const char*>(b.data()), b.size()); }

void NdrWriter::Align(size_t n) {
  while (bytes_.size() % n != 0) Put8(0);
}

void NdrWriter::Patch16(size_t at, USHORT v) {
  // An offset without two bytes already written is ignored; patching never grows the buffer.
  if (at + 2 > bytes_.size()) return;
  BYTE hi = static_cast<BYTE>(v >> 8), lo = static_cast<BYTE>(v);
  bytes_[at] = static_cast<char>(big_ ? hi : lo);
  bytes_[at + 1] = static_cast<char>(big_ ? lo : hi);
}

bool NdrReader::Need(size_t n) {
  // Subtracting can't wrap, since the position never passes the end, while adding a huge n to it
  // could.
  if (!ok_ || bytes_.size() - at_ < n) {
    ok_ = false;
    return false;
  }
  return true;
}

BYTE NdrReader::Get8() { return Need(1) ? bytes_[at_++] : 0; }

USHORT NdrReader::Get16() {
  if (!Need(2)) return 0;
  BYTE a = bytes_[at_], b = bytes_[at_ + 1];
  at_ += 2;
  return static_cast<USHORT>(big_ ? (a << 8) | b : (b << 8) | a);
}

DWORD NdrReader::Get32() {
  // Checking all four bytes first means a short buffer is not half consumed.
  if (!Need(4)) return 0;
  DWORD hi, lo;
  if (big_) {
    hi = Get16();
    lo = Get16();
  } else {
    lo = Get16();
    hi = Get16();
  }
  return (hi << 16) | lo;
}

GUID NdrReader::GetUuid() {
  GUID g{};
  if (!Need(16)) return g;
  g.Data1 = Get32();
  g.Data2 = Get16();
  g.Data3 = Get16();
  for (BYTE& b : g.Data4) b = Get8();
  return g;
}

std::string NdrReader::GetBytes(size_t n) {
  if (!Need(n)) return {};
  std::string out(reinterpret_cast<const char*>(bytes_.data() + at_), n);
  at_ += n;
  return out;
}

void NdrReader::Align(size_t n) {
  // The outer remainder turns a full step into none: with n 4, position 27 skips 1 and position 28
  // skips 0.
  size_t pad = (n - at_ % n) % n;
  Skip(pad);
}

void NdrReader::Skip(size_t n) {
  if (Need(n)) at_ += n;
}

}  // namespace zel::sarpc
