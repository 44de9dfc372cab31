// The store's message blobs (store_format.h).
#include "platform/mapi/store_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mapi/prop_object.h"
#include "platform/mapi/tags.h"

namespace zel::mapi::storeformat {
namespace {

// --- little-endian writing and reading ---

void PutU16(std::string& out, std::uint16_t v) {
  // The low byte goes first whatever the host's byte order: 0x1234 becomes 34 12.
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutBytes(std::string& out, const void* data, std::size_t size) {
  // The length prefix lets a reader take the bytes without a terminator: "abc" becomes 03 00 00 00
  // 61 62 63. With size 0 only the prefix is written and data may be null.
  PutU32(out, static_cast<std::uint32_t>(size));
  if (size) out.append(static_cast<const char*>(data), size);
}

// Holds a reference to the caller's view and shortens it with each read. Readers made over the
// same view therefore continue where the last one stopped, which ReadContents and DecodeValues
// rely on when they take turns on one blob.
class Reader {
 public:
  explicit Reader(std::string_view& in) : in_(in) {}
  bool U8(std::uint8_t& v) {
    return Take(1, [&](const unsigned char* p) { v = p[0]; });
  }
  bool U16(std::uint16_t& v) {
    return Take(2, [&](const unsigned char* p) { v = static_cast<std::uint16_t>(p[0] | (p[1] << 8)); });
  }
  bool U32(std::uint32_t& v) {
    return Take(4, [&](const unsigned char* p) {
      v = 0;
      // Starts at the highest byte and shifts it up, undoing PutU32: 78 56 34 12 gives 0x12345678.
      for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    });
  }
  bool U64(std::uint64_t& v) {
    return Take(8, [&](const unsigned char* p) {
      v = 0;
      for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    });
  }
  bool Bytes(std::size_t size, std::string_view& out) {
    if (size > in_.size()) return false;
    // The result points into the blob and is not a copy, so callers must copy what is to outlive
    // it.
    out = in_.substr(0, size);
    in_.remove_prefix(size);
    return true;
  }
  std::size_t left() const { return in_.size(); }

 private:
  template <typename F>
  bool Take(std::size_t n, F&& f) {
    // A read that does not fit consumes nothing and leaves the output variable unset, so the
    // result must be checked before the value is used.
    if (in_.size() < n) return false;
    f(reinterpret_cast<const unsigned char*>(in_.data()));
    in_.remove_prefix(n);
    return true;
  }
  std::string_view& in_;
};

// Tells which types may appear in a blob; the encoders drop the others and DecodeValue treats them
// as damage. Multi-valued types pass here, and ElementSize decides whether their element type is
// supported.
bool Kept(ULONG type) { return type != PT_OBJECT && type != PT_NULL && type != PT_ERROR && type != PT_UNSPECIFIED; }

// Counts 16-bit units, not characters, so a surrogate pair counts as two.
std::size_t WideLength(const char16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// A GUID takes a fixed 16 bytes and so needs no length prefix.
void PutGuid(std::string& out, const GUID& g) {
  PutU32(out, g.Data1);
  PutU16(out, g.Data2);
  PutU16(out, g.Data3);
  out.append(reinterpret_cast<const char*>(g.Data4), 8);
}

// One single value of the (single-valued) type.
HRESULT EncodeOne(ULONG type, const PV& v, std::string& out) {
  switch (type) {
    case PT_I2:
      PutU16(out, static_cast<std::uint16_t>(v.i));
      return S_OK;
    case PT_BOOLEAN:
      PutU16(out, v.b);
      return S_OK;
    case PT_LONG:
      PutU32(out, static_cast<std::uint32_t>(v.l));
      return S_OK;
    case PT_R4: {
      std::uint32_t bits;
      // The bit pattern is copied, not converted, so the value comes back exactly, NaN included.
      std::memcpy(&bits, &v.flt, 4);
      PutU32(out, bits);
      return S_OK;
    }
    case PT_DOUBLE:
    case PT_APPTIME: {
      std::uint64_t bits;
      std::memcpy(&bits, &v.dbl, 8);
      PutU64(out, bits);
      return S_OK;
    }
    case PT_CURRENCY:
    case PT_I8:
      PutU64(out, static_cast<std::uint64_t>(v.li.QuadPart));
      return S_OK;
    case PT_SYSTIME:
      // Joins the halves into one 64-bit number: high 1 and low 2 give 0x0000000100000002.
      PutU64(out, (static_cast<std::uint64_t>(v.ft.dwHighDateTime) << 32) | v.ft.dwLowDateTime);
      return S_OK;
    case PT_CLSID:
      if (v.lpguid == nullptr) return MAPI_E_INVALID_PARAMETER;
      PutGuid(out, *v.lpguid);
      return S_OK;
    case PT_STRING8:
      if (v.lpszA == nullptr) return MAPI_E_INVALID_PARAMETER;
      PutBytes(out, v.lpszA, std::strlen(v.lpszA));
      return S_OK;
    case PT_UNICODE: {
      if (v.lpszW == nullptr) return MAPI_E_INVALID_PARAMETER;
      std::size_t n = WideLength(v.lpszW);
      // The prefix counts 16-bit units, not bytes, and the terminator is not stored; DecodeOne
      // adds it again.
      PutU32(out, static_cast<std::uint32_t>(n));
      for (std::size_t i = 0; i < n; ++i) PutU16(out, v.lpszW[i]);
      return S_OK;
    }
    case PT_BINARY:
      // An empty binary may have a null pointer; only a nonzero size needs data.
      if (v.bin.cb && v.bin.lpb == nullptr) return MAPI_E_INVALID_PARAMETER;
      PutBytes(out, v.bin.lpb, v.bin.cb);
      return S_OK;
    default:
      return MAPI_E_INVALID_TYPE;
  }
}

// The element of a multi-valued value as a single value.
PV Element(ULONG type, const PV& v, ULONG i) {
  // Pointers are copied, not what they point to, so the result is good only as long as the array
  // it came from.
  PV e{};
  switch (type) {
    case PT_I2:
      e.i = v.MVi.lpi[i];
      break;
    case PT_LONG:
      e.l = v.MVl.lpl[i];
      break;
    case PT_R4:
      e.flt = v.MVflt.lpflt[i];
      break;
    case PT_DOUBLE:
      e.dbl = v.MVdbl.lpdbl[i];
      break;
    case PT_APPTIME:
      e.at = v.MVat.lpat[i];
      break;
    case PT_CURRENCY:
      e.cur = v.MVcur.lpcur[i];
      break;
    case PT_I8:
      e.li = v.MVli.lpli[i];
      break;
    case PT_SYSTIME:
      e.ft = v.MVft.lpft[i];
      break;
    case PT_CLSID:
      e.lpguid = &v.MVguid.lpguid[i];
      break;
    case PT_STRING8:
      e.lpszA = v.MVszA.lppszA[i];
      break;
    case PT_UNICODE:
      e.lpszW = v.MVszW.lppszW[i];
      break;
    case PT_BINARY:
      e.bin = v.MVbin.lpbin[i];
      break;
    default:
      break;
  }
  return e;
}

// Gives the distance between elements in a decoded array, and 0 for a type that cannot be
// multi-valued here. PT_BOOLEAN is such a type, although it is supported as a single value.
std::size_t ElementSize(ULONG type) {
  switch (type) {
    case PT_I2:
      return sizeof(SHORT);
    case PT_LONG:
      return sizeof(LONG);
    case PT_R4:
      return sizeof(float);
    case PT_DOUBLE:
    case PT_APPTIME:
      return sizeof(double);
    case PT_CURRENCY:
      return sizeof(CURRENCY);
    case PT_I8:
      return sizeof(LARGE_INTEGER);
    case PT_SYSTIME:
      return sizeof(FILETIME);
    case PT_CLSID:
      return sizeof(GUID);
    case PT_STRING8:
      return sizeof(LPSTR);
    case PT_UNICODE:
      return sizeof(LPWSTR);
    case PT_BINARY:
      return sizeof(SBinary);
    default:
      return 0;
  }
}

HRESULT EncodeValue(const SPropValue& value, std::string& out) {
  ULONG type = PROP_TYPE(value.ulPropTag);
  PutU32(out, value.ulPropTag);
  if (!(type & MV_FLAG)) return EncodeOne(type, value.Value, out);
  // Elements are written without tags after a shared tag and count, so two PT_LONG elements take 4
  // + 4 + 8 = 16 bytes.
  ULONG single = type & ~MV_FLAG;
  if (ElementSize(single) == 0) return MAPI_E_INVALID_TYPE;
  ULONG n = value.Value.MVl.cValues;  // every multi-valued array starts with its count
  // A null array is accepted with count 0, which writes the count and nothing more.
  if (n && value.Value.MVl.lpl == nullptr) return MAPI_E_INVALID_PARAMETER;
  PutU32(out, n);
  for (ULONG i = 0; i < n; ++i) {
    HRESULT hr = EncodeOne(single, Element(single, value.Value, i), out);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Copies bytes into a buffer chained to parent.
HRESULT More(std::string_view bytes, std::size_t extra, LPVOID parent, void** out) {
  HRESULT hr = MAPIAllocateMore(static_cast<ULONG>(bytes.size() + extra), parent, out);
  if (FAILED(hr)) return hr;
  if (!bytes.empty()) std::memcpy(*out, bytes.data(), bytes.size());
  return S_OK;
}

HRESULT DecodeOne(Reader& r, ULONG type, LPVOID parent, PV& v) {
  // Must mirror EncodeOne case by case, because a difference in width would shift every value that
  // follows. Memory for strings, binaries and GUIDs is chained to parent, so freeing parent frees
  // it, also after a failure halfway.
  constexpr HRESULT bad = MAPI_E_CORRUPT_DATA;
  std::uint16_t u16;
  std::uint32_t u32;
  std::uint64_t u64;
  std::string_view bytes;
  switch (type) {
    case PT_I2:
      if (!r.U16(u16)) return bad;
      v.i = static_cast<SHORT>(u16);
      return S_OK;
    case PT_BOOLEAN:
      if (!r.U16(u16)) return bad;
      v.b = u16;
      return S_OK;
    case PT_LONG:
      if (!r.U32(u32)) return bad;
      v.l = static_cast<LONG>(u32);
      return S_OK;
    case PT_R4:
      if (!r.U32(u32)) return bad;
      std::memcpy(&v.flt, &u32, 4);
      return S_OK;
    case PT_DOUBLE:
    case PT_APPTIME:
      if (!r.U64(u64)) return bad;
      std::memcpy(&v.dbl, &u64, 8);
      return S_OK;
    case PT_CURRENCY:
    case PT_I8:
      if (!r.U64(u64)) return bad;
      v.li.QuadPart = static_cast<LONGLONG>(u64);
      return S_OK;
    case PT_SYSTIME:
      if (!r.U64(u64)) return bad;
      v.ft.dwLowDateTime = static_cast<DWORD>(u64);
      v.ft.dwHighDateTime = static_cast<DWORD>(u64 >> 32);
      return S_OK;
    case PT_CLSID: {
      void* p = nullptr;
      HRESULT hr = MAPIAllocateMore(sizeof(GUID), parent, &p);
      if (FAILED(hr)) return hr;
      auto* g = static_cast<GUID*>(p);
      if (!r.U32(u32)) return bad;
      g->Data1 = u32;
      if (!r.U16(u16)) return bad;
      g->Data2 = u16;
      if (!r.U16(u16)) return bad;
      g->Data3 = u16;
      if (!r.Bytes(8, bytes)) return bad;
      std::memcpy(g->Data4, bytes.data(), 8);
      v.lpguid = g;
      return S_OK;
    }
    case PT_STRING8:
    case PT_BINARY: {
      // The claimed length is checked against the bytes left before anything is allocated, so a
      // damaged length cannot ask for a huge buffer.
      if (!r.U32(u32) || !r.Bytes(u32, bytes)) return bad;
      void* p = nullptr;
      HRESULT hr = More(bytes, type == PT_STRING8 ? 1 : 0, parent, &p);
      if (FAILED(hr)) return hr;
      if (type == PT_STRING8) {
        v.lpszA = static_cast<LPSTR>(p);
      } else {
        v.bin.cb = u32;
        v.bin.lpb = static_cast<LPBYTE>(p);
      }
      return S_OK;
    }
    case PT_UNICODE: {
      // Dividing what is left avoids the overflow that doubling u32 could cause. With 10 bytes
      // left, a count of 5 passes and 6 is damage.
      if (!r.U32(u32) || u32 > r.left() / 2) return bad;
      void* p = nullptr;
      HRESULT hr = MAPIAllocateMore((u32 + 1) * sizeof(char16_t), parent, &p);
      if (FAILED(hr)) return hr;
      auto* w = static_cast<char16_t*>(p);
      for (std::uint32_t i = 0; i < u32; ++i) {
        if (!r.U16(u16)) return bad;
        w[i] = u16;
      }
      w[u32] = 0;
      v.lpszW = w;
      return S_OK;
    }
    default:
      return bad;
  }
}

HRESULT DecodeValue(Reader& r, LPVOID parent, SPropValue& value) {
  std::uint32_t tag = 0;
  if (!r.U32(tag)) return MAPI_E_CORRUPT_DATA;
  value.ulPropTag = tag;
  ULONG type = PROP_TYPE(tag);
  // The encoders leave such types out, so finding one means the blob is damaged.
  if (!Kept(type)) return MAPI_E_CORRUPT_DATA;
  if (!(type & MV_FLAG)) return DecodeOne(r, type, parent, value.Value);
  ULONG single = type & ~MV_FLAG;
  std::size_t size = ElementSize(single);
  std::uint32_t n = 0;
  // Every element takes at least two bytes, which bounds what a count may claim.
  if (size == 0 || !r.U32(n) || n > r.left() / 2) return MAPI_E_CORRUPT_DATA;
  void* array = nullptr;
  // At least one element is allocated, so an empty array still gets a real pointer.
  HRESULT hr = MAPIAllocateMore(static_cast<ULONG>(std::max<std::size_t>(n, 1) * size), parent, &array);
  if (FAILED(hr)) return hr;
  value.Value.MVl.cValues = n;
  value.Value.MVl.lpl = static_cast<LONG*>(array);  // every array member shares this layout
  for (std::uint32_t i = 0; i < n; ++i) {
    PV e{};
    hr = DecodeOne(r, single, parent, e);
    if (FAILED(hr)) return hr;
    // Elements lie size bytes apart: with 8-byte FILETIMEs the third one starts at offset 16.
    auto* base = static_cast<unsigned char*>(array) + i * size;
    switch (single) {
      case PT_CLSID:
        // The array holds GUIDs themselves, not pointers, so the decoded one is copied in. Its own
        // allocation stays chained to parent and is freed with it.
        std::memcpy(base, e.lpguid, sizeof(GUID));
        break;
      case PT_STRING8:
        std::memcpy(base, &e.lpszA, size);
        break;
      case PT_UNICODE:
        std::memcpy(base, &e.lpszW, size);
        break;
      case PT_BINARY:
        std::memcpy(base, &e.bin, size);
        break;
      default:
        // Union members share one starting address, so the first size bytes of the union are the
        // element.
        std::memcpy(base, &e, size);
        break;
    }
  }
  return S_OK;
}

// Every value of an object, with values too large for GetProps read as streams.
HRESULT ReadAllValues(IMAPIProp* object, std::vector<ULONG> skip, std::string& out) {
  LPSPropTagArray tags = nullptr;
  HRESULT hr = object->GetPropList(0, &tags);
  if (FAILED(hr)) return hr;
  TagArray ownTags(tags);
  ULONG count = 0;
  LPSPropValue values = nullptr;
  // Asking with the same tag array keeps values[i] matched to tags[i]. The loop needs this because
  // a value that failed carries PT_ERROR in its own tag, and only the requested tag still tells
  // the real type.
  hr = object->GetProps(tags, 0, &count, &values);
  if (FAILED(hr)) return hr;
  PropArray own(values);
  // The count goes in front of the values but is known only after filtering, so the values are
  // collected here first.
  std::string body;
  ULONG kept = 0;
  for (ULONG i = 0; i < count; ++i) {
    ULONG tag = tags->aulPropTag[i];
    bool skipped = false;
    // Compares identifiers without types, so a property is skipped whichever type it is held in.
    for (ULONG s : skip) skipped = skipped || PROP_ID(s) == PROP_ID(tag);
    if (skipped || !Kept(PROP_TYPE(tag))) continue;
    SPropValue& v = values[i];
    if (PROP_TYPE(v.ulPropTag) == PT_ERROR) {
      // Other errors mean there is no value to store, so the property is left out and the save
      // goes on.
      if (v.Value.err != MAPI_E_NOT_ENOUGH_MEMORY) continue;
      // Too large for GetProps: read it as a stream.
      ComPtr<IUnknown> unknown;
      hr = object->OpenProperty(tag, &IID_IStream, STGM_READ, 0, unknown.put());
      if (FAILED(hr)) return hr;
      auto* stream = static_cast<IStream*>(unknown.get());
      std::string bytes;
      char chunk[8192];
      for (;;) {
        ULONG read = 0;
        hr = stream->Read(chunk, sizeof chunk, &read);
        if (FAILED(hr)) return hr;
        // A successful read of zero bytes marks the end of the stream.
        if (read == 0) break;
        bytes.append(chunk, read);
      }
      PutU32(body, tag);
      if (PROP_TYPE(tag) == PT_UNICODE) {
        // Matches the layout of EncodeOne: a count of units, then the units. An odd last byte is
        // dropped, so 7 bytes give count 3 and 6 bytes of text.
        PutU32(body, static_cast<std::uint32_t>(bytes.size() / 2));
        body.append(bytes, 0, bytes.size() & ~std::size_t{1});
      } else {
        PutBytes(body, bytes.data(), bytes.size());
      }
    } else {
      hr = EncodeValue(v, body);
      if (FAILED(hr)) return hr;
    }
    ++kept;
  }
  PutU32(out, kept);
  out += body;
  return S_OK;
}

// Sets the values, writing those the object refuses as too large as streams.
HRESULT WriteValues(IMAPIProp* object, SPropValue* values, ULONG count) {
  if (count == 0) return S_OK;
  // SetProps can succeed as a whole and still refuse single values, which it reports here by
  // index.
  LPSPropProblemArray problems = nullptr;
  HRESULT hr = object->SetProps(count, values, &problems);
  if (FAILED(hr)) return hr;
  MapiBuffer<SPropProblemArray> own(problems);
  for (ULONG i = 0; problems && i < problems->cProblem; ++i) {
    const SPropProblem& p = problems->aProblem[i];
    // The object supplies computed properties itself, so its refusal to have them set loses
    // nothing.
    if (p.scode == MAPI_E_COMPUTED) continue;
    // Any other refusal fails the whole write, so a message is not loaded with a value silently
    // missing. The index check guards the access to values below.
    if (p.scode != MAPI_E_NOT_ENOUGH_MEMORY || p.ulIndex >= count) return p.scode;
    ComPtr<IUnknown> unknown;
    hr = object->OpenProperty(values[p.ulIndex].ulPropTag, &IID_IStream, STGM_WRITE, MAPI_CREATE | MAPI_MODIFY,
                              unknown.put());
    if (FAILED(hr)) return hr;
    auto* stream = static_cast<IStream*>(unknown.get());
    hr = WriteAll(stream, ValueBytes(values[p.ulIndex]));
    // Commit runs only after the whole value was written.
    if (SUCCEEDED(hr)) hr = stream->Commit(0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Declared ahead because this function and EncodeAttachments call each other for embedded
// messages.
HRESULT EncodeContents(IMessage* message, std::string& out);

HRESULT EncodeAttachments(IMessage* message, std::string& out) {
  ComPtr<IMAPITable> table;
  HRESULT hr = message->GetAttachmentTable(0, table.put());
  if (FAILED(hr)) return hr;
  TagArray columns;
  if (FAILED(hr = MakeTagArray({PR_ATTACH_NUM}, columns))) return hr;
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  RowSet own(rows);
  PutU32(out, rows->cRows);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue& num = rows->aRow[i].lpProps[0];
    // A table can return an error value in place of a column, and reading that as a number would
    // open the wrong attachment.
    if (num.ulPropTag != PR_ATTACH_NUM) return MAPI_E_CORRUPT_DATA;
    ComPtr<IAttach> attach;
    hr = message->OpenAttach(static_cast<ULONG>(num.Value.l), nullptr, 0, attach.put());
    if (FAILED(hr)) return hr;
    // PR_ATTACH_DATA_OBJ shares its identifier with PR_ATTACH_DATA_BIN: it is
    // not skipped by identifier (an object value is never kept anyway), so
    // that an attachment by value keeps its bytes.
    hr = ReadAllValues(attach.get(), {PR_ATTACH_NUM}, out);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> unknown;
    hr = attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, 0, unknown.put());
    // Either answer means that the attachment holds no embedded message, which is normal. A 0 byte
    // records it, so ReadContents knows that the next attachment follows at once.
    if (hr == MAPI_E_NOT_FOUND || hr == MAPI_E_NO_SUPPORT) {
      out.push_back('\0');
      continue;
    }
    if (FAILED(hr)) return hr;
    out.push_back('\1');
    auto* embedded = static_cast<IMessage*>(unknown.get());
    hr = ReadAllValues(embedded, {}, out);
    // The embedded message's values come first and its recipients and attachments after them, the
    // order in which ReadContents takes them back. The recursion follows embedded messages to any
    // depth.
    if (SUCCEEDED(hr)) hr = EncodeContents(embedded, out);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Writes the recipient count, each recipient as a counted list of values, and then the
// attachments. A message with neither gives two zero counts, 8 bytes in all.
HRESULT EncodeContents(IMessage* message, std::string& out) {
  ComPtr<IMAPITable> table;
  HRESULT hr = message->GetRecipientTable(0, table.put());
  if (FAILED(hr)) return hr;
  LPSRowSet rows = nullptr;
  hr = HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  RowSet own(rows);
  PutU32(out, rows->cRows);
  for (ULONG i = 0; i < rows->cRows; ++i) {
    std::string row;
    ULONG kept = 0;
    for (ULONG j = 0; j < rows->aRow[i].cValues; ++j) {
      const SPropValue& v = rows->aRow[i].lpProps[j];
      // PR_ROWID belongs to a row of this table, not to the recipient, so it is not stored.
      if (!Kept(PROP_TYPE(v.ulPropTag)) || v.ulPropTag == PR_ROWID) continue;
      if (FAILED(hr = EncodeValue(v, row))) return hr;
      ++kept;
    }
    PutU32(out, kept);
    out += row;
  }
  return EncodeAttachments(message, out);
}

// A values blob as read, kept until it is written into an object.
struct Values {
  PropArray array;
  ULONG count = 0;
};

struct Contents;
// The two pointers are set together or both stay null; WriteContents tests only embedded before it
// uses both.
struct Attachment {
  Values values;
  std::unique_ptr<Values> embeddedValues;
  std::unique_ptr<Contents> embedded;
};
// The decoded tree of one message. It is built in full before anything is written, so damage deep
// in a blob is found while the target message is still untouched.
struct Contents {
  std::vector<Values> recipients;
  std::vector<Attachment> attachments;
};

HRESULT ReadContents(std::string_view& in, Contents& out, int depth) {
  // Embedded messages nest; a blob claiming absurd depth is damaged.
  if (depth > 64) return MAPI_E_CORRUPT_DATA;
  Reader r(in);
  std::uint32_t n = 0;
  // A recipient takes at least the 4 bytes of its value count, so a larger n cannot be true. The
  // reader has already taken n itself out of in.
  if (!r.U32(n) || n > in.size() / 4) return MAPI_E_CORRUPT_DATA;
  for (std::uint32_t i = 0; i < n; ++i) {
    Values v;
    HRESULT hr = DecodeValues(in, v.array, v.count);
    if (FAILED(hr)) return hr;
    out.recipients.push_back(std::move(v));
  }
  // An attachment takes at least 5 bytes, a value count and the flag byte. With 12 bytes left, at
  // most 2 attachments are believable.
  if (!r.U32(n) || n > in.size() / 5) return MAPI_E_CORRUPT_DATA;
  for (std::uint32_t i = 0; i < n; ++i) {
    Attachment a;
    HRESULT hr = DecodeValues(in, a.values.array, a.values.count);
    if (FAILED(hr)) return hr;
    std::uint8_t has = 0;
    // The encoder writes only 0 or 1 here, so another value shows that reading has lost its place
    // or the blob is damaged.
    if (!r.U8(has) || has > 1) return MAPI_E_CORRUPT_DATA;
    if (has) {
      a.embeddedValues = std::make_unique<Values>();
      a.embedded = std::make_unique<Contents>();
      hr = DecodeValues(in, a.embeddedValues->array, a.embeddedValues->count);
      // The top message has depth 0 and each level adds one, so depth 64 is still read and 65 is
      // refused.
      if (SUCCEEDED(hr)) hr = ReadContents(in, *a.embedded, depth + 1);
      if (FAILED(hr)) return hr;
    }
    out.attachments.push_back(std::move(a));
  }
  return S_OK;
}

HRESULT WriteContents(Contents& contents, IMessage* message) {
  // With no recipients there is nothing to pass on, so the message's recipient list is not
  // touched.
  if (!contents.recipients.empty()) {
    AdrList list;
    LPVOID block = nullptr;
    HRESULT hr = MAPIAllocateBuffer(CbNewADRLIST(static_cast<ULONG>(contents.recipients.size())), &block);
    if (FAILED(hr)) return hr;
    list.reset(static_cast<LPADRLIST>(block));
    for (Values& v : contents.recipients) {
      ADRENTRY& e = list->aEntries[list->cEntries++];
      e.cValues = v.count;
      e.rgPropVals = v.array.release();  // the list frees it from now on
    }
    hr = message->ModifyRecipients(0, list.get());
    if (FAILED(hr)) return hr;
  }
  for (Attachment& a : contents.attachments) {
    ULONG number = 0;
    ComPtr<IAttach> attach;
    // Attachments are created in stored order and get their numbers from the message, which is why
    // EncodeAttachments leaves PR_ATTACH_NUM out.
    HRESULT hr = message->CreateAttach(nullptr, 0, &number, attach.put());
    if (SUCCEEDED(hr)) hr = WriteValues(attach.get(), a.values.array.get(), a.values.count);
    if (FAILED(hr)) return hr;
    if (a.embedded) {
      ComPtr<IUnknown> unknown;
      hr = attach->OpenProperty(PR_ATTACH_DATA_OBJ, &IID_IMessage, 0, MAPI_CREATE | MAPI_MODIFY, unknown.put());
      if (FAILED(hr)) return hr;
      auto* embedded = static_cast<IMessage*>(unknown.get());
      hr = WriteValues(embedded, a.embeddedValues->array.get(), a.embeddedValues->count);
      // Goes one level down for the attachments inside the embedded message; ReadContents has
      // already limited the depth.
      if (SUCCEEDED(hr)) hr = WriteContents(*a.embedded, embedded);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

}  // namespace

// Produces the same layout as ReadAllValues, from an array instead of an object, so DecodeValues
// reads both. Nothing is added to out unless all values could be encoded.
HRESULT EncodeValues(const SPropValue* values, ULONG count, std::string& out) {
  std::string body;
  ULONG kept = 0;
  for (ULONG i = 0; i < count; ++i) {
    if (!Kept(PROP_TYPE(values[i].ulPropTag))) continue;
    HRESULT hr = EncodeValue(values[i], body);
    if (FAILED(hr)) return hr;
    ++kept;
  }
  PutU32(out, kept);
  out += body;
  return S_OK;
}

HRESULT DecodeValues(std::string_view& in, PropArray& values, ULONG& count) {
  Reader r(in);
  std::uint32_t n = 0;
  // Every value takes at least six bytes.
  if (!r.U32(n) || n > in.size() / 6) return MAPI_E_CORRUPT_DATA;
  PropArray array;
  // The array is the parent of every allocation made while decoding, so releasing it frees the
  // strings and binaries too. Room for one value is kept even when n is 0.
  HRESULT hr = AllocateBuffer(static_cast<ULONG>(std::max<std::uint32_t>(n, 1) * sizeof(SPropValue)), array);
  if (FAILED(hr)) return hr;
  for (std::uint32_t i = 0; i < n; ++i) {
    hr = DecodeValue(r, array.get(), array.get()[i]);
    if (FAILED(hr)) return hr;
  }
  // The outputs are set only after all values are decoded. The view in has moved on even after a
  // failure, so a caller cannot simply try again with it.
  values = std::move(array);
  count = n;
  return S_OK;
}

// The skip list applies to the top message only; embedded messages and attachments are read
// without it. After a failure the strings may hold part of the data and must not be stored.
HRESULT EncodeMessage(IMessage* message, const std::vector<ULONG>& skip, std::string& values, std::string& contents) {
  values.clear();
  contents.clear();
  HRESULT hr = ReadAllValues(message, skip, values);
  if (SUCCEEDED(hr)) hr = EncodeContents(message, contents);
  return hr;
}

HRESULT DecodeMessage(std::string_view values, std::string_view contents, IMessage* message) {
  Values top;
  HRESULT hr = DecodeValues(values, top.array, top.count);
  if (FAILED(hr)) return hr;
  Contents all;
  if (FAILED(hr = ReadContents(contents, all, 0))) return hr;
  // Decoding shortens both views, so bytes left over mean that the blob and its counts disagree.
  // The check comes before the first write, so damage leaves the message unchanged.
  if (!values.empty() || !contents.empty()) return MAPI_E_CORRUPT_DATA;
  hr = WriteValues(message, top.array.get(), top.count);
  if (SUCCEEDED(hr)) hr = WriteContents(all, message);
  return hr;
}

}  // namespace zel::mapi::storeformat
