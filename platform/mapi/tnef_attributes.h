// The TNEF byte layout, field by field, and the little-endian helpers that
// read and write it. Used by the TNEF writer and reader only.
//
// Stream:
//   offset 0  4  signature 0x223E9F78
//   offset 4  2  key (the legacy attachment key)
//   offset 6  .. attributes, one after another, to the end of the stream
// Attribute:
//   0  1  level: 1 message, 2 attachment
//   1  4  attribute id: identifier in the low word, attribute type in the
//         high word (attTnefVersion 0x00089006 = type atpDword, id 0x9006)
//   5  4  length n of the data
//   9  n  data
//   9+n 2 checksum: the sum of the n data bytes, modulo 65536
// Data of the attribute types:
//   atpDate  14 bytes, seven 16-bit words: year, month, day, hour, minute,
//            second, day of week (0 = Sunday)
//   atpShort 2 bytes; atpLong, atpDword 4 bytes
//   atpString 8-bit string with its NUL; atpText 8-bit text (NUL optional)
//   atpByte  raw bytes
//   atpTriples: attFrom, see the reader
// attAttachRenddata (14 bytes):
//   0 2 attachment type: 1 file, 2 OLE object
//   2 4 rendering position (0xFFFFFFFF: none)
//   6 2 width, 8 2 height of the rendering
//   10 4 flags (1: the data is a Macintosh binary)
// Property lists (attMsgProps, attAttachment, each row of attRecipTable):
//   4 count, then count properties:
//     4 tag (type in the low word, identifier in the high word)
//     identifier 0x8000 and up (named): 16 GUID, 4 kind (0 numeric, 1 name),
//       kind 0: 4 numeric id; kind 1: 4 byte length of the UTF-16LE name with
//       its NUL, the name, padding to 4
//     multi-valued types: 4 number of values, then the values
//     fixed-size values: PT_I2, PT_BOOLEAN (2 bytes used), PT_LONG, PT_R4,
//       PT_ERROR 4; PT_DOUBLE, PT_CURRENCY, PT_APPTIME, PT_I8, PT_SYSTIME 8;
//       PT_CLSID 16; each padded to a multiple of 4 bytes
//     PT_STRING8, PT_UNICODE, PT_BINARY, PT_OBJECT: 4 number of values (1 for
//       a single value), then per value 4 byte length and the bytes, padded
//       to 4; strings carry their NUL (UTF-16 strings two bytes)
//     PT_OBJECT: the bytes begin with the 16-byte interface id (counted in
//       the length); IID_IMessage: a whole TNEF stream follows
// attRecipTable: 4 number of rows, then each row as a property list.
// GUIDs: 4 Data1, 2 Data2, 2 Data3, 8 Data4, little-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace zel::mapi::tnef {

constexpr uint32_t kSignature = 0x223E9F78;
constexpr size_t kStreamHeaderSize = 6;
constexpr size_t kAttributeHeaderSize = 9;
constexpr size_t kChecksumSize = 2;

constexpr uint8_t kLevelMessage = 1;
constexpr uint8_t kLevelAttachment = 2;

// Attribute types (high word of an attribute id).
constexpr uint32_t atpTriples = 0x0000;
constexpr uint32_t atpString = 0x0001;
constexpr uint32_t atpText = 0x0002;
constexpr uint32_t atpDate = 0x0003;
constexpr uint32_t atpShort = 0x0004;
constexpr uint32_t atpLong = 0x0005;
constexpr uint32_t atpByte = 0x0006;
constexpr uint32_t atpWord = 0x0007;
constexpr uint32_t atpDword = 0x0008;

constexpr uint32_t AttrId(uint32_t type, uint32_t id) { return (type << 16) | id; }

// Attributes.
constexpr uint32_t attOwner = AttrId(atpByte, 0x0000);
constexpr uint32_t attSentFor = AttrId(atpByte, 0x0001);
constexpr uint32_t attDelegate = AttrId(atpByte, 0x0002);
constexpr uint32_t attOriginalMessageClass = AttrId(atpWord, 0x0006);
constexpr uint32_t attDateStart = AttrId(atpDate, 0x0006);
constexpr uint32_t attDateEnd = AttrId(atpDate, 0x0007);
constexpr uint32_t attAidOwner = AttrId(atpLong, 0x0008);
constexpr uint32_t attRequestRes = AttrId(atpShort, 0x0009);
constexpr uint32_t attFrom = AttrId(atpTriples, 0x8000);
constexpr uint32_t attSubject = AttrId(atpString, 0x8004);
constexpr uint32_t attDateSent = AttrId(atpDate, 0x8005);
constexpr uint32_t attDateRecd = AttrId(atpDate, 0x8006);
constexpr uint32_t attMessageStatus = AttrId(atpByte, 0x8007);
constexpr uint32_t attMessageClass = AttrId(atpWord, 0x8008);
constexpr uint32_t attMessageID = AttrId(atpString, 0x8009);
constexpr uint32_t attParentID = AttrId(atpString, 0x800A);
constexpr uint32_t attConversationID = AttrId(atpString, 0x800B);
constexpr uint32_t attBody = AttrId(atpText, 0x800C);
constexpr uint32_t attPriority = AttrId(atpShort, 0x800D);
constexpr uint32_t attAttachData = AttrId(atpByte, 0x800F);
constexpr uint32_t attAttachTitle = AttrId(atpString, 0x8010);
constexpr uint32_t attAttachMetaFile = AttrId(atpByte, 0x8011);
constexpr uint32_t attAttachCreateDate = AttrId(atpDate, 0x8012);
constexpr uint32_t attAttachModifyDate = AttrId(atpDate, 0x8013);
constexpr uint32_t attDateModified = AttrId(atpDate, 0x8020);
constexpr uint32_t attAttachTransportFilename = AttrId(atpByte, 0x9001);
constexpr uint32_t attAttachRenddata = AttrId(atpByte, 0x9002);
constexpr uint32_t attMsgProps = AttrId(atpByte, 0x9003);
constexpr uint32_t attRecipTable = AttrId(atpByte, 0x9004);
constexpr uint32_t attAttachment = AttrId(atpByte, 0x9005);
constexpr uint32_t attTnefVersion = AttrId(atpDword, 0x9006);
constexpr uint32_t attOemCodepage = AttrId(atpByte, 0x9007);

constexpr uint32_t kTnefVersion = 0x00010000;
constexpr uint32_t kDefaultCodepage = 1252;

// attAttachRenddata.
constexpr size_t kRendDataSize = 14;
constexpr uint16_t kAttachTypeFile = 1;
constexpr uint16_t kAttachTypeOle = 2;
constexpr uint32_t kNoPosition = 0xFFFFFFFF;
constexpr uint16_t kRenderWidth = 32;
constexpr uint16_t kRenderHeight = 32;

// atpDate.
constexpr size_t kDateSize = 14;

// attPriority values.
constexpr uint16_t kPriorityHigh = 1;
constexpr uint16_t kPriorityNormal = 2;
constexpr uint16_t kPriorityLow = 3;

// Named property kinds.
constexpr uint32_t kNameKindId = 0;
constexpr uint32_t kNameKindString = 1;

constexpr size_t kGuidSize = 16;

// Nested TNEF streams (embedded messages) deeper than this are refused.
constexpr int kMaxNesting = 16;

// The additive checksum of attribute data.
inline uint16_t Checksum(std::string_view data) {
  uint32_t sum = 0;
  for (unsigned char c : data) sum += c;
  return static_cast<uint16_t>(sum & 0xFFFF);
}

constexpr size_t Pad4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Appends little-endian fields to a byte string.
class ByteWriter {
 public:
  explicit ByteWriter(std::string& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void Bytes(std::string_view b) { out_.append(b); }
  void Zeros(size_t n) { out_.append(n, '\0'); }
  // Pads with zeros to a multiple of 4 counted from `start`.
  void PadFrom(size_t start) { Zeros(Pad4(out_.size() - start) - (out_.size() - start)); }
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    for (BYTE b : g.Data4) U8(b);
  }
  size_t size() const { return out_.size(); }

 private:
  std::string& out_;
};

// Reads little-endian fields from a byte range; every read checks the
// remaining length and fails (returns false) rather than running past it.
class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}
  size_t remaining() const { return data_.size() - pos_; }
  size_t position() const { return pos_; }
  bool done() const { return pos_ == data_.size(); }

  bool U8(uint8_t& v) {
    if (remaining() < 1) return false;
    v = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }
  bool U16(uint16_t& v) {
    uint8_t a = 0, b = 0;
    if (remaining() < 2) return false;
    U8(a);
    U8(b);
    v = static_cast<uint16_t>(a | (b << 8));
    return true;
  }
  bool U32(uint32_t& v) {
    uint16_t a = 0, b = 0;
    if (remaining() < 4) return false;
    U16(a);
    U16(b);
    v = static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 16);
    return true;
  }
  bool Bytes(size_t n, std::string_view& out) {
    if (remaining() < n) return false;
    out = data_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool Skip(size_t n) {
    if (remaining() < n) return false;
    pos_ += n;
    return true;
  }
  // Skips the padding after an n-byte value.
  bool SkipPad(size_t n) { return Skip(Pad4(n) - n); }
  bool Guid(GUID& g) {
    if (remaining() < kGuidSize) return false;
    uint32_t d1 = 0;
    uint16_t d2 = 0, d3 = 0;
    U32(d1);
    U16(d2);
    U16(d3);
    g.Data1 = d1;
    g.Data2 = d2;
    g.Data3 = d3;
    for (BYTE& b : g.Data4) {
      uint8_t v = 0;
      U8(v);
      b = v;
    }
    return true;
  }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// Reads a little-endian value out of raw value bytes (at least n bytes).
inline uint64_t LoadLE(std::string_view b, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n && i < b.size(); ++i)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(b[i])) << (8 * i);
  return v;
}
inline std::string StoreLE(uint64_t v, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

}  // namespace zel::mapi::tnef
