// Messages and attachments held in memory.
//
// The objects the conversion libraries and their tests work on when no
// store is involved: a message with properties, a recipient table, an
// attachment table and attachments, which may hold embedded messages
// (PR_ATTACH_DATA_OBJ opened as IID_IMessage). Changes are visible at once;
// SaveChanges succeeds and keeps them. Large values behave as in a store:
// a value longer than the large-property threshold is answered by GetProps
// with PT_ERROR and MAPI_E_NOT_ENOUGH_MEMORY, and must be opened as a
// stream with OpenProperty.
#pragma once

#include "platform/mapi/prop.h"

namespace zel::mapi {

// A new, empty message.
HRESULT CreateMemoryMessage(IMessage** message);

// Byte size above which GetProps reports a value as too large (process-wide;
// default: no limit). Returns the previous threshold.
ULONG SetLargePropertyThreshold(ULONG bytes);

}  // namespace zel::mapi
