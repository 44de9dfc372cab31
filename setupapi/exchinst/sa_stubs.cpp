// The client stubs of the System Attendant's procedures 2, 5 and 7: NDR
// requests in, the server's answer (and procedure 7's outputs) out, in the
// reply's data representation.
//
// Procedure 2 request: two 32-bit values (8 bytes).
// Procedure 5 request: the 32-bit count; the array's conformance (the
//   count again) and one 32-bit referent per string (0 for a null one);
//   then each string, at a multiple of 4: maximum count, offset 0, actual
//   count (characters with the NUL), the UTF-16 characters; then, at a
//   multiple of 4, the 32-bit flag.
// Procedure 7 request: nothing.
// Answers: procedure 7 the progress record (eight 16-bit values) and four
//   32-bit counters; every procedure then its 32-bit answer.
#include <cstring>
#include <string>

#include "platform/sarpc/ndr.h"
#include "platform/sarpc/rpc_call.h"
#include "setupapi/exchinst/sa_client.h"

using zel::sarpc::NdrReader;
using zel::sarpc::NdrWriter;

const RPC_CLIENT_INTERFACE kSystemAttendantClientInterface = {
    {{0x469D6EC0, 0x0D87, 0x11CE, {0xB1, 0x3F, 0x00, 0xAA, 0x00, 0x3B, 0xAC, 0x6C}}, {16, 0}},
    {{0x8A885D04, 0x1CEB, 0x11C9, {0x9F, 0xE8, 0x08, 0x00, 0x2B, 0x10, 0x48, 0x60}}, {2, 0}}};

namespace {

const zel::sarpc::StubDesc kStubDesc = {&kSystemAttendantClientInterface, RpcUserAllocate, RpcUserFree};

// The reply's bytes, freed with the stub descriptor's routine.
class ReplyBlock {
 public:
  ReplyBlock() = default;
  ~ReplyBlock() {
    if (reply_.data) kStubDesc.free(reply_.data);
  }
  ReplyBlock(const ReplyBlock&) = delete;
  ReplyBlock& operator=(const ReplyBlock&) = delete;
  zel::sarpc::Reply* get() { return &reply_; }
  NdrReader Reader() const { return NdrReader({reply_.data, reply_.size}, reply_.rep.bigEndian); }

 private:
  zel::sarpc::Reply reply_;
};

// The answer that ends every reply, which must then be exhausted.
DWORD Answer(NdrReader& r) {
  r.Align(4);
  DWORD answer = r.Get32();
  if (!r.ok() || r.Remaining() != 0) RpcRaiseException(RPC_X_BAD_STUB_DATA);
  return answer;
}

}  // namespace

DWORD RebuildRoutingTableStub(RPC_BINDING_HANDLE binding, DWORD value1, DWORD value2) {
  NdrWriter w;
  w.Put32(value1);
  w.Put32(value2);
  ReplyBlock reply;
  zel::sarpc::CallProcedure(kStubDesc, binding, 2, w.Bytes(), reply.get());
  NdrReader r = reply.Reader();
  return Answer(r);
}

DWORD StartProxyGenerationStub(RPC_BINDING_HANDLE binding, DWORD count, LPCWSTR* addressTypes, DWORD flag) {
  if (count != 0 && addressTypes == nullptr) RpcRaiseException(RPC_X_NULL_REF_POINTER);
  NdrWriter w;
  w.Put32(count);
  w.Put32(count);
  for (DWORD i = 0; i < count; ++i) w.Put32(addressTypes[i] ? 0x00020000 + 4 * i : 0);
  for (DWORD i = 0; i < count; ++i) {
    if (addressTypes[i] == nullptr) continue;
    DWORD chars = static_cast<DWORD>(std::char_traits<char16_t>::length(addressTypes[i])) + 1;
    w.Align(4);
    w.Put32(chars);
    w.Put32(0);
    w.Put32(chars);
    for (DWORD k = 0; k < chars; ++k) w.Put16(addressTypes[i][k]);
  }
  w.Align(4);
  w.Put32(flag);
  ReplyBlock reply;
  zel::sarpc::CallProcedure(kStubDesc, binding, 5, w.Bytes(), reply.get());
  NdrReader r = reply.Reader();
  return Answer(r);
}

DWORD GetProxyGenerationProgressStub(RPC_BINDING_HANDLE binding, ProxyProgressRecord* progress, DWORD* counter1,
                                     DWORD* counter2, DWORD* counter3, DWORD* counter4) {
  if (!progress || !counter1 || !counter2 || !counter3 || !counter4) RpcRaiseException(RPC_X_NULL_REF_POINTER);
  ReplyBlock reply;
  zel::sarpc::CallProcedure(kStubDesc, binding, 7, std::string(), reply.get());
  NdrReader r = reply.Reader();
  ProxyProgressRecord record{};
  for (WORD& v : record.values) v = r.Get16();
  r.Align(4);
  DWORD counters[4];
  for (DWORD& c : counters) c = r.Get32();
  DWORD answer = Answer(r);
  // Written only from a whole reply.
  *progress = record;
  *counter1 = counters[0];
  *counter2 = counters[1];
  *counter3 = counters[2];
  *counter4 = counters[3];
  return answer;
}
