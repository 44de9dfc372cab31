// The System Attendant client against a scriptable double of the server
// (every answer and exception, the one retry, the binding order and the
// levels) and against the stand-in program zelsa, run by hand and as the
// MSExchangeSA service.
#include "setupapi/exchinst/sa_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dapi/directory.h"
#include "platform/sarpc/endpoint_map.h"
#include "platform/sarpc/ndr.h"
#include "platform/sarpc/rpc_server.h"
#include "platform/sarpc/system_attendant.h"
#include "platform/win32/files.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/registry.h"
#include "platform/win32/service.h"
#include "testsupport/files.h"

using namespace std::string_literals;
using zel::sarpc::ServerAnswer;
using zel::sarpc::ServerCall;

namespace {

// Tests the client's RPC calls first against a server inside the test process and then against
// zelsa as a separate process. The in-process server takes each answer from script_ and records
// the request in calls_, which lets a test choose a status or an exception and then inspect
// procedure number, request bytes and authentication level. The binding tests work without a call,
// through registry values and the computer name. SetUp and TearDown reset those settings, as they
// outlive a single test. The zelsa tests need the directory filled before the process starts.
const std::string kZelsa = std::string(ZEL_BINDIR) + "/zelsa";

// A reply that consists of a status alone. The byte order has to match the one the server was
// started with.
std::string Status32(DWORD v, bool big = false) {
  zel::sarpc::NdrWriter w(big);
  w.Put32(v);
  return w.Bytes();
}

void SetRegistry(const char* path, const char16_t* name, DWORD type, const std::string& data) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(
      RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())),
      ERROR_SUCCESS);
  RegCloseKey(key);
}

// Registry strings include their terminator, so one extra character is copied; c_str guarantees
// that it is there. The length is in bytes, two for each character.
std::string Wide(const std::u16string& s) {
  return std::string(reinterpret_cast<const char*>(s.c_str()), (s.size() + 1) * 2);
}

// The names are copied into strings before the context is freed, as the context owns the
// originals.
std::vector<std::u16string> Protseqs() {
  BindingContext* context = nullptr;
  EXPECT_EQ(CreateBindingContext(&kSystemAttendantClientInterface, 0, u"\\\\EXSRV", &context), 0);
  std::vector<std::u16string> list;
  if (context == nullptr) return list;
  for (DWORD i = 0; i < context->count; ++i) list.push_back(context->protseqs[i]);
  FreeBindingContext(context);
  return list;
}

class SaClient : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COMPUTERNAME", "EXSRV", 1);
    for (const char* key : {"Software\\Microsoft\\Exchange\\Exchange Provider", "Software\\Microsoft\\Rpc\\NetBios",
                            "SOFTWARE\\Microsoft\\Exchange\\Security"}) {
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
    }
  }
  void TearDown() override {
    // The server's handler captures this and uses lock_, calls_ and script_. Stopping it here ends
    // that use before these members are destroyed.
    server_.Stop();
    unsetenv("ZEL_RPC_MAX_AUTHN_LEVEL");
    unsetenv("COMPUTERNAME");
  }
  // The double: answers from the script, in turn (the last one repeats).
  void StartDouble(bool bigEndian = false) {
    zel::sarpc::ServerOptions options;
    options.interfaceId = zel::sarpc::kSystemAttendantInterface;
    options.endpoint = zel::sarpc::kSystemAttendantEndpoint;
    options.principal = zel::sarpc::kSystemAttendantPrincipal;
    options.bigEndian = bigEndian;
    ASSERT_EQ(server_.Start(options,
                            [this](const ServerCall& call) {
                              // Client calls are answered while the test's own thread waits, so
                              // the lock covers both the record and the script.
                              std::lock_guard<std::mutex> hold(lock_);
                              calls_.push_back(call);
                              ServerAnswer a = script_.front();
                              if (script_.size() > 1) script_.pop_front();
                              return a;
                            }),
              RPC_S_OK);
  }
  // Takes no lock, so it belongs between client calls. The list must not be empty, because the
  // handler reads its front without checking.
  void Script(std::deque<ServerAnswer> answers) { script_ = std::move(answers); }
  size_t Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_.size();
  }

  zel::sarpc::RpcServer server_;
  std::mutex lock_;
  std::vector<ServerCall> calls_;
  std::deque<ServerAnswer> script_ = {{0, Status32(0)}};
};

}  // namespace

TEST_F(SaClient, EveryAnswerOfTheServerBecomesItsStatus) {
  StartDouble();
  // Four server codes have a status of their own, and not in numeric order: 0xC103165F gives 49004
  // but 0xC1031660 gives 49003. Any other nonzero answer becomes 49001. That includes 5, which is
  // passed through unchanged when it arrives as an exception instead.
  const struct {
    DWORD answer;
    LONG status;
  } cases[] = {{0, 0},     {0xC103165E, 49002}, {0xC103165F, 49004}, {0xC1031660, 49003}, {0xC1031661, 49005},
               {5, 49001}, {0xFFFFFFFF, 49001}};
  for (const auto& c : cases) {
    Script({{0, Status32(c.answer)}});
    EXPECT_EQ(StartProxyGeneration("EXSRV", "ZEL", 1), c.status) << std::hex << c.answer;
    EXPECT_EQ(RebuildRoutingTable("EXSRV"), c.status) << std::hex << c.answer;
  }
  ASSERT_GE(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].opnum, 5);
  // In order: two numbers of 1, a nonzero pointer marker, the string's maximum count 4, offset 0
  // and actual count 4, the UTF-16 text ZEL with its zero, and the last argument 1. The literal is
  // split before the E because a hex escape would otherwise take that letter as another digit.
  EXPECT_EQ(calls_[0].stub,
            "\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00"s
            "\x04\x00\x00\x00Z\x00"
            "E\x00"
            "L\x00\x00\x00\x01\x00\x00\x00"s);
  EXPECT_EQ(calls_[0].authLevel, 6) << "packet privacy";
  EXPECT_EQ(calls_[1].opnum, 2);
  EXPECT_EQ(calls_[1].stub, "\x01\x00\x00\x00\x01\x00\x00\x00"s);
  calls_.clear();
  // The script still repeats the last row's 0xFFFFFFFF, hence 49001. The two arguments go out in
  // little-endian order, which also shows that the plain RebuildRoutingTable sends 1 and 1.
  EXPECT_EQ(RebuildRoutingTableEx("EXSRV", 7, 0x01020304), 49001);
  EXPECT_EQ(calls_[0].stub, "\x07\x00\x00\x00\x04\x03\x02\x01"s);
}

TEST_F(SaClient, ExceptionsAreTheirCodesAndOnlyAuthenticationRefusalsAreRetriedOnce) {
  StartDouble();
  const struct {
    DWORD first;
    size_t calls;
    LONG status;
  } cases[] = {{1741, 2, 0}, {1747, 2, 0}, {1748, 2, 0}, {1722, 1, 1722}, {5, 1, 5}, {1783, 1, 1783}};
  for (const auto& c : cases) {
    calls_.clear();
    // The first answer is an exception without a reply and the second a success. A code that is
    // not retried never reaches the second answer, so its own number comes back.
    Script({{c.first, {}}, {0, Status32(0)}});
    EXPECT_EQ(StartProxyGeneration("EXSRV", "ZEL", 1), c.status) << c.first;
    ASSERT_EQ(calls_.size(), c.calls) << c.first;
    if (c.calls == 2) {
      EXPECT_EQ(calls_[0].authLevel, 6) << c.first;
      EXPECT_EQ(calls_[1].authLevel, 5) << "the retry is at packet integrity";
    }
  }
  calls_.clear();
  // A single answer repeats without end, so a count of two shows that there is no third attempt.
  Script({{1748, {}}});
  EXPECT_EQ(RebuildRoutingTable("EXSRV"), 1748) << "the retry's status is final";
  EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(SaClient, IntegrityWhenConfiguredOrWhenTheRunTimeRefusesPrivacy) {
  StartDouble();
  // Privacy, level 6, is the default, and a missing value counts the same as 1. Only a stored 0 or
  // a lower limit in the run time brings the level down to 5.
  const struct {
    const char* obscure;  // nullptr: no value
    const char* maxLevel;
    BYTE level;
  } cases[] = {{nullptr, nullptr, 6}, {"\x01\0\0\0", nullptr, 6}, {"\0\0\0\0", nullptr, 5}, {nullptr, "5", 5}};
  for (const auto& c : cases) {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Exchange\\Security");
    if (c.obscure)
      SetRegistry("SOFTWARE\\Microsoft\\Exchange\\Security", u"Obscure wire data format", REG_DWORD,
                  std::string(c.obscure, 4));
    if (c.maxLevel)
      setenv("ZEL_RPC_MAX_AUTHN_LEVEL", c.maxLevel, 1);
    else
      unsetenv("ZEL_RPC_MAX_AUTHN_LEVEL");
    calls_.clear();
    EXPECT_EQ(RebuildRoutingTable("EXSRV"), 0);
    // One call even in the row with the limit: the lower level is settled before anything is sent,
    // unlike the retry after a server's refusal.
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].authLevel, c.level)
        << (c.obscure ? "obscure set" : "no value") << " max " << (c.maxLevel ? c.maxLevel : "-");
  }
}

TEST_F(SaClient, TheProtocolSequenceList) {
  EXPECT_EQ(Protseqs(),
            (std::vector<std::u16string>{u"ncalrpc", u"ncacn_ip_tcp", u"ncacn_spx", u"ncacn_np", u"ncacn_vns_ssp"}))
      << "the default list, with no NetBios sequences";
  // The names of the values matter here, not their data. A trailing digit is dropped, so tcp0 and
  // tcp1 both become ncacn_nb_tcp, and the duplicate is kept.
  for (const char16_t* name : {u"ncacn_nb_tcp0", u"ncacn_nb_tcp1", u"ncacn_nb_nb"})
    SetRegistry("Software\\Microsoft\\Rpc\\NetBios", name, REG_SZ, "x\0"s);
  EXPECT_EQ(Protseqs(),
            (std::vector<std::u16string>{u"ncalrpc", u"ncacn_ip_tcp", u"ncacn_spx", u"ncacn_np", u"ncacn_nb_tcp",
                                         u"ncacn_nb_tcp", u"ncacn_nb_nb", u"ncacn_vns_ssp"}));
  // A configured order replaces the default list. The empty entry between the commas is skipped,
  // and "netbios" expands in place to the three sequences set above.
  SetRegistry("Software\\Microsoft\\Exchange\\Exchange Provider", u"Rpc_Binding_Order", REG_SZ,
              Wide(u"ncacn_np,,netbios,ncalrpc"));
  EXPECT_EQ(Protseqs(),
            (std::vector<std::u16string>{u"ncacn_np", u"ncacn_nb_tcp", u"ncacn_nb_tcp", u"ncacn_nb_nb", u"ncalrpc"}));
  // A NetBios value that names "netbios" again ends in a finite list.
  SetRegistry("Software\\Microsoft\\Rpc\\NetBios", u"netbios7", REG_SZ, "x\0"s);
  // Without its digit, netbios7 reads "netbios" and would expand into itself again. The list stays
  // within kMaxProtseqs, and the entry behind the expansion still gets its place.
  std::vector<std::u16string> looped = Protseqs();
  EXPECT_LE(looped.size(), kMaxProtseqs);
  EXPECT_EQ(looped.back(), u"ncalrpc");
}

TEST_F(SaClient, StringBindingsPerProtocolSequence) {
  // A null result means that the sequence cannot be used for this address; it is turned into
  // "(none)" because a string cannot be built from null. A non-null one is freed after it has been
  // copied.
  auto compose = [](const char16_t* protseq, const char16_t* address) {
    RPC_WSTR text = ComposeStringBinding(protseq, address, &kSystemAttendantClientInterface);
    std::u16string out = text ? text : u"(none)";
    if (text) RpcStringFreeW(&text);
    return zel::sarpc::AsciiOf(out);
  };
  const std::string uuid = "469d6ec0-0d87-11ce-b13f-00aa003bac6c@";
  EXPECT_EQ(compose(u"ncalrpc", u"\\\\exsrv"), uuid + "ncalrpc:") << "this computer in other case: a local call";
  EXPECT_EQ(compose(u"NCALRPC", u"\\\\OTHER"), "(none)");
  EXPECT_EQ(compose(u"ncacn_np", u"\\\\EXSRV"), uuid + "ncacn_np:\\\\EXSRV");
  // A computer name of 16 characters is refused.
  EXPECT_EQ(compose(u"ncacn_np", u"\\\\SIXTEENCHARNAME1"), "(none)");
  EXPECT_EQ(compose(u"ncacn_ip_tcp", u"\\\\EXSRV"), uuid + "ncacn_ip_tcp:EXSRV");
  EXPECT_EQ(compose(u"ncacn_spx", u"\\\\EXSRV"), "(none)") << "not served by this run time";
}

TEST_F(SaClient, TheFirstWorkingSequenceWinsAndNoneIsNoBinding) {
  StartDouble();
  SystemAttendantBinding binding;
  ASSERT_EQ(BindSystemAttendant(&binding, u"exsrv", &kSystemAttendantClientInterface), 0);
  ASSERT_NE(binding.handle, nullptr);
  RPC_WSTR text = nullptr;
  ASSERT_EQ(RpcBindingToStringBindingW(binding.handle, &text), RPC_S_OK);
  // The composed string had no endpoint, so the name in brackets was filled in while binding. The
  // local sequence wins because it is first in the default list.
  EXPECT_EQ(zel::sarpc::AsciiOf(text), "469d6ec0-0d87-11ce-b13f-00aa003bac6c@ncalrpc:[MSExchangeSA]");
  RpcStringFreeW(&text);
  UnbindSystemAttendant(&binding);
  EXPECT_EQ(binding.handle, nullptr);

  // Finding no usable sequence is not an error of the bind itself: it returns 0 and leaves the
  // handle null. Callers have to look at the handle.
  ASSERT_EQ(BindSystemAttendant(&binding, u"OTHER", &kSystemAttendantClientInterface), 0);
  EXPECT_EQ(binding.handle, nullptr) << "no sequence reaches another computer";
  EXPECT_EQ(RebuildRoutingTable("OTHER"), RPC_S_INVALID_BINDING) << "the call fails in the run time";
  EXPECT_EQ(RebuildRoutingTable("SERVERNAMEOF16CH"), RPC_S_INVALID_NET_ADDR);
  EXPECT_EQ(Calls(), 0u);

  server_.Stop();
  // Registers an endpoint by hand after the server has stopped. The lookup succeeds and the call
  // fails only on connecting, which gives a different status from having no endpoint at all. It is
  // unregistered below so that later tests do not find it.
  ASSERT_EQ(zel::sarpc::EpRegister(zel::sarpc::kSystemAttendantInterface, u"ncalrpc", u"MSExchangeSA"), RPC_S_OK);
  EXPECT_EQ(RebuildRoutingTable("EXSRV"), RPC_S_SERVER_UNAVAILABLE) << "an endpoint nobody listens on";
  zel::sarpc::EpUnregister(zel::sarpc::kSystemAttendantInterface, u"ncalrpc");
}

TEST_F(SaClient, NoMemoryMeansNoCall) {
  StartDouble();
  SIZE_T live = ZelGlobalLiveBlocks();
  EXPECT_EQ(StartProxyGeneration("EXSRV", "ZEL", 1), 0);
  EXPECT_EQ(ZelGlobalLiveBlocks(), live) << "every block of a request is freed";
  size_t before = Calls();
  // Makes the nth allocation from here fail. The order is fixed: first the server name, then the
  // address type, then four for the binding context, whose failure has a status of its own. A new
  // allocation in the client would shift these numbers.
  ZelFailGlobalAlloc(1);
  EXPECT_EQ(StartProxyGeneration("EXSRV", "ZEL", 1), 8) << "the server name";
  ZelFailGlobalAlloc(2);
  EXPECT_EQ(StartProxyGeneration("EXSRV", "ZEL", 1), 8) << "the address type";
  for (unsigned nth : {3u, 4u, 5u, 6u}) {
    ZelFailGlobalAlloc(nth);
    EXPECT_EQ(StartProxyGeneration("EXSRV", "ZEL", 1), RPC_S_OUT_OF_MEMORY)
        << "the binding context, allocation " << nth;
  }
  ZelFailGlobalAlloc(0);
  EXPECT_EQ(Calls(), before);
  // Back at the starting count, so blocks obtained before the failing one were freed as well.
  EXPECT_EQ(ZelGlobalLiveBlocks(), live);
}

TEST_F(SaClient, ProgressComesBackInTheRepliesByteOrder) {
  StartDouble(true);
  zel::sarpc::NdrWriter w(true);
  // Eight 16-bit fields, then five 32-bit numbers: the four counters and, last, the return value.
  // That makes 16 + 20 = 36 bytes, written big-endian to match the server.
  for (WORD v : {1996, 5, 3, 8, 12, 30, 15, 250}) w.Put16(v);
  for (DWORD c : {1u, 0u, 40u, 41u, 0u}) w.Put32(c);
  Script({{0, w.Bytes()}});
  ProxyProgressRecord record{};
  DWORD c1 = 9, c2 = 9, c3 = 9, c4 = 9;
  ASSERT_EQ(GetProxyGenerationProgress("EXSRV", &record, &c1, &c2, &c3, &c4), 0);
  EXPECT_EQ(record.values[0], 1996);
  EXPECT_EQ(record.values[7], 250);
  EXPECT_EQ(c1, 1u);
  EXPECT_EQ(c2, 0u);
  EXPECT_EQ(c3, 40u);
  EXPECT_EQ(c4, 41u);
  EXPECT_TRUE(calls_.back().stub.empty()) << "procedure 7 sends nothing";

  // Twenty bytes still contain the whole first counter (16 + 4), yet c1 keeps its 9: the outputs
  // are set only once the complete reply has been read.
  Script({{0, w.Bytes().substr(0, 20)}});
  c1 = 9;
  EXPECT_EQ(GetProxyGenerationProgress("EXSRV", &record, &c1, &c2, &c3, &c4), RPC_X_BAD_STUB_DATA);
  EXPECT_EQ(c1, 9u) << "a short reply writes nothing";
}

namespace {

// zelsa run by hand: started, waited for, stopped with SIGTERM.
class Zelsa {
 public:
  // The child's standard output goes into a pipe, and the constructor reads from it up to the
  // first newline, so it returns once the server has announced itself. If the pipe, the fork or
  // the program fails, no such line arrives and ready() stays false.
  Zelsa() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execl(kZelsa.c_str(), "zelsa", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char line[64] = {};
    size_t got = 0;
    while (got < sizeof line - 1 && ::read(out[0], line + got, 1) == 1 && line[got] != '\n') ++got;
    ::close(out[0]);
    ready_ = std::string(line, got) == "zelsa: serving MSExchangeSA";
  }
  ~Zelsa() { Stop(); }
  bool ready() const { return ready_; }
  int Stop() {
    // Makes a second call harmless, such as the destructor's after an explicit Stop. It also keeps
    // a failed fork's -1 away from kill, where it would address every process the user may signal.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Empties the directory and builds just what the server needs: a proxy pattern for the site, a
// declared address type ZEL, one gateway with a routing list and three mailboxes. The totals of 3
// in the tests come from those mailboxes.
void MakeSite() {
  std::vector<std::string> all;
  zel::dapi::DirListObjects("", &all);
  for (const std::string& dn : all) zel::dapi::DirDeleteObject(dn);
  const std::string site = "/o=ZEL/ou=SITE1/";
  zel::dapi::DirCreateObject(site + "cn=Configuration/cn=Site-Addressing", "Site-Addressing");
  zel::dapi::DirSetAttributes(site + "cn=Configuration/cn=Site-Addressing",
                              {{"Gateway-Proxy", {zel::dapi::DirValue::Text("ZEL:@ SITE1/ZEL")}}});
  zel::dapi::DirCreateObject(site + "cn=Configuration/cn=Addressing/cn=Address-Types/cn=ZEL:i386", "Addr-Type");
  zel::dapi::DirSetAttributes(site + "cn=Configuration/cn=Addressing/cn=Address-Types/cn=ZEL:i386",
                              {{"Address-Type", {zel::dapi::DirValue::Text("ZEL")}}});
  zel::dapi::DirCreateObject(site + "cn=Configuration/cn=Connections/cn=ZEL Gateway", "Mail-Gateway");
  zel::dapi::DirSetAttributes(site + "cn=Configuration/cn=Connections/cn=ZEL Gateway",
                              {{"Routing-List", {zel::dapi::DirValue::Text("ZEL:*;1")}}});
  for (const char* name : {"jdoe", "asmith", "bwong"})
    zel::dapi::DirCreateObject(site + "cn=Recipients/cn=" + name, "Mailbox");
}

// The setup program's loop: poll until the last two counters agree.
LONG WaitForGeneration(DWORD* done, DWORD* total) {
  // Up to 100 polls 20 ms apart, about two seconds, and then -1. A failed progress call ends the
  // loop at once with its own status.
  for (int i = 0; i < 100; ++i) {
    ProxyProgressRecord record{};
    DWORD types = 0, failed = 0;
    LONG status = GetProxyGenerationProgress("EXSRV", &record, &types, &failed, done, total);
    if (status != 0 || *done == *total) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace

TEST_F(SaClient, TheStandInRunByHandGeneratesProxiesAndRebuildsRouting) {
  MakeSite();
  Zelsa zelsa;
  ASSERT_TRUE(zelsa.ready());
  EXPECT_EQ(StartProxyGeneration("EXSRV", "ZEL", 1), 0);
  DWORD done = 0, total = 0;
  EXPECT_EQ(WaitForGeneration(&done, &total), 0);
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(done, 3u);
  zel::dapi::DirObject jdoe;
  ASSERT_EQ(zel::dapi::DirGetObject("/o=ZEL/ou=SITE1/cn=Recipients/cn=jdoe", &jdoe), ERROR_SUCCESS);
  ASSERT_NE(jdoe.Find("Proxy-Addresses"), nullptr);
  // The mailbox name goes in front of the "@" of the site's pattern: ZEL:@ SITE1/ZEL becomes
  // ZEL:jdoe@ SITE1/ZEL.
  EXPECT_EQ(jdoe.Find("Proxy-Addresses")->values[0].bytes, "ZEL:jdoe@ SITE1/ZEL");
  EXPECT_EQ(StartProxyGeneration("EXSRV", "SMTP", 1), 49003) << "an address type nobody declared";
  EXPECT_EQ(RebuildRoutingTable("EXSRV"), 0);
  EXPECT_EQ(zel::testsupport::ReadWholeFile(zel::win32::MachineFolder() / "routing.txt"),
            "ZEL:*;1\t/o=ZEL/ou=SITE1/cn=Configuration/cn=Connections/cn=ZEL Gateway\r\n");
  EXPECT_EQ(zelsa.Stop(), 0);
  // A clean stop takes the endpoints out of the map, so no binding is found. An endpoint left
  // behind would give RPC_S_SERVER_UNAVAILABLE instead.
  EXPECT_EQ(RebuildRoutingTable("EXSRV"), RPC_S_INVALID_BINDING) << "gone with its endpoints";
}

TEST_F(SaClient, TheStandInRunsAsTheSystemAttendantService) {
  MakeSite();
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = CreateServiceA(manager, "MSExchangeSA", "Microsoft Exchange System Attendant", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     kZelsa.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  SERVICE_STATUS status{};
  // StartServiceA returns before the service is ready, so its state is polled for up to 200 times
  // 10 ms. Stopping is awaited in the same way below, since the exit code counts only once the
  // service has stopped.
  for (int i = 0; i < 200 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_RUNNING; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(StartProxyGeneration("EXSRV", "ZEL", 1), 0);
  DWORD done = 0, total = 0;
  EXPECT_EQ(WaitForGeneration(&done, &total), 0);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(RebuildRoutingTable("EXSRV"), 0);
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  for (int i = 0; i < 200 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, 0u);
  // Deleting only marks the service; it disappears when it has stopped and its last handle is
  // closed, which is why both closes follow.
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}
