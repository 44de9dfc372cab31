// The TNEF writer: content (tnef_model.h) into the bytes of a stream.
//
// Order: attTnefVersion, attOemCodepage, the legacy message attributes,
// attRecipTable, attMsgProps, then per attachment attAttachRenddata, its
// legacy attributes and attAttachment. PR_BODY and PR_ATTACH_DATA_BIN,
// written as attBody and attAttachData, are not repeated in the MAPI lists;
// with `pure` no legacy attribute is written and they stay in the lists.
#include "platform/mapi/tags.h"
#include "platform/mapi/tnef_model.h"
#include "platform/win32/time.h"

namespace zel::mapi::tnef {
namespace {

// Length and checksum cover the data alone, not the level or id, so the payload must be complete
// before the call. A 4-byte payload adds 1 + 4 + 4 + 4 + 2 = 15 bytes to the stream.
void Attribute(std::string& out, uint8_t level, uint32_t id, std::string_view data) {
  ByteWriter w(out);
  w.U8(level);
  w.U32(id);
  w.U32(static_cast<uint32_t>(data.size()));
  w.Bytes(data);
  w.U16(Checksum(data));
}

std::string Dword(uint32_t v) { return StoreLE(v, 4); }

// The bytes of a single-valued property (strings with their NUL).
const std::string* Single(const PropList& props, ULONG tag) {
  const WireProp* p = FindProp(props, tag);
  return p && p->values.size() == 1 ? &p->values[0] : nullptr;
}

// Cuts at the first NUL. Without one, find gives npos and substr keeps the whole value. Callers
// can thus append exactly one terminator whether or not the stored bytes had one.
std::string CText(const std::string& value) { return value.substr(0, value.find('\0')); }

// Reads values[0] unchecked, so the caller must know there is a value; WriteDate tests for exactly
// one.
std::string Date(const WireProp& p) {
  ULONGLONG ticks = LoadLE(p.values[0], 8);
  return FileTimeToDate(zel::win32::FromTicks(ticks));
}

void WriteDate(std::string& out, uint8_t level, uint32_t id, const PropList& props, ULONG tag) {
  const WireProp* p = FindProp(props, tag);
  if (p && p->values.size() == 1) Attribute(out, level, id, Date(*p));
}

// Two digits per byte, high half first: 0x3F becomes "3F". The loop variable is unsigned so that
// bytes from 0x80 up cannot give a negative index.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(kDigits[c >> 4]);
    s.push_back(kDigits[c & 15]);
  }
  return s;
}

// Each attribute stands alone: a property that is missing or does not hold exactly one value is
// skipped. Apart from PR_BODY, what is written here also stays in the attMsgProps list.
void LegacyMessage(std::string& out, const PropList& props) {
  if (const std::string* v = Single(props, PR_MESSAGE_CLASS))
    Attribute(out, kLevelMessage, attMessageClass, LegacyClassName(CText(*v)) + '\0');
  if (const std::string* v = Single(props, PR_SUBJECT)) Attribute(out, kLevelMessage, attSubject, CText(*v) + '\0');
  WriteDate(out, kLevelMessage, attDateSent, props, PR_CLIENT_SUBMIT_TIME);
  WriteDate(out, kLevelMessage, attDateRecd, props, PR_MESSAGE_DELIVERY_TIME);
  if (const std::string* v = Single(props, PR_SEARCH_KEY)) Attribute(out, kLevelMessage, attMessageID, Hex(*v) + '\0');
  if (const WireProp* p = FindProp(props, PR_IMPORTANCE); p && p->values.size() == 1) {
    auto importance = static_cast<LONG>(LoadLE(p->values[0], 4));
    // Anything but IMPORTANCE_HIGH (2) and IMPORTANCE_LOW (0) becomes normal, unknown numbers
    // included. With no importance property, no priority is written at all.
    uint16_t priority = importance == IMPORTANCE_HIGH  ? kPriorityHigh
                        : importance == IMPORTANCE_LOW ? kPriorityLow
                                                       : kPriorityNormal;
    Attribute(out, kLevelMessage, attPriority, StoreLE(priority, 2));
  }
  // Unlike the subject, the body gets no closing NUL; its end follows from the attribute's length.
  if (const std::string* v = Single(props, PR_BODY)) Attribute(out, kLevelMessage, attBody, CText(*v));
}

// Compares the whole tag, type included, and keeps the order of the rest.
PropList Without(const PropList& props, ULONG tag) {
  PropList out;
  for (const WireProp& p : props)
    if (p.tag != tag) out.push_back(p);
  return out;
}

// attAttachRenddata has to come first, since it marks the start of a new attachment for a reader;
// the attributes after it belong to that attachment.
void WriteAttachment(std::string& out, const Attachment& a, WORD key, bool pure) {
  const WireProp* method = FindProp(a.props, PR_ATTACH_METHOD);
  bool ole = method && method->values.size() == 1 && LoadLE(method->values[0], 4) == ATTACH_OLE;
  uint32_t position = kNoPosition;
  if (const WireProp* p = FindProp(a.props, PR_RENDERING_POSITION); p && p->values.size() == 1)
    position = static_cast<uint32_t>(LoadLE(p->values[0], 4));
  std::string rend;
  ByteWriter w(rend);
  // The rendering record is 2 + 4 + 2 + 2 + 4 = 14 bytes, and the field order is part of the
  // format.
  w.U16(ole ? kAttachTypeOle : kAttachTypeFile);
  w.U32(position);
  w.U16(kRenderWidth);
  w.U16(kRenderHeight);
  w.U32(0);
  Attribute(out, kLevelAttachment, attAttachRenddata, rend);

  const PropList* props = &a.props;
  // Declared at function level because props may point to it until the list is encoded.
  PropList reduced;
  if (!pure) {
    const std::string* title = Single(a.props, PR_ATTACH_FILENAME);
    if (!title) title = Single(a.props, PR_DISPLAY_NAME);
    if (title) Attribute(out, kLevelAttachment, attAttachTitle, CText(*title) + '\0');
    WriteDate(out, kLevelAttachment, attAttachCreateDate, a.props, PR_CREATION_TIME);
    WriteDate(out, kLevelAttachment, attAttachModifyDate, a.props, PR_LAST_MODIFICATION_TIME);
    // Data leaves the list only when attAttachData was really written; otherwise it stays and is
    // encoded with the other properties.
    if (const std::string* data = Single(a.props, PR_ATTACH_DATA_BIN)) {
      Attribute(out, kLevelAttachment, attAttachData, *data);
      reduced = Without(a.props, PR_ATTACH_DATA_BIN);
      props = &reduced;
    }
  }
  std::string list;
  EncodePropList(*props, key, pure, list);
  Attribute(out, kLevelAttachment, attAttachment, list);
}

}  // namespace

// The same key goes into the header and to every property list, and pure is likewise passed on
// unchanged to each of them.
std::string EncodeStream(const Content& content, WORD key, bool pure) {
  std::string out;
  ByteWriter w(out);
  w.U32(kSignature);
  w.U16(key);
  Attribute(out, kLevelMessage, attTnefVersion, Dword(kTnefVersion));
  std::string codepage = Dword(kDefaultCodepage) + Dword(0);
  Attribute(out, kLevelMessage, attOemCodepage, codepage);

  const PropList* props = &content.props;
  PropList reduced;
  if (!pure) {
    LegacyMessage(out, content.props);
    // Must stay the same test as the one before attBody in LegacyMessage, or the body would be
    // lost or written twice.
    if (Single(content.props, PR_BODY)) {
      reduced = Without(content.props, PR_BODY);
      props = &reduced;
    }
  }
  // The flag tells an empty table from none: with it set and no recipients, the attribute is still
  // written and holds just the count 0.
  if (content.hasRecipients) {
    std::string table;
    ByteWriter t(table);
    t.U32(static_cast<uint32_t>(content.recipients.size()));
    for (const PropList& row : content.recipients) EncodePropList(row, key, pure, table);
    Attribute(out, kLevelMessage, attRecipTable, table);
  }
  std::string list;
  EncodePropList(*props, key, pure, list);
  Attribute(out, kLevelMessage, attMsgProps, list);
  for (const Attachment& a : content.attachments) WriteAttachment(out, a, key, pure);
  return out;
}

}  // namespace zel::mapi::tnef
