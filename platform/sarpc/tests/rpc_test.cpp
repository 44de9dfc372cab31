// Conformance: protocol sequences, string bindings, UUIDs, endpoint
// resolution, authentication settings, and calls to a server of the run
// time with its faults and refusals.
#include "platform/sarpc/rpc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sarpc/endpoint_map.h"
#include "platform/sarpc/ndr.h"
#include "platform/sarpc/rpc_call.h"
#include "platform/sarpc/rpc_server.h"

using namespace std::string_literals;
using zel::sarpc::ServerAnswer;
using zel::sarpc::ServerCall;

namespace {

// Drives the run time from the client's side against a real server in the same process. The
// fixture names this computer, starts a server whose handler answers with a number built from the
// call, and stops it after each test; Call then turns a raised status into a return value that can
// be compared. Tests that need no server work on binding strings and handles alone. The machine's
// name and the level limit come from environment variables, so they must be set before the calls
// that depend on them.
const RPC_CLIENT_INTERFACE kTestInterface = {{{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, 0}},
                                             kNdrTransferSyntax};
// Differs from the test interface in the last byte of the UUID only, 9 for 8, so a refusal shows
// that the whole identifier is compared.
const RPC_CLIENT_INTERFACE kNoSuchInterface = {{{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 9}}, {1, 0}},
                                               kNdrTransferSyntax};

// Allocate and Free belong together: Call releases reply.data with Free, so the stub description
// has to name the matching allocator.
void* Allocate(size_t n) { return std::malloc(n); }
void Free(void* p) { std::free(p); }
const zel::sarpc::StubDesc kStub = {&kTestInterface, Allocate, Free};

// Takes over a string the run time allocated: copies it, then frees it. The pointer comes by
// value, so the caller's variable still holds the old address and must not be passed again before
// it is refilled. A null string becomes "(null)", which keeps it apart from an empty one.
std::u16string Take(RPC_WSTR s) {
  std::u16string out = s ? s : u"(null)";
  RpcStringFreeW(&s);
  return out;
}

// Uses EXPECT because ASSERT cannot return from a function that has a value; after a failure the
// test goes on with whatever handle it got.
RPC_BINDING_HANDLE Bind(const char16_t* text) {
  RPC_BINDING_HANDLE h = nullptr;
  EXPECT_EQ(RpcBindingFromStringBindingW(text, &h), RPC_S_OK) << zel::sarpc::AsciiOf(text);
  return h;
}

// The status a call raises, or 0 and the reply's first 32-bit value.
RPC_STATUS Call(RPC_BINDING_HANDLE h, USHORT opnum, const std::string& stub, DWORD* first = nullptr) {
  try {
    zel::sarpc::Reply reply;
    zel::sarpc::CallProcedure(kStub, h, opnum, stub, &reply);
    // The reader takes its byte order from the reply and not from this machine, which is what the
    // big-endian test relies on.
    zel::sarpc::NdrReader r({reply.data, reply.size}, reply.rep.bigEndian);
    if (first) *first = r.Get32();
    Free(reply.data);
    return RPC_S_OK;
  } catch (const zel::sarpc::RpcException& e) {
    return e.code;
  }
}

class Rpc : public ::testing::Test {
 protected:
  // With this name set, \\EXSRV and exsrv in the bindings below mean this computer, and OTHER
  // means a remote one.
  void SetUp() override { setenv("COMPUTERNAME", "EXSRV", 1); }
  void TearDown() override {
    // Stops the server while the members still exist. calls_ and bigAnswers_, which the handler
    // uses, are declared after server_ and so would be destroyed before it.
    server_.Stop();
    unsetenv("COMPUTERNAME");
    unsetenv("ZEL_RPC_MAX_AUTHN_LEVEL");
  }
  // A server of the test interface that answers the call's procedure
  // number and level, or a fault for procedure 9.
  void Start(zel::sarpc::ServerOptions options = {}) {
    // The interface is fixed here whatever the caller passes; the endpoint is filled in only when
    // empty. An ASSERT that fails returns from Start alone, not from the test.
    options.interfaceId = kTestInterface.InterfaceId;
    if (options.endpoint.empty()) options.endpoint = u"test";
    ASSERT_EQ(server_.Start(options,
                            [this](const ServerCall& call) {
                              calls_.push_back(call);
                              if (call.opnum == 9) return ServerAnswer{1747, {}};
                              zel::sarpc::NdrWriter w(bigAnswers_);
                              // Puts procedure and level into one number: procedure 3 at level 6
                              // answers 306, procedure 2 without authentication 200.
                              w.Put32(call.opnum * 100u + call.authLevel);
                              return ServerAnswer{0, w.Bytes()};
                            }),
              RPC_S_OK);
    // The handler's writer and the server's own setting must agree on the byte order, so
    // bigAnswers_ has to be set before Start.
    server_.SetBigEndian(bigAnswers_);
  }
  zel::sarpc::RpcServer server_;
  std::vector<ServerCall> calls_;
  bool bigAnswers_ = false;
};

}  // namespace

TEST_F(Rpc, ProtocolSequencesOfThisRunTime) {
  // Three outcomes: sequences that work, in either letter case; known ones this run time does not
  // carry; and names, the empty one included, that are no protocol sequence.
  const struct {
    const char16_t* protseq;
    RPC_STATUS status;
  } cases[] = {{u"ncalrpc", RPC_S_OK},
               {u"ncacn_ip_tcp", RPC_S_OK},
               {u"NCACN_NP", RPC_S_OK},
               {u"ncacn_spx", RPC_S_PROTSEQ_NOT_SUPPORTED},
               {u"ncacn_nb_tcp", RPC_S_PROTSEQ_NOT_SUPPORTED},
               {u"ncacn_vns_ssp", RPC_S_PROTSEQ_NOT_SUPPORTED},
               {u"netbios", RPC_S_INVALID_RPC_PROTSEQ},
               {u"", RPC_S_INVALID_RPC_PROTSEQ}};
  for (const auto& c : cases)
    EXPECT_EQ(RpcNetworkIsProtseqValidW(c.protseq), c.status) << zel::sarpc::AsciiOf(c.protseq);
}

TEST_F(Rpc, StringBindingsAndUuids) {
  RPC_WSTR text = nullptr;
  ASSERT_EQ(RpcStringBindingComposeW(u"469d6ec0-0d87-11ce-b13f-00aa003bac6c", u"ncacn_np", u"\\\\EXSRV", nullptr,
                                     nullptr, &text),
            RPC_S_OK);
  EXPECT_EQ(Take(text), u"469d6ec0-0d87-11ce-b13f-00aa003bac6c@ncacn_np:\\\\EXSRV");
  // Parts passed as null leave out their separators too: no "@" without a UUID, and nothing
  // between the colon and the bracket without an address.
  ASSERT_EQ(RpcStringBindingComposeW(nullptr, u"ncalrpc", nullptr, u"ep", u"opt", &text), RPC_S_OK);
  EXPECT_EQ(Take(text), u"ncalrpc:[ep,opt]");
  RPC_WSTR uuid = nullptr, seq = nullptr, address = nullptr, endpoint = nullptr, options = nullptr;
  ASSERT_EQ(RpcStringBindingParseW(u"uuid@ncacn_ip_tcp:host[ep]", &uuid, &seq, &address, &endpoint, &options),
            RPC_S_OK);
  EXPECT_EQ(Take(uuid), u"uuid");
  EXPECT_EQ(Take(seq), u"ncacn_ip_tcp");
  EXPECT_EQ(Take(address), u"host");
  EXPECT_EQ(Take(endpoint), u"ep");
  // A missing part comes back as an empty string and not as null, for which Take would give
  // "(null)".
  EXPECT_EQ(Take(options), u"");

  UUID id{};
  ASSERT_EQ(UuidFromStringW(u"469D6EC0-0D87-11CE-B13F-00AA003BAC6C", &id), RPC_S_OK);
  EXPECT_EQ(id.Data1, 0x469D6EC0u);
  EXPECT_EQ(id.Data4[7], 0x6C);
  ASSERT_EQ(UuidToStringW(&id, &text), RPC_S_OK);
  EXPECT_EQ(Take(text), u"469d6ec0-0d87-11ce-b13f-00aa003bac6c");
  // One digit short in the last group.
  EXPECT_EQ(UuidFromStringW(u"469D6EC0-0D87-11CE-B13F-00AA003BAC6", &id), RPC_S_INVALID_STRING_UUID);

  RPC_BINDING_HANDLE h = nullptr;
  EXPECT_EQ(RpcBindingFromStringBindingW(u"ncacn_spx:EXSRV", &h), RPC_S_PROTSEQ_NOT_SUPPORTED);
  EXPECT_EQ(RpcBindingFromStringBindingW(u"ncalrpc:[../escape]", &h), RPC_S_INVALID_ENDPOINT_FORMAT)
      << "an endpoint stays a plain name in the machine's folder";
  EXPECT_EQ(RpcBindingFromStringBindingW(u"no-colon", &h), RPC_S_INVALID_STRING_BINDING);
  // h began as null and the three refused strings must not have left a handle in it, so there is
  // nothing to free.
  EXPECT_EQ(RpcBindingFree(&h), RPC_S_INVALID_BINDING);
}

TEST_F(Rpc, EndpointsAreResolvedOnThisComputerOnly) {
  // The lower-case exsrv has to match the computer name EXSRV.
  RPC_BINDING_HANDLE local = Bind(u"ncacn_ip_tcp:exsrv"), remote = Bind(u"ncacn_ip_tcp:OTHER");
  EXPECT_EQ(RpcEpResolveBinding(local, &kTestInterface), EPT_S_NOT_REGISTERED);
  Start();
  EXPECT_EQ(RpcEpResolveBinding(local, &kTestInterface), RPC_S_OK);
  RPC_WSTR text = nullptr;
  ASSERT_EQ(RpcBindingToStringBindingW(local, &text), RPC_S_OK);
  EXPECT_EQ(Take(text), u"ncacn_ip_tcp:exsrv[test]");
  // Fails although the server is running, because the address names another computer.
  EXPECT_EQ(RpcEpResolveBinding(remote, &kTestInterface), RPC_S_SERVER_UNAVAILABLE);
  server_.Stop();
  // A fresh binding is needed: local already carries the endpoint found earlier, so it could not
  // show that the registration is gone.
  RPC_BINDING_HANDLE later = Bind(u"ncalrpc:");
  EXPECT_EQ(RpcEpResolveBinding(later, &kTestInterface), EPT_S_NOT_REGISTERED) << "a stop unregisters";
  for (RPC_BINDING_HANDLE* h : {&local, &remote, &later}) EXPECT_EQ(RpcBindingFree(h), RPC_S_OK);
}

TEST_F(Rpc, AuthenticationLevelsAndServices) {
  RPC_BINDING_HANDLE h = Bind(u"ncalrpc:");
  EXPECT_EQ(RpcBindingSetAuthInfoW(h, u"P", 6, RPC_C_AUTHN_WINNT, nullptr, 0), RPC_S_OK);
  ULONG level = 0, service = 0;
  RPC_WSTR principal = nullptr;
  ASSERT_EQ(RpcBindingInqAuthInfoW(h, &principal, &level, &service), RPC_S_OK);
  EXPECT_EQ(Take(principal), u"P");
  EXPECT_EQ(level, 6u);
  EXPECT_EQ(RpcBindingSetAuthInfoW(h, u"P", 6, 9, nullptr, 0), RPC_S_UNKNOWN_AUTHN_SERVICE);
  EXPECT_EQ(RpcBindingSetAuthInfoW(h, u"P", 7, RPC_C_AUTHN_WINNT, nullptr, 0), RPC_S_UNKNOWN_AUTHN_LEVEL);
  // The limit is set after level 6 was accepted above, so it must be read at each call; level 5
  // then still passes.
  setenv("ZEL_RPC_MAX_AUTHN_LEVEL", "5", 1);
  EXPECT_EQ(RpcBindingSetAuthInfoW(h, u"P", 6, RPC_C_AUTHN_WINNT, nullptr, 0), RPC_S_UNKNOWN_AUTHN_LEVEL)
      << "the security provider offers integrity at most";
  EXPECT_EQ(RpcBindingSetAuthInfoW(h, u"P", 5, RPC_C_AUTHN_WINNT, nullptr, 0), RPC_S_OK);
  EXPECT_EQ(RpcBindingSetAuthInfoW(nullptr, u"P", 5, RPC_C_AUTHN_WINNT, nullptr, 0), RPC_S_INVALID_BINDING);
  RpcBindingFree(&h);
}

TEST_F(Rpc, CallsFaultsAndRefusals) {
  zel::sarpc::ServerOptions options;
  options.principal = u"MSExchangeSA";
  Start(options);
  // The binding names no endpoint and is not resolved here, so the call itself has to find the one
  // the server registered.
  RPC_BINDING_HANDLE h = Bind(u"ncacn_np:\\\\EXSRV");
  DWORD first = 0;
  EXPECT_EQ(Call(h, 1, "x"), RPC_S_ACCESS_DENIED) << "the server wants authentication";
  // The principal differs from the server's in letter case only and must be accepted. New settings
  // on the same handle have to count from the next call on, as the later steps of this test also
  // need.
  ASSERT_EQ(RpcBindingSetAuthInfoW(h, u"msexchangesa", 6, RPC_C_AUTHN_WINNT, nullptr, 0), RPC_S_OK);
  EXPECT_EQ(Call(h, 3, "abc", &first), RPC_S_OK);
  EXPECT_EQ(first, 306u);
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.back().stub, "abc");
  EXPECT_EQ(Call(h, 9, ""), RPC_S_UNKNOWN_AUTHN_SERVICE) << "a fault comes back as its status";
  ASSERT_EQ(RpcBindingSetAuthInfoW(h, u"MSExchangeSA", 4, RPC_C_AUTHN_WINNT, nullptr, 0), RPC_S_OK);
  EXPECT_EQ(Call(h, 3, ""), RPC_S_UNKNOWN_AUTHN_LEVEL) << "the server takes levels 5 and 6";
  ASSERT_EQ(RpcBindingSetAuthInfoW(h, u"Someone", 5, RPC_C_AUTHN_WINNT, nullptr, 0), RPC_S_OK);
  EXPECT_EQ(Call(h, 3, ""), RPC_S_ACCESS_DENIED) << "another principal";

  // The endpoint is given in the string, so the call reaches the server without a lookup by
  // interface, and the server itself has to turn the unknown interface away.
  RPC_BINDING_HANDLE other = Bind(u"ncalrpc:[test]");
  ASSERT_EQ(RpcBindingSetAuthInfoW(other, u"MSExchangeSA", 5, RPC_C_AUTHN_WINNT, nullptr, 0), RPC_S_OK);
  const zel::sarpc::StubDesc wrong = {&kNoSuchInterface, Allocate, Free};
  try {
    zel::sarpc::Reply reply;
    zel::sarpc::CallProcedure(wrong, other, 1, "", &reply);
    ADD_FAILURE() << "another interface is refused";
  } catch (const zel::sarpc::RpcException& e) {
    EXPECT_EQ(e.code, RPC_S_UNKNOWN_IF);
  }
  EXPECT_EQ(Call(nullptr, 1, ""), RPC_S_INVALID_BINDING);
  server_.Stop();
  // With its endpoint fixed, this binding gets past the lookup and fails at connecting, hence not
  // EPT_S_NOT_REGISTERED.
  EXPECT_EQ(Call(other, 3, ""), RPC_S_SERVER_UNAVAILABLE) << "nobody listens at the endpoint";
  RpcBindingFree(&h);
  RpcBindingFree(&other);
}

TEST_F(Rpc, BigEndianAnswersAreReadInTheirOrder) {
  bigAnswers_ = true;
  zel::sarpc::ServerOptions options;
  options.requireAuthentication = false;
  Start(options);
  RPC_BINDING_HANDLE h = Bind(u"ncalrpc:");
  DWORD first = 0;
  EXPECT_EQ(Call(h, 2, "", &first), RPC_S_OK);
  // 2 * 100 + 0, as an unauthenticated call has level 0. Read in the wrong order the value would
  // be 0xC8000000.
  EXPECT_EQ(first, 200u);
  RpcBindingFree(&h);
}
