// The run time's server: listener, binds, authentication checks, dispatch.
#include "platform/sarpc/rpc_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sarpc/endpoint_map.h"
#include "platform/sarpc/rpc_call.h"

namespace zel::sarpc {
namespace {

// Answers calls for one interface on a single thread. Start opens the socket, registers the
// endpoint and starts Serve, which waits for a connection or for a byte in the wake pipe and hands
// each connection to ServeConnection. That method reads PDUs in turn, remembers the accepted bind
// and passes permitted requests to the handler. The handler runs on this one thread, so while it
// works no other client is served. Stop undoes it all after the thread has ended.
constexpr int kIdleMs = 5000;

bool SameSyntax(const RPC_SYNTAX_IDENTIFIER& a, const RPC_SYNTAX_IDENTIFIER& b) {
  return a.SyntaxGUID == b.SyntaxGUID && a.SyntaxVersion.MajorVersion == b.SyntaxVersion.MajorVersion &&
         a.SyntaxVersion.MinorVersion == b.SyntaxVersion.MinorVersion;
}

bool Contains(const std::vector<BYTE>& list, BYTE v) {
  for (BYTE b : list)
    if (b == v) return true;
  return false;
}

bool ReadableWithin(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do rc = ::poll(&p, 1, ms);
  while (rc < 0 && errno == EINTR);
  // A peer that hung up or an error also gives true; ReceivePdu then fails and the connection
  // ends.
  return rc > 0;
}

}  // namespace

RPC_STATUS RpcServer::Start(ServerOptions options, ServerHandler handler) {
  // A listen_ that is not negative is the mark of a running server, for Stop too.
  if (listen_ >= 0) return 1713;  // already listening
  if (!FEndpointName(options.endpoint)) return RPC_S_INVALID_ENDPOINT_FORMAT;
  options_ = std::move(options);
  handler_ = std::move(handler);
  bigEndian_ = options_.bigEndian;
  std::string path = EndpointSocketPath(options_.endpoint);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return RPC_S_CANT_CREATE_ENDPOINT;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return RPC_S_CANT_CREATE_ENDPOINT;
  // A socket left by a server that died is in the way.
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(fd);
    return RPC_S_CANT_CREATE_ENDPOINT;
  }
  // Set before the registrations, because Stop does nothing while listen_ is negative. If one
  // fails, Stop can thus take back the earlier ones; the thread does not exist yet and is not
  // joined.
  listen_ = fd;
  for (const std::u16string& protseq : options_.protseqs) {
    RPC_STATUS status = EpRegister(options_.interfaceId, protseq, options_.endpoint);
    if (status != RPC_S_OK) {
      Stop();
      return status;
    }
  }
  // Started last, since Serve reads the options, the handler and the descriptors without a lock.
  thread_ = std::thread([this] { Serve(); });
  return RPC_S_OK;
}

void RpcServer::Stop() {
  if (listen_ < 0) return;
  // Unregistered before the socket goes away, so that new lookups stop finding an endpoint about
  // to close.
  for (const std::u16string& protseq : options_.protseqs) EpUnregister(options_.interfaceId, protseq);
  if (wake_[1] >= 0) {
    char c = 0;
    ssize_t ignored = ::write(wake_[1], &c, 1);
    (void)ignored;
  }
  // The thread must be gone before its descriptors are closed. It looks at the pipe between
  // connections alone, so this waits for the current client to finish or fall idle. The handler
  // must not call Stop, as a thread cannot join itself.
  if (thread_.joinable()) thread_.join();
  ::close(listen_);
  ::unlink(EndpointSocketPath(options_.endpoint).c_str());
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  listen_ = -1;
}

void RpcServer::Serve() {
  for (;;) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int rc = ::poll(p, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    // The pipe is looked at first, so a stop wins over a connection that is waiting as well.
    if (rc < 0 || (p[1].revents & POLLIN)) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ServeConnection(fd);
    ::close(fd);
  }
}

void RpcServer::ServeConnection(int fd) {
  // The bind belongs to the connection: each new one starts unbound and must bind before its first
  // request.
  bool bound = false, authenticated = false;
  BYTE level = 0;
  std::u16string principal;
  for (;;) {
    if (!ReadableWithin(fd, kIdleMs)) return;
    Pdu in;
    if (ReceivePdu(fd, &in) != RPC_S_OK) return;
    Pdu out;
    out.callId = in.callId;
    // Read anew for each answer, so SetBigEndian takes effect on an open connection too.
    out.rep.bigEndian = bigEndian_;
    out.contextId = in.contextId;
    if (in.type == PduType::kBind) {
      if (in.authenticated && !Contains(options_.authTypes, in.authType)) {
        out.type = PduType::kBindNak;
        out.reason = kNakAuthenticationType;
      } else {
        // A refusal for a syntax is still an ack, with its result and reason set. The connection
        // stays open, and the client may try another bind.
        out.type = PduType::kBindAck;
        out.transferSyntax = kNdrTransferSyntax;
        if (!SameSyntax(in.abstractSyntax, options_.interfaceId)) {
          out.result = kResultRefused;
          out.reason = kReasonInterface;
        } else if (!SameSyntax(in.transferSyntax, kNdrTransferSyntax)) {
          out.result = kResultRefused;
          out.reason = kReasonTransferSyntax;
        } else {
          bound = true;
          authenticated = in.authenticated;
          level = in.authLevel;
          principal = in.principal;
        }
      }
    } else if (in.type == PduType::kRequest && bound) {
      // A fault is assumed first, and nothing but a handler answer without a fault turns it into a
      // response. The binding's authentication is judged here, per request, so the client sees its
      // bind succeed and the call fail.
      out.type = PduType::kFault;
      if (options_.requireAuthentication && !authenticated) {
        out.status = RPC_S_ACCESS_DENIED;
      } else if (authenticated && !Contains(options_.levels, level)) {
        out.status = RPC_S_UNKNOWN_AUTHN_LEVEL;
      } else if (authenticated && !options_.principal.empty() && LowerOf(principal) != LowerOf(options_.principal)) {
        out.status = RPC_S_ACCESS_DENIED;
      } else {
        ServerAnswer answer = handler_(ServerCall{in.opnum, in.stub, in.rep, level});
        if (answer.fault != 0) {
          out.status = answer.fault;
        } else {
          out.type = PduType::kResponse;
          out.stub = std::move(answer.stub);
        }
      }
    } else {
      // A request before an accepted bind ends up here, like any other PDU type; the client gets a
      // fault and the connection goes on.
      out.type = PduType::kFault;
      out.status = RPC_S_PROTOCOL_ERROR;
    }
    if (!SendPdu(fd, EncodePdu(out))) return;
  }
}

}  // namespace zel::sarpc
