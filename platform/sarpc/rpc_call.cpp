// The client's side of a call: connection, bind, request, answer.
#include "platform/sarpc/rpc_call.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/sarpc/binding.h"
#include "platform/sarpc/endpoint_map.h"

namespace zel::sarpc {
namespace {

// Carries out one remote call over a Unix socket, with each failure raised as an exception.
// CallProcedure takes a copy of the binding, has an endpoint looked up if there is none, connects,
// and then exchanges two pairs of PDUs: bind and its answer, request and its answer. Each call
// opens and closes a connection of its own, so nothing is kept between calls except the endpoint
// stored in the binding. SendPdu and ReceivePdu also serve the server's side.
constexpr int kTimeoutMs = 30000;

// Closes the descriptor when an exception leaves CallProcedure halfway. Copying is forbidden
// because two owners would close it twice; a negative descriptor is held but not closed.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path of exactly the array's size is refused too, since its terminator would not fit.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits for the fd to be ready; false on a time-out or an error.
bool Ready(int fd, short events) {
  pollfd p{fd, events, 0};
  int rc;
  // A signal restarts the wait with the full time, so the limit holds for each uninterrupted wait
  // and not for a whole PDU.
  do rc = ::poll(&p, 1, kTimeoutMs);
  while (rc < 0 && errno == EINTR);
  // A hang-up counts as ready: the read that follows then fetches what is still buffered or sees
  // the end.
  return rc > 0 && (p.revents & (events | POLLHUP)) != 0;
}

bool ReadAll(int fd, BYTE* at, size_t n) {
  // A stream may deliver a PDU in pieces, hence the loop. Asking for 0 bytes succeeds at once, as
  // for a PDU that is all header; a connection closed before n bytes is a failure.
  while (n > 0) {
    if (!Ready(fd, POLLIN)) return false;
    ssize_t got = ::recv(fd, at, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool SendPdu(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (!Ready(fd, POLLOUT)) return false;
    // With MSG_NOSIGNAL a peer that has gone gives an error here instead of a SIGPIPE that could
    // end the process.
    ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

RPC_STATUS ReceivePdu(int fd, Pdu* pdu) {
  std::vector<BYTE> header(kHeaderSize);
  if (!ReadAll(fd, header.data(), kHeaderSize)) return RPC_S_CALL_FAILED;
  size_t length = PduLength(header);
  // The length comes from the peer, so it is checked before it sizes a buffer. The lower bound
  // also keeps the subtraction below from wrapping.
  if (length < kHeaderSize || length > kMaxPdu) return RPC_S_PROTOCOL_ERROR;
  // The whole PDU in one block of its final size (growing the header's
  // vector makes g++ 12 at -O3 warn about its own inlined copy).
  std::vector<BYTE> bytes(length);
  std::copy(header.begin(), header.end(), bytes.begin());
  if (!ReadAll(fd, bytes.data() + kHeaderSize, length - kHeaderSize)) return RPC_S_CALL_FAILED;
  return DecodePdu(bytes, pdu);
}

void CallProcedure(const StubDesc& stub, RPC_BINDING_HANDLE binding, USHORT opnum, const std::string& request,
                   Reply* reply) {
  std::optional<BindingData> data = FindBinding(binding);
  if (!data) RpcRaiseException(RPC_S_INVALID_BINDING);
  if (data->endpoint.empty()) {
    RPC_STATUS status = RpcEpResolveBinding(binding, stub.interfaceSpec);
    if (status != RPC_S_OK) RpcRaiseException(status);
    // The endpoint was written to the table and not to our copy, so the copy is taken anew. The
    // binding may have been freed meanwhile, hence the second check.
    data = FindBinding(binding);
    if (!data) RpcRaiseException(RPC_S_INVALID_BINDING);
  }
  // Needed here as well, because a binding that came with an endpoint never went through the check
  // in RpcEpResolveBinding.
  if (LowerOf(data->protseq) != u"ncalrpc" && !FLocalAddress(data->networkAddress))
    RpcRaiseException(RPC_S_SERVER_UNAVAILABLE);
  Socket socket(Connect(EndpointSocketPath(data->endpoint)));
  if (socket.get() < 0) RpcRaiseException(RPC_S_SERVER_UNAVAILABLE);

  Pdu bind;
  bind.type = PduType::kBind;
  bind.callId = 1;
  bind.abstractSyntax = stub.interfaceSpec->InterfaceId;
  bind.transferSyntax = stub.interfaceSpec->TransferSyntax;
  if (data->authSet) {
    bind.authenticated = true;
    bind.authType = static_cast<BYTE>(data->service);
    bind.authLevel = static_cast<BYTE>(data->level);
    bind.principal = data->principal;
  }
  if (!SendPdu(socket.get(), EncodePdu(bind))) RpcRaiseException(RPC_S_CALL_FAILED);
  Pdu answer;
  RPC_STATUS status = ReceivePdu(socket.get(), &answer);
  if (status != RPC_S_OK) RpcRaiseException(status);
  // A refused authentication type comes as a bind nak, whereas a refused interface or transfer
  // syntax comes as an ack whose result is not kResultAccepted.
  if (answer.type == PduType::kBindNak)
    RpcRaiseException(answer.reason == kNakAuthenticationType ? RPC_S_UNKNOWN_AUTHN_SERVICE : RPC_S_CALL_FAILED_DNE);
  if (answer.type != PduType::kBindAck) RpcRaiseException(RPC_S_PROTOCOL_ERROR);
  if (answer.result != kResultAccepted)
    RpcRaiseException(answer.reason == kReasonTransferSyntax ? RPC_S_UNSUPPORTED_TRANS_SYN : RPC_S_UNKNOWN_IF);

  Pdu call;
  call.type = PduType::kRequest;
  call.callId = 2;
  call.opnum = opnum;
  call.stub = request;
  UUID object{};
  if (!data->objectUuid.empty() && UuidFromStringW(data->objectUuid.c_str(), &object) == RPC_S_OK) {
    call.hasObject = true;
    call.object = object;
  }
  if (!SendPdu(socket.get(), EncodePdu(call))) RpcRaiseException(RPC_S_CALL_FAILED);
  status = ReceivePdu(socket.get(), &answer);
  if (status != RPC_S_OK) RpcRaiseException(status);
  if (answer.type == PduType::kFault) RpcRaiseException(static_cast<RPC_STATUS>(answer.status));
  if (answer.type != PduType::kResponse || answer.callId != call.callId) RpcRaiseException(RPC_S_PROTOCOL_ERROR);

  // At least one byte is asked for, so an empty answer does not depend on how the allocator treats
  // 0; the reply's size still says 0.
  void* block = stub.allocate(answer.stub.size() ? answer.stub.size() : 1);
  if (block == nullptr) RpcRaiseException(RPC_S_OUT_OF_MEMORY);
  std::memcpy(block, answer.stub.data(), answer.stub.size());
  // The reply is filled in last, so a call that raises leaves it as it was.
  reply->data = static_cast<BYTE*>(block);
  reply->size = answer.stub.size();
  reply->rep = answer.rep;
}

}  // namespace zel::sarpc
