// The TNEF reader: the bytes of a stream into its content (tnef_model.h).
//
// Every attribute is checked (header, length, checksum) and every property
// list parsed in full before the caller touches a message, so a damaged
// stream fails with MAPI_E_CORRUPT_DATA and changes nothing. Legacy
// attributes become properties only where the MAPI lists bring none with
// the same identifier: the MAPI properties are the fuller form.
#include "platform/mapi/errors.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/tnef_model.h"
#include "platform/win32/time.h"

namespace zel::mapi::tnef {
namespace {

std::string CString(std::string_view data) { return std::string(data.substr(0, data.find('\0'))); }

std::string WithNul(std::string s) {
  s.push_back('\0');
  return s;
}

void AddDate(PropList& legacy, ULONG tag, std::string_view data) {
  FILETIME ft{};
  // A date a peer filled with nonsense is left out rather than failing the
  // whole stream: the MAPI lists usually carry the time again.
  if (DateToFileTime(data, ft)) legacy.push_back(MakeProp(tag, StoreLE(zel::win32::ToTicks(ft), 8)));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// attMessageID: the search key written as hexadecimal digits.
void AddMessageId(PropList& legacy, std::string_view data) {
  std::string hex = CString(data);
  if (hex.empty() || hex.size() % 2 != 0) return;
  std::string key;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return;
    key.push_back(static_cast<char>(hi * 16 + lo));
  }
  legacy.push_back(MakeProp(PR_SEARCH_KEY, key));
}

void AddPriority(PropList& legacy, std::string_view data) {
  if (data.size() < 2) return;
  LONG importance;
  switch (LoadLE(data, 2)) {
    case kPriorityHigh:
      importance = IMPORTANCE_HIGH;
      break;
    case kPriorityLow:
      importance = IMPORTANCE_LOW;
      break;
    default:
      importance = IMPORTANCE_NORMAL;
      break;
  }
  legacy.push_back(MakeProp(PR_IMPORTANCE, StoreLE(static_cast<ULONG>(importance), 4)));
}

// attFrom: a one-off triple. 0 2 triple kind (4: one-off), 2 2 size of the
// data after this header, 4 2 length of the display name with its NUL,
// 6 2 length of the address ("TYPE:address") with its NUL, then the name and
// the address. A triple we cannot follow is passed over.
void AddFrom(PropList& legacy, std::string_view data) {
  ByteReader r(data);
  uint16_t kind, size, nameLength, addressLength;
  std::string_view name, address;
  if (!r.U16(kind) || !r.U16(size) || !r.U16(nameLength) || !r.U16(addressLength) || kind != 4) return;
  if (!r.Bytes(nameLength, name) || !r.Bytes(addressLength, address)) return;
  std::string display = CString(name), full = CString(address);
  if (!display.empty()) legacy.push_back(MakeProp(PR_SENDER_NAME, WithNul(display)));
  size_t colon = full.find(':');
  if (colon != std::string::npos) {
    legacy.push_back(MakeProp(PR_SENDER_ADDRTYPE, WithNul(full.substr(0, colon))));
    legacy.push_back(MakeProp(PR_SENDER_EMAIL_ADDRESS, WithNul(full.substr(colon + 1))));
  }
}

HRESULT ReadRecipients(std::string_view data, int depth, Content& content) {
  ByteReader r(data);
  uint32_t rows;
  if (!r.U32(rows)) return MAPI_E_CORRUPT_DATA;
  content.hasRecipients = true;
  for (uint32_t i = 0; i < rows; ++i) {
    PropList row;
    if (HRESULT hr = DecodePropList(r, depth, row); FAILED(hr)) return hr;
    content.recipients.push_back(std::move(row));
  }
  return S_OK;
}

HRESULT MessageAttribute(uint32_t id, std::string_view data, int depth, Content& content, PropList& legacy) {
  switch (id) {
    case attMsgProps: {
      ByteReader r(data);
      return DecodePropList(r, depth, content.props);
    }
    case attRecipTable:
      return ReadRecipients(data, depth, content);
    case attSubject:
      legacy.push_back(MakeProp(PR_SUBJECT, WithNul(CString(data))));
      break;
    case attBody:
      legacy.push_back(MakeProp(PR_BODY, WithNul(CString(data))));
      break;
    case attMessageClass:
      legacy.push_back(MakeProp(PR_MESSAGE_CLASS, WithNul(MapiClassName(CString(data)))));
      break;
    case attOriginalMessageClass:
      legacy.push_back(MakeProp(PR_ORIG_MESSAGE_CLASS, WithNul(MapiClassName(CString(data)))));
      break;
    case attDateSent:
      AddDate(legacy, PR_CLIENT_SUBMIT_TIME, data);
      break;
    case attDateRecd:
      AddDate(legacy, PR_MESSAGE_DELIVERY_TIME, data);
      break;
    case attDateModified:
      AddDate(legacy, PR_LAST_MODIFICATION_TIME, data);
      break;
    case attMessageID:
      AddMessageId(legacy, data);
      break;
    case attPriority:
      AddPriority(legacy, data);
      break;
    case attFrom:
      AddFrom(legacy, data);
      break;
    default:
      // attTnefVersion, attOemCodepage, attMessageStatus and the rest carry
      // nothing the message keeps.
      break;
  }
  return S_OK;
}

HRESULT AttachmentAttribute(uint32_t id, std::string_view data, int depth, Attachment& attachment, PropList& legacy) {
  switch (id) {
    case attAttachRenddata: {
      ByteReader r(data);
      uint16_t type;
      uint32_t position;
      if (data.size() < kRendDataSize || !r.U16(type) || !r.U32(position)) return MAPI_E_CORRUPT_DATA;
      ULONG method = type == kAttachTypeOle ? ATTACH_OLE : ATTACH_BY_VALUE;
      legacy.push_back(MakeProp(PR_ATTACH_METHOD, StoreLE(method, 4)));
      legacy.push_back(MakeProp(PR_RENDERING_POSITION, StoreLE(position, 4)));
      break;
    }
    case attAttachment: {
      ByteReader r(data);
      return DecodePropList(r, depth, attachment.props);
    }
    case attAttachTitle:
      legacy.push_back(MakeProp(PR_ATTACH_FILENAME, WithNul(CString(data))));
      break;
    case attAttachData:
      legacy.push_back(MakeProp(PR_ATTACH_DATA_BIN, std::string(data)));
      break;
    case attAttachMetaFile:
      legacy.push_back(MakeProp(PR_ATTACH_RENDERING, std::string(data)));
      break;
    case attAttachCreateDate:
      AddDate(legacy, PR_CREATION_TIME, data);
      break;
    case attAttachModifyDate:
      AddDate(legacy, PR_LAST_MODIFICATION_TIME, data);
      break;
    case attAttachTransportFilename:
      legacy.push_back(MakeProp(PR_ATTACH_TRANSPORT_NAME, WithNul(CString(data))));
      break;
    default:
      break;
  }
  return S_OK;
}

// Legacy values join the list only where it has nothing of that identifier.
void Merge(PropList& props, PropList& legacy) {
  size_t mapiCount = props.size();
  for (WireProp& p : legacy) {
    bool present = false;
    for (size_t i = 0; i < mapiCount && !present; ++i)
      present = !props[i].name && PROP_ID(props[i].tag) == PROP_ID(p.tag);
    if (!present) props.push_back(std::move(p));
  }
}

}  // namespace

HRESULT DecodeStream(std::string_view data, int depth, Content& content, size_t* consumed) {
  ByteReader in(data);
  uint32_t signature;
  uint16_t key;
  if (!in.U32(signature) || signature != kSignature || !in.U16(key)) return MAPI_E_CORRUPT_DATA;

  PropList messageLegacy;
  std::vector<PropList> attachmentLegacy;
  size_t end = in.position();
  while (!in.done()) {
    uint8_t level;
    in.U8(level);
    if (level != kLevelMessage && level != kLevelAttachment) break;  // trailing bytes
    uint32_t id, length;
    uint16_t checksum;
    std::string_view body;
    if (!in.U32(id) || !in.U32(length) || !in.Bytes(length, body) || !in.U16(checksum)) return MAPI_E_CORRUPT_DATA;
    if (Checksum(body) != checksum) return MAPI_E_CORRUPT_DATA;
    HRESULT hr;
    if (level == kLevelMessage) {
      hr = MessageAttribute(id, body, depth, content, messageLegacy);
    } else {
      // attAttachRenddata opens an attachment; an attachment attribute that
      // comes before any opens one too.
      if (id == attAttachRenddata || content.attachments.empty()) {
        content.attachments.emplace_back();
        attachmentLegacy.emplace_back();
      }
      hr = AttachmentAttribute(id, body, depth, content.attachments.back(), attachmentLegacy.back());
    }
    if (FAILED(hr)) return hr;
    end = in.position();
  }

  Merge(content.props, messageLegacy);
  for (size_t i = 0; i < content.attachments.size(); ++i) Merge(content.attachments[i].props, attachmentLegacy[i]);
  if (consumed) *consumed = end;
  return S_OK;
}

}  // namespace zel::mapi::tnef
