// One remote procedure call through the run time: what the stubs call.
//
//   CallProcedure  connects to the binding's endpoint (resolving it first
//                  when the binding has none), binds the interface with the
//                  binding's authentication, sends the request's stub data
//                  and returns the response's, allocated with the stub
//                  descriptor's allocator (which may raise). Raises:
//                  RPC_S_INVALID_BINDING for a handle the run time does not
//                  know, the resolution's status, RPC_S_SERVER_UNAVAILABLE
//                  when nobody listens, RPC_S_UNKNOWN_IF or
//                  RPC_S_UNSUPPORTED_TRANS_SYN for a refused bind,
//                  RPC_S_UNKNOWN_AUTHN_SERVICE for a refused authentication
//                  type, RPC_S_CALL_FAILED for a connection lost on the
//                  way, RPC_S_PROTOCOL_ERROR for an answer that is no PDU,
//                  and a fault's status as it is.
//
// The client writes little-endian, ASCII and IEEE; the reply's data
// representation comes back with its stub data for the stub to read in.
#pragma once

#include <cstddef>
#include <string>

#include "platform/sarpc/pdu.h"
#include "platform/sarpc/rpc.h"

namespace zel::sarpc {

struct StubDesc {
  RPC_IF_HANDLE interfaceSpec;
  void* (*allocate)(size_t bytes);
  void (*free)(void* block);
};

struct Reply {
  BYTE* data = nullptr;  // from StubDesc::allocate; the stub frees it
  size_t size = 0;
  DataRep rep;
};

void CallProcedure(const StubDesc& stub, RPC_BINDING_HANDLE binding, USHORT opnum, const std::string& request,
                   Reply* reply);

// The socket side shared with the server: one PDU written whole, one read
// whole (RPC_S_CALL_FAILED when the connection ends or times out first,
// RPC_S_PROTOCOL_ERROR when it is no PDU).
bool SendPdu(int fd, const std::string& bytes);
RPC_STATUS ReceivePdu(int fd, Pdu* pdu);

}  // namespace zel::sarpc
