// The machine's endpoint map and the servers' sockets, in $ZEL_MACHINE/rpc.
//
//   EpRegister    an interface served on a protocol sequence at an endpoint
//                 (a file "ep-<uuid>-<major>.<minor>-<protseq>" holding the
//                 endpoint's name); a later registration replaces it
//   EpUnregister  removes it again
//   EpLookup      the endpoint of an interface and protocol sequence, or
//                 EPT_S_NOT_REGISTERED
//   EndpointSocketPath  the host path of an endpoint's socket,
//                 rpc/<endpoint>.sock
//   FEndpointName true for a name that may be an endpoint: 1 to 48 letters,
//                 digits, '_', '-' and '.', never "." or ".." (an endpoint
//                 comes from a string binding, so it must stay a plain file
//                 name in the folder)
//
// Every protocol sequence served here reaches the same kind of socket; an
// entry left by a server that died points at a socket nobody listens on,
// and a call to it fails with RPC_S_SERVER_UNAVAILABLE.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/sarpc/rpc.h"

namespace zel::sarpc {

std::filesystem::path RpcFolder();
bool FEndpointName(std::u16string_view name);
std::string EndpointSocketPath(std::u16string_view endpoint);
RPC_STATUS EpRegister(const RPC_SYNTAX_IDENTIFIER& interfaceId, std::u16string_view protseq,
                      std::u16string_view endpoint);
RPC_STATUS EpUnregister(const RPC_SYNTAX_IDENTIFIER& interfaceId, std::u16string_view protseq);
RPC_STATUS EpLookup(const RPC_SYNTAX_IDENTIFIER& interfaceId, std::u16string_view protseq, std::u16string* endpoint);

// ASCII text between the UTF-16 of the run time and host names; other
// characters become '?'.
std::string AsciiOf(std::u16string_view text);
std::u16string WideOf(std::string_view text);
// Lower-case ASCII.
std::u16string LowerOf(std::u16string_view text);

}  // namespace zel::sarpc
