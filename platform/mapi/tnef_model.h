// What a TNEF stream carries, held apart from any message object: property
// lists with raw value bytes, recipient rows, attachments and embedded
// messages. The writer turns a message into this and this into bytes; the
// reader turns bytes into this and this into a message. Internal to the
// TNEF stand-in.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/tnef_attributes.h"
#include "platform/mapi/types.h"

namespace zel::mapi::tnef {

// The interface id PT_OBJECT values of OLE 2 objects carry.
inline constexpr GUID kIidStorage = {0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct Content;

// The name of a named property (identifier 0x8000 and up).
struct PropName {
  GUID guid{};
  ULONG kind = MNID_ID;
  ULONG id = 0;
  std::u16string name;  // without its NUL
};

// One property as the stream holds it.
struct WireProp {
  ULONG tag = 0;  // for named properties the identifier is the writer's own
  std::optional<PropName> name;
  // The values, unpadded: fixed-size types exactly their width (PT_I2 and
  // PT_BOOLEAN 2 bytes), strings with their NUL, PT_OBJECT without the IID.
  // A single-valued property has exactly one value.
  std::vector<std::string> values;
  GUID iid{};                         // PT_OBJECT only
  std::shared_ptr<Content> embedded;  // PT_OBJECT with IID_IMessage
};
using PropList = std::vector<WireProp>;

struct Attachment {
  PropList props;
};

struct Content {
  PropList props;
  bool hasRecipients = false;
  std::vector<PropList> recipients;
  std::vector<Attachment> attachments;
};

// Wire width of one value of a fixed-size type before padding (0: a
// variable-length type; std::string::npos: a type TNEF cannot carry).
size_t ValueWidth(ULONG type);

// Property lists (attMsgProps, attAttachment, recipient rows); embedded
// messages are written with the same `pure`.
void EncodePropList(const PropList& props, WORD key, bool pure, std::string& out);
HRESULT DecodePropList(ByteReader& in, int depth, PropList& props);

// Whole streams. DecodeStream stops at bytes that cannot begin an attribute
// (trailing bytes) and reports how many bytes the stream took.
std::string EncodeStream(const Content& content, WORD key, bool pure);
HRESULT DecodeStream(std::string_view data, int depth, Content& content, size_t* consumed);

// Legacy date values.
bool DateToFileTime(std::string_view date, FILETIME& ft);
std::string FileTimeToDate(const FILETIME& ft);

// The MS Mail names of message classes and back.
std::string LegacyClassName(std::string_view mapiClass);
std::string MapiClassName(std::string_view legacyClass);

// Helpers for building values.
WireProp MakeProp(ULONG tag, std::string value);
const WireProp* FindProp(const PropList& props, ULONG tag);
const WireProp* FindPropId(const PropList& props, ULONG id);

}  // namespace zel::mapi::tnef
