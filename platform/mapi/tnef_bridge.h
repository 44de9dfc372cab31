// Between message objects and TNEF content (tnef_model.h): reading what an
// encoding selected out of a message, and writing decoded content into a
// message. Internal to the TNEF stand-in; the ITnef object (tnef_stream.cpp)
// drives it.
#pragma once

#include <functional>
#include <vector>

#include "platform/mapi/prop.h"
#include "platform/mapi/tnef.h"
#include "platform/mapi/tnef_model.h"

namespace zel::mapi::tnef {

using Problems = std::vector<STnefProblem>;

// A list of tags as a selection: include only them, or all but them. A tag
// of type PT_UNSPECIFIED stands for every type of its identifier.
struct TagRule {
  bool include = false;
  std::vector<ULONG> tags;
  bool Selects(ULONG tag) const;
};

// Any of the rules selects the tag (no rule: nothing is selected).
bool AnySelects(const std::vector<TagRule>& rules, ULONG tag);

// One SPropValue into its wire form; false for values TNEF cannot carry
// (PT_ERROR, PT_OBJECT, unknown types).
bool ValueToWire(const SPropValue& value, WireProp& out);
// The wire form into an SPropValue whose data is allocated on `parent`.
// Named properties get the tag `tag` (the target's identifier).
HRESULT WireToValue(const WireProp& prop, ULONG tag, LPVOID parent, SPropValue& out);

// What to read out of a message for encoding.
struct EncodeSelection {
  std::vector<TagRule> message;                             // the message's own properties
  bool recipients = false;                                  // the recipient table
  bool attachments = false;                                 // every attachment, whole
  std::vector<TagRule> attachment;                          // properties of every attachment
  PropList extraMessage;                                    // values handed in through SetProps
  std::vector<std::pair<ULONG, PropList>> extraAttachment;  // by number
  bool recipientsFromTable = false;                         // EncodeRecips with a table
  std::vector<PropList> recipientRows;
};

HRESULT ReadContent(IMessage* message, const EncodeSelection& selection, Content& content, Problems& problems);
// The recipient rows of a table (all its columns).
HRESULT ReadRecipientRows(IMAPITable* table, IMAPIProp* namesFrom, std::vector<PropList>& rows, Problems& problems);

// What of a decoded stream goes into the message.
struct DecodeSelection {
  TagRule message;
  bool recipients = true;
  bool attachments = true;
};

HRESULT WriteContent(const Content& content, IMessage* message, const DecodeSelection& selection, Problems& problems);

// Problems into a MAPI buffer (nullptr when there are none).
HRESULT MakeProblemArray(const Problems& problems, LPSTnefProblemArray* out);

}  // namespace zel::mapi::tnef
