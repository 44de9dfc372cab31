// TNEF streams: OpenTnefStreamEx and the ITnef interface.
//
// Encodes a message (properties, recipient table, attachments with their
// data and embedded messages) into a TNEF stream and decodes one back into
// a message, in the published TNEF format (the byte layout is in
// tnef_attributes.h), so that what we write any TNEF reader reads and what
// peers write we read.
//
// Exports:
//   OpenTnefStreamEx   opens a TNEF object on a stream, for encoding
//                      (TNEF_ENCODE) or decoding (TNEF_DECODE).
//   ITnef::AddProps    selects what of the message is encoded (flags below).
//   ITnef::SetProps    adds given values to the message or to attachment
//                      number elemID (when TNEF_PROP_ATTACHMENTS_ONLY).
//   ITnef::EncodeRecips  encodes the rows of the given recipient table (or
//                      of the message's own when null).
//   ITnef::Finish      encoding: writes the stream; decoding: nothing.
//   ITnef::ExtractProps  decodes the stream into the message given at open.
//   ITnef::OpenTaggedBody  a stream on the message's PR_BODY (see below).
//   GetTag / FinishComponent: MAPI_E_NO_SUPPORT.
//
// Property selection (AddProps):
//   TNEF_PROP_INCLUDE   only the listed tags.
//   TNEF_PROP_EXCLUDE   every property except the listed tags (a null list
//                       leaves nothing out).
//   TNEF_PROP_CONTAINED the selection reaches into the objects the message
//                       contains: a selected PR_MESSAGE_RECIPIENTS encodes
//                       the recipient table, a selected PR_MESSAGE_ATTACHMENTS
//                       every attachment with all its properties, its data
//                       and its embedded message (encoded whole). Under
//                       TNEF_PROP_EXCLUDE both count as properties of the
//                       message, whether or not its property list names them.
//                       Without this flag the two tags are passed over.
//   TNEF_PROP_MESSAGE_ONLY  the selection applies to the message's own
//                       properties only; no contained object is encoded.
//   TNEF_PROP_ATTACHMENTS_ONLY  the selection applies to the properties of
//                       every attachment instead of the message's (the
//                       attachments are encoded; the message's properties
//                       are not selected by this call).
// Calls add up: a property is encoded when any call selected it. Exactly one
// of TNEF_PROP_INCLUDE and TNEF_PROP_EXCLUDE must be given.
//
// What the writer puts in the stream: attTnefVersion, attOemCodepage, then
// (unless TNEF_PURE) the legacy message attributes for down-level readers
// (attMessageClass, attSubject, attDateSent, attDateRecd, attMessageID,
// attPriority, attBody), attRecipTable, attMsgProps, and for every
// attachment attAttachRenddata, (unless TNEF_PURE) attAttachTitle,
// attAttachCreateDate, attAttachModifyDate, attAttachData, and attAttachment.
// The large legacy values (attBody for PR_BODY, attAttachData for
// PR_ATTACH_DATA_BIN) replace their property in the MAPI lists; the small
// ones are written beside it. Strings keep their type: PT_STRING8 values are
// 8-bit, PT_UNICODE values UTF-16LE.
//
// The reader takes the MAPI property lists as they are and a legacy
// attribute only where no MAPI property with its identifier came. Named
// properties are mapped through GetIDsFromNames (MAPI_CREATE) of the target.
// Bytes after a complete stream (an attribute level other than 1 and 2, or
// fewer bytes than an attribute header) end the stream; they are ignored.
// A damaged stream (bad signature, truncated attribute, bad checksum, a
// length beyond the data, malformed property lists) fails with
// MAPI_E_CORRUPT_DATA before anything is written into the message.
//
// OpenTaggedBody: a stream on PR_BODY of the given message (null: the one
// given at open), read-only, or read and write with MAPI_MODIFY; with
// MAPI_CREATE a missing body is created, an existing one is never
// discarded. Attachment tags are not inserted into the text.
#pragma once

#include "platform/mapi/addrbook.h"
#include "platform/mapi/prop.h"

// OpenTnefStreamEx flags.
constexpr ULONG TNEF_DECODE = 0x00000000;
constexpr ULONG TNEF_ENCODE = 0x00000002;
// Encoding: only attTnefVersion, attOemCodepage, the MAPI lists and the
// attachment renderings; no legacy attribute.
constexpr ULONG TNEF_PURE = 0x00010000;

// AddProps flags.
constexpr ULONG TNEF_PROP_INCLUDE = 0x00000001;
constexpr ULONG TNEF_PROP_EXCLUDE = 0x00000002;
constexpr ULONG TNEF_PROP_CONTAINED = 0x00000010;
constexpr ULONG TNEF_PROP_MESSAGE_ONLY = 0x00001000;
constexpr ULONG TNEF_PROP_ATTACHMENTS_ONLY = 0x00002000;

// ExtractProps flags: which properties of the stream go into the message.
// TNEF_PROP_INCLUDE: only the listed tags; TNEF_PROP_EXCLUDE: all but them.
// Recipients and attachments follow PR_MESSAGE_RECIPIENTS and
// PR_MESSAGE_ATTACHMENTS as in AddProps.

// Components named in problems.
constexpr ULONG TNEF_COMPONENT_MESSAGE = 0x00001000;
constexpr ULONG TNEF_COMPONENT_ATTACHMENT = 0x00002000;

struct STnefProblem {
  ULONG ulComponent;  // TNEF_COMPONENT_MESSAGE or the attachment's number
  ULONG ulAttribute;  // TNEF attribute id, 0 when none
  ULONG ulPropTag;
  SCODE scode;
};
struct STnefProblemArray {
  ULONG cProblem;
  STnefProblem aProblem[1];
};
using LPSTnefProblemArray = STnefProblemArray*;

constexpr ULONG CbNewSTnefProblemArray(ULONG count) {
  return static_cast<ULONG>(offsetof(STnefProblemArray, aProblem) + count * sizeof(STnefProblem));
}

class ITnef : public IUnknown {
 public:
  virtual HRESULT AddProps(ULONG flags, ULONG elemID, LPVOID data, LPSPropTagArray list) = 0;
  virtual HRESULT ExtractProps(ULONG flags, LPSPropTagArray list, LPSTnefProblemArray* problems) = 0;
  virtual HRESULT Finish(ULONG flags, WORD* key, LPSTnefProblemArray* problems) = 0;
  virtual HRESULT OpenTaggedBody(LPMESSAGE message, ULONG flags, LPSTREAM* stream) = 0;
  virtual HRESULT SetProps(ULONG flags, ULONG elemID, ULONG count, LPSPropValue props) = 0;
  virtual HRESULT EncodeRecips(ULONG flags, LPMAPITABLE recipientTable) = 0;
  virtual HRESULT FinishComponent(ULONG flags, ULONG componentID, LPSPropTagArray customProps,
                                  LPSPropValue customPropValues, LPSPropValue attachProps,
                                  LPSTnefProblemArray* problems) = 0;
};
using LPITNEF = ITnef*;

// support: unused (may be null). streamName: the name the stream travels
// under ("MAPIMAIL.DAT", "WINMAIL.DAT"), kept for the record. Decoding reads
// from the stream's current position; encoding writes at it.
HRESULT OpenTnefStreamEx(LPVOID support, LPSTREAM stream, LPSTR streamName, ULONG flags, LPMESSAGE message, WORD key,
                         LPADRBOOK addressBook, LPITNEF* tnef);
