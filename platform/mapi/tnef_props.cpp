// The MAPI property list encoding inside attMsgProps, attAttachment and
// attRecipTable (layout in tnef_attributes.h).
#include "platform/mapi/errors.h"
#include "platform/mapi/tnef_model.h"
#include "platform/mapi/unknown.h"

namespace zel::mapi::tnef {

// Writes a list of MAPI properties as TNEF bytes and parses such bytes back, with both directions
// asking ValueWidth how a type is laid out. A nonzero width means values of exactly that many
// bytes with no length before them, 0 means a count and then a length before each value, and npos
// marks a type DecodePropList refuses. MV_FLAG is masked off, so PT_MV_LONG gives 4 just as
// PT_LONG does. Embedded messages recurse through EncodeStream and DecodeStream, and parsing stops
// at the first damaged element.
size_t ValueWidth(ULONG type) {
  switch (type & ~MV_FLAG) {
    case PT_I2:
    case PT_BOOLEAN:
      return 2;
    case PT_NULL:
    case PT_LONG:
    case PT_R4:
    case PT_ERROR:
      return 4;
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_I8:
    case PT_SYSTIME:
      return 8;
    case PT_CLSID:
      return 16;
    case PT_STRING8:
    case PT_UNICODE:
    case PT_BINARY:
    case PT_OBJECT:
      return 0;
    default:
      return std::string::npos;
  }
}

namespace {

bool IsNamedId(ULONG tag) { return PROP_ID(tag) >= 0x8000; }

void EncodeName(const PropName& name, ByteWriter& w) {
  w.Guid(name.guid);
  w.U32(name.kind);
  if (name.kind == MNID_ID) {
    w.U32(name.id);
    return;
  }
  // The length is in bytes and counts the NUL but not the padding: "Date" gives (4 + 1) * 2 = 10.
  w.U32(static_cast<uint32_t>((name.name.size() + 1) * 2));
  size_t text = w.size();
  for (char16_t c : name.name) w.U16(c);
  w.U16(0);
  w.PadFrom(text);
}

}  // namespace

void EncodePropList(const PropList& props, WORD key, bool pure, std::string& out) {
  ByteWriter w(out);
  w.U32(static_cast<uint32_t>(props.size()));
  for (const WireProp& p : props) {
    ULONG type = PROP_TYPE(p.tag);
    w.U32(p.tag);
    if (IsNamedId(p.tag) && p.name) EncodeName(*p.name, w);
    size_t width = ValueWidth(type);
    bool multi = (type & MV_FLAG) != 0;
    if (width != 0) {
      // Only multi-valued fixed types carry a count. A PT_LONG of 7 is the tag and 7, while a
      // PT_MV_LONG of 7 and 9 is the tag, 2, 7, 9.
      if (multi) w.U32(static_cast<uint32_t>(p.values.size()));
      for (const std::string& v : p.values) {
        size_t start = w.size();
        // The reader takes exactly width bytes, so a shorter value is filled with zeros and a
        // longer one cut; otherwise all that follows would shift.
        std::string fixed = v;
        fixed.resize(width, '\0');
        w.Bytes(fixed);
        w.PadFrom(start);
      }
      continue;
    }
    w.U32(static_cast<uint32_t>(p.values.size()));
    for (const std::string& v : p.values) {
      if (type == PT_OBJECT) {
        // The nested stream is built in memory first because its length has to precede it. An
        // embedded message wins over the bytes in values.
        std::string body = p.embedded ? EncodeStream(*p.embedded, key, pure) : v;
        // The length covers the interface identifier too: a body of 100 bytes is written as 116.
        w.U32(static_cast<uint32_t>(kGuidSize + body.size()));
        size_t start = w.size();
        w.Guid(p.iid);
        w.Bytes(body);
        w.PadFrom(start);
      } else {
        w.U32(static_cast<uint32_t>(v.size()));
        size_t start = w.size();
        w.Bytes(v);
        w.PadFrom(start);
      }
    }
  }
}

namespace {

HRESULT DecodeName(ByteReader& in, PropName& name) {
  uint32_t kind;
  if (!in.Guid(name.guid) || !in.U32(kind)) return MAPI_E_CORRUPT_DATA;
  name.kind = kind;
  if (kind == kNameKindId) {
    uint32_t id;
    if (!in.U32(id)) return MAPI_E_CORRUPT_DATA;
    name.id = id;
    return S_OK;
  }
  if (kind != kNameKindString) return MAPI_E_CORRUPT_DATA;
  uint32_t length;
  std::string_view bytes;
  // Text is UTF-16, so an odd length cannot be valid.
  if (!in.U32(length) || length % 2 != 0 || !in.Bytes(length, bytes) || !in.SkipPad(length)) return MAPI_E_CORRUPT_DATA;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c = static_cast<char16_t>(LoadLE(bytes.substr(i, 2), 2));
    if (c == 0) break;
    name.name.push_back(c);
  }
  return S_OK;
}

}  // namespace

HRESULT DecodePropList(ByteReader& in, int depth, PropList& props) {
  uint32_t count;
  if (!in.U32(count)) return MAPI_E_CORRUPT_DATA;
  // A count larger than the data is harmless to memory: nothing is reserved from it, and the loop
  // fails once the reader runs out.
  for (uint32_t i = 0; i < count; ++i) {
    WireProp p;
    uint32_t tag;
    if (!in.U32(tag)) return MAPI_E_CORRUPT_DATA;
    p.tag = tag;
    ULONG type = PROP_TYPE(tag);
    if (IsNamedId(tag)) {
      p.name.emplace();
      if (HRESULT hr = DecodeName(in, *p.name); FAILED(hr)) return hr;
    }
    size_t width = ValueWidth(type);
    bool multi = (type & MV_FLAG) != 0;
    // Checked before the values are read, since a value of unknown width could not be stepped over
    // to reach the next property.
    if (width == std::string::npos || (multi && (type & ~MV_FLAG) == PT_OBJECT) ||
        (multi && type == (MV_FLAG | PT_NULL)))
      return MAPI_E_CORRUPT_DATA;
    if (width != 0) {
      uint32_t n = 1;
      if (multi && !in.U32(n)) return MAPI_E_CORRUPT_DATA;
      for (uint32_t k = 0; k < n; ++k) {
        std::string_view v;
        if (!in.Bytes(width, v) || !in.SkipPad(width)) return MAPI_E_CORRUPT_DATA;
        p.values.emplace_back(v);
      }
    } else {
      uint32_t n;
      if (!in.U32(n)) return MAPI_E_CORRUPT_DATA;
      // A single-valued string, binary or object still has a count on the wire, and it must be 1.
      if (!multi && n != 1) return MAPI_E_CORRUPT_DATA;
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t length;
        std::string_view v;
        if (!in.U32(length) || !in.Bytes(length, v) || !in.SkipPad(length)) return MAPI_E_CORRUPT_DATA;
        if (type == PT_OBJECT) {
          ByteReader obj(v);
          if (!obj.Guid(p.iid)) return MAPI_E_CORRUPT_DATA;
          std::string_view body = v.substr(kGuidSize);
          if (p.iid == IID_IMessage) {
            // Each embedded message goes one level deeper, so this bounds the recursion a stream
            // can cause.
            if (depth >= kMaxNesting) return MAPI_E_CORRUPT_DATA;
            auto nested = std::make_shared<Content>();
            size_t used = 0;
            if (HRESULT hr = DecodeStream(body, depth + 1, *nested, &used); FAILED(hr)) return hr;
            p.embedded = std::move(nested);
            // The empty entry keeps the value count at 1; EncodePropList loops over values and
            // would otherwise write the object with a count of 0.
            p.values.emplace_back();
          } else {
            p.values.emplace_back(body);
          }
        } else {
          p.values.emplace_back(v);
        }
      }
    }
    props.push_back(std::move(p));
  }
  return S_OK;
}

// The value must already be in wire form, a string with its NUL included.
WireProp MakeProp(ULONG tag, std::string value) {
  WireProp p;
  p.tag = tag;
  p.values.push_back(std::move(value));
  return p;
}

// Matches the whole tag, type included. The pointer goes into props and is lost when the list
// grows.
const WireProp* FindProp(const PropList& props, ULONG tag) {
  for (const WireProp& p : props)
    if (p.tag == tag) return &p;
  return nullptr;
}

// Ignores the type, so a subject is found as PT_STRING8 or PT_UNICODE. Named properties are
// skipped, as their identifiers are not fixed ones.
const WireProp* FindPropId(const PropList& props, ULONG id) {
  for (const WireProp& p : props)
    if (!p.name && PROP_ID(p.tag) == id) return &p;
  return nullptr;
}

}  // namespace zel::mapi::tnef
