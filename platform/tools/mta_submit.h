// The message transfer agent's side of the gateway folders: a message put
// into MTS-OUT as the MTA routes one to the gateway (an envelope of the
// description's envelope class whose recipients are those outside the
// site, each a P1 recipient, with the content message embedded as
// attachment 0), and the gateway folders opened by name. Used by zelmta
// and by whoever feeds the gateway in-process (the benchmark).
#pragma once

#include <string>

#include "platform/mapi/store.h"
#include "platform/tools/mta_description.h"

namespace zel::tools {

// Addresses without a type name mailboxes of the site (alias, display name
// or distinguished name); the sender defaults to the site's first mailbox.
// On failure error says why (an unknown address, no recipient outside the
// site, an attachment that cannot be read, a store that fails); on success
// done describes what was put.
HRESULT SubmitToMtsOut(const MessageDescription& description, std::string* error, std::string* done);

// The whole of a file named on the command line; false when it cannot be
// opened or read, or is a directory (which would read as empty).
bool ReadWholeFile(const std::string& path, std::string* bytes);

// "in", "out" or "archive" (MAPI_E_NOT_FOUND while there is no archive).
HRESULT OpenGatewayFolder(IMsgStore* store, const std::string& which, IMAPIFolder** folder);

}  // namespace zel::tools
