// Messages and attachments held in memory.
//
// The objects the conversion libraries and their tests work on when no
// store is involved: a message with properties, a recipient table, an
// attachment table and attachments, which may hold embedded messages
// (PR_ATTACH_DATA_OBJ opened as IID_IMessage). Changes are visible at once;
// SaveChanges succeeds and keeps them. Large values behave as in a store:
// a value longer than the large-property threshold is answered by GetProps
// with PT_ERROR and MAPI_E_NOT_ENOUGH_MEMORY (and refused by SetProps with
// that problem), and must be read or written as a stream with OpenProperty.
//
// The rules the objects keep:
// - GetProps: a null tag list asks for every value; a missing value (or one
//   stored with another type) is PROP_TAG(PT_ERROR, id) with
//   MAPI_E_NOT_FOUND, and the call answers MAPI_W_ERRORS_RETURNED;
//   PT_UNSPECIFIED asks for the stored type. PT_STRING8 and PT_UNICODE are
//   not converted into each other yet: asking for the other string type is
//   answered as not found.
// - SetProps copies the values; PT_ERROR, PT_OBJECT, PT_NULL and
//   PT_UNSPECIFIED values are refused (MAPI_E_INVALID_TYPE problems), as
//   are computed values (PR_ATTACH_NUM: MAPI_E_COMPUTED). DeleteProps
//   reports a value that is not there as a MAPI_E_NOT_FOUND problem.
// - OpenProperty(tag, &IID_IStream, STGM_*, flags) gives a stream over a
//   PT_BINARY, PT_STRING8 (characters without the terminator) or PT_UNICODE
//   value; MAPI_CREATE starts it empty, a missing value without MAPI_CREATE
//   is MAPI_E_NOT_FOUND, and writes become the value on Commit and on the
//   stream's last Release. PR_ATTACH_DATA_OBJ with &IID_IMessage opens (or
//   with MAPI_CREATE creates) an attachment's embedded message;
//   PR_MESSAGE_RECIPIENTS and PR_MESSAGE_ATTACHMENTS with &IID_IMAPITable
//   open the message's tables.
// - ModifyRecipients: flags 0 replaces all recipients, MODRECIP_ADD appends
//   rows and gives each a new PR_ROWID (last in the row), MODRECIP_MODIFY
//   replaces and MODRECIP_REMOVE removes the rows named by PR_ROWID (a row
//   id that is not there fails the call and changes nothing). PT_ERROR,
//   PT_NULL and PT_OBJECT values of an entry are not kept.
// - Tables (table.h) are snapshots taken when they are opened: the
//   recipient table in insertion order, the attachment table one row per
//   attachment with PR_ATTACH_NUM first and then its values.
// - CopyTo and CopyProps copy values and, between messages, recipients
//   (replacing the target's) and attachments (added, with their embedded
//   messages); excluded tags are compared by identifier. Values the target
//   refuses as too large are written to it as streams.
// - Objects are not locked; a message is used by one thread at a time.
#pragma once

#include "platform/mapi/prop.h"

namespace zel::mapi {

// A new, empty message.
HRESULT CreateMemoryMessage(IMessage** message);

// Byte size (UlPropSize) above which GetProps and SetProps treat a value as
// too large (process-wide; default: no limit). Returns the previous threshold.
ULONG SetLargePropertyThreshold(ULONG bytes);
constexpr ULONG kNoLargePropertyLimit = 0xFFFFFFFF;

}  // namespace zel::mapi
