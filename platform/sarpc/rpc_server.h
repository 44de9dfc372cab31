// The server side of the run time: one interface served on a Unix socket
// in $ZEL_MACHINE/rpc, registered in the endpoint map for each protocol
// sequence it serves.
//
//   Start  listens on rpc/<endpoint>.sock, registers the endpoint and
//          answers calls on a thread of its own until Stop (which also
//          unregisters). A bind for another interface or transfer syntax
//          is refused; a bind whose authentication type the server does not
//          take is answered with a bind nak; a request is answered with a
//          fault (RPC_S_ACCESS_DENIED) when the binding was not
//          authenticated and authentication is required, with
//          RPC_S_UNKNOWN_AUTHN_LEVEL at a level the server does not take,
//          RPC_S_ACCESS_DENIED for another principal, and otherwise with
//          what the handler answers (stub data, or a fault status).
//          Connections are served one after another; one that sends
//          nothing for 5 s is dropped.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sarpc/pdu.h"
#include "platform/sarpc/rpc.h"

namespace zel::sarpc {

struct ServerCall {
  USHORT opnum = 0;
  std::string stub;
  DataRep rep;  // of the request's stub data
  BYTE authLevel = 0;
};

struct ServerAnswer {
  DWORD fault = 0;   // not 0: a fault PDU with this status
  std::string stub;  // the response's stub data otherwise
};

struct ServerOptions {
  RPC_SYNTAX_IDENTIFIER interfaceId{};
  std::u16string endpoint;
  std::vector<std::u16string> protseqs = {u"ncalrpc", u"ncacn_ip_tcp", u"ncacn_np"};
  bool requireAuthentication = true;
  std::u16string principal;           // compared without case; empty: any
  std::vector<BYTE> levels = {5, 6};  // authentication levels taken
  std::vector<BYTE> authTypes = {RPC_C_AUTHN_WINNT};
  bool bigEndian = false;  // the data representation of answers
};

using ServerHandler = std::function<ServerAnswer(const ServerCall&)>;

class RpcServer {
 public:
  RpcServer() = default;
  ~RpcServer() { Stop(); }
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  RPC_STATUS Start(ServerOptions options, ServerHandler handler);
  void Stop();
  // The data representation of answers can change between calls.
  void SetBigEndian(bool big) { bigEndian_ = big; }

 private:
  void Serve();
  void ServeConnection(int fd);

  ServerOptions options_;
  ServerHandler handler_;
  std::atomic<bool> bigEndian_{false};
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace zel::sarpc
