// Bytes in a data representation: the writer and reader under the PDUs
// and the NDR stub data. Integers go in the byte order the data
// representation names (little-endian unless told otherwise), alignment
// is counted from the start of the buffer, and the reader never reads past
// its end: a short or bad buffer only clears ok().
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/win32/types.h"

namespace zel::sarpc {

class NdrWriter {
 public:
  explicit NdrWriter(bool bigEndian = false) : big_(bigEndian) {}
  void Put8(BYTE v) { bytes_.push_back(static_cast<char>(v)); }
  void Put16(USHORT v);
  void Put32(DWORD v);
  // A UUID: its first three fields as integers, the last eight bytes as they are.
  void PutUuid(const GUID& g);
  void PutBytes(std::span<const BYTE> b);
  void PutBytes(const std::string& b) { bytes_ += b; }
  // Zero bytes up to a multiple of n.
  void Align(size_t n);
  // Overwrites a 16-bit value written earlier.
  void Patch16(size_t at, USHORT v);
  size_t Size() const { return bytes_.size(); }
  const std::string& Bytes() const { return bytes_; }
  bool BigEndian() const { return big_; }

 private:
  bool big_;
  std::string bytes_;
};

class NdrReader {
 public:
  NdrReader(std::span<const BYTE> bytes, bool bigEndian = false) : bytes_(bytes), big_(bigEndian) {}
  BYTE Get8();
  USHORT Get16();
  DWORD Get32();
  GUID GetUuid();
  // n bytes, or an empty string (and !ok()) when fewer are left.
  std::string GetBytes(size_t n);
  void Align(size_t n);
  void Skip(size_t n);
  size_t Position() const { return at_; }
  size_t Remaining() const { return ok_ ? bytes_.size() - at_ : 0; }
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }

 private:
  bool Need(size_t n);
  std::span<const BYTE> bytes_;
  bool big_;
  size_t at_ = 0;
  bool ok_ = true;
};

inline std::span<const BYTE> AsBytes(const std::string& s) {
  return {reinterpret_cast<const BYTE*>(s.data()), s.size()};
}

}  // namespace zel::sarpc
