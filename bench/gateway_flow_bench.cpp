// Messages per second through the running gateway each way: the service
// ZEL3EAPI under the service control manager with the real zel_in and
// zel_out, the machine's store and the handlers, with 1, 2, 4 and 8 pool
// threads a handler; beside it a plain copy of the same files, the ceiling
// of anything that moves them.
//
// Each iteration pauses the service, puts a batch into MTS-OUT (or delivers
// it into OUT), and times from the continue until the last message has
// come out on the other side. The program makes its own machine folder (a
// fresh Exchange server made with zelexchange and the gateway installed as
// setup installs it) and removes it at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gateway/e2e/e2e_support.h"
#include "gateway/e2e/gateway_install.h"
#include "gateway/service_events.h"
#include "platform/dapi/directory.h"
#include "platform/mapi/store.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/tools/mta_submit.h"
#include "platform/win32/computer_name.h"
#include "platform/win32/service.h"

namespace {

namespace fs = std::filesystem;
using namespace gateway_e2e;
using zel::mapi::ComPtr;

constexpr int kBatch = 100;
constexpr const char* kService = "ZEL Gateway Service";
const std::string kDir = "C:\\zel3\\gates\\exchange";
const std::string kIn = kDir + "\\IN", kOut = kDir + "\\OUT";

// A file from the switch for the site's mailbox ASMITH, under the gateway
// address its proxy generation gives it, so that every recipient resolves
// against the global address list as real mail does.
std::string SwitchFile(int n) {
  std::string subject = "bench " + std::to_string(n);
  return "X-Tnef-Attach:\r\nMAIL FROM:alice@switch\r\nRCPT TO:ASMITH@ SITE/ORG\r\nDATA:\r\nX-Message-Class:IPM.Note\r\n"
         "Date:Sat, 05 Jul 1997 14:03:09 UT\r\nX-Message-ID:B-" +
         std::to_string(n) +
         "\r\nFrom:alice@switch\r\n"
         "TO:ASMITH@ SITE/ORG\r\n\r\nSubject:" +
         subject +
         "\r\nPriority:Normal\r\nImportance:Normal\r\nRrq:No\r\n"
         "----beginbody:" +
         std::to_string(subject.size() + 2) + "\r\n" + subject + "\r\n\r\n----endbody\r\n";
}

class Machine {
 public:
  Machine() {
    char templ[] = "/tmp/zel-flow-bench-XXXXXX";
    folder_ = mkdtemp(templ);
    ::setenv("ZEL_MACHINE", folder_.c_str(), 1);
    Ran server = RunProgram("zelexchange", {"install"});
    ok_ = server.exit == 0;
    std::string failure;
    ok_ = ok_ && SUCCEEDED(InstallGateway(instance_, &failure));
    ok_ = ok_ && SUCCEEDED(zel::mapi::OpenMachineStore(store_.put())) &&
          SUCCEEDED(zel::tools::OpenGatewayFolder(store_.get(), "out", mtsOut_.put())) &&
          SUCCEEDED(zel::tools::OpenGatewayFolder(store_.get(), "in", mtsIn_.put()));
  }
  ~Machine() {
    Stop();
    RunProgram("zelexchange", {"stop"});
    mtsIn_.reset();
    mtsOut_.reset();
    store_.reset();
    fs::remove_all(folder_);
  }
  bool ok() const { return ok_; }

  // The service running with this many pool threads a handler.
  bool Run(long threads) {
    if (running_ == threads) return true;
    Stop();
    instance_.inboundThreads = instance_.outboundThreads = threads;
    std::string block;
    if (FAILED(FirstSettingsBlock(instance_, &block)) ||
        zel::dapi::DirSetAttributes(GatewayObjectDn(instance_),
                                    {{"Extension-Data", {zel::dapi::DirValue::Bytes(block)}}}) != ERROR_SUCCESS)
      return false;
    size_t started = EventsWithId(kEventGatewayStarted).size();
    if (RunProgram("zelsc", {"start", kService}).exit != 0 ||
        !WaitUntil([&] { return EventsWithId(kEventGatewayStarted).size() > started; }))
      return false;
    running_ = threads;
    return true;
  }
  void Stop() {
    if (running_ == 0) return;
    RunProgram("zelsc", {"stop", kService, "--wait"});
    running_ = 0;
  }
  bool Control(DWORD control, DWORD state) {
    SC_HANDLE m = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE s = m ? OpenServiceA(m, kService, SERVICE_ALL_ACCESS) : nullptr;
    SERVICE_STATUS status{};
    bool ok = s && ControlService(s, control, &status) &&
              WaitUntil([&] { return QueryServiceStatus(s, &status) && status.dwCurrentState == state; }, 10000);
    if (s) CloseServiceHandle(s);
    if (m) CloseServiceHandle(m);
    return ok;
  }
  bool Pause() { return Control(SERVICE_CONTROL_PAUSE, SERVICE_PAUSED); }
  bool Continue() { return Control(SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING); }

  ULONG Count(IMAPIFolder* folder) {
    ComPtr<IMAPITable> table;
    ULONG n = 0;
    if (SUCCEEDED(folder->GetContentsTable(0, table.put()))) table->GetRowCount(0, &n);
    return n;
  }
  void Empty(IMAPIFolder* folder) {
    ComPtr<IMAPITable> table;
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    LPSRowSet rows = nullptr;
    if (FAILED(folder->GetContentsTable(0, table.put())) ||
        FAILED(HrQueryAllRows(table.get(), LPSPropTagArrayOf(columns), nullptr, nullptr, 0, &rows)))
      return;
    zel::mapi::RowSet own(rows);
    std::vector<SBinary> ids;
    for (ULONG i = 0; i < rows->cRows; ++i) ids.push_back(rows->aRow[i].lpProps[0].Value.bin);
    ENTRYLIST list{static_cast<ULONG>(ids.size()), ids.data()};
    if (!ids.empty()) folder->DeleteMessages(&list, 0, nullptr, 0);
  }
  IMAPIFolder* mtsIn() { return mtsIn_.get(); }
  IMAPIFolder* mtsOut() { return mtsOut_.get(); }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool ok_ = false;
  GatewayInstance instance_;
  long running_ = 0;
  ComPtr<IMsgStore> store_;
  ComPtr<IMAPIFolder> mtsOut_, mtsIn_;
};

Machine* g_machine = nullptr;

void RemoveFiles(const std::string& windowsDir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(zel::win32::HostPath(windowsDir), ec)) fs::remove(e.path(), ec);
}

void BM_OutboundThroughTheGateway(benchmark::State& state) {
  Machine& m = *g_machine;
  if (!m.Run(state.range(0))) return state.SkipWithError("the service does not start");
  zel::tools::MessageDescription d;
  d.hasFrom = true;
  d.from.address = "ASMITH";
  d.recipients.push_back({zel::tools::RecipientKind::kTo, {"Bob", "ZEL", "bob@switch"}});
  d.body = "A message of the benchmark.\r\n";
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFiles(kIn);
    if (!m.Pause()) return state.SkipWithError("no pause");
    std::string error;
    for (int i = 0; i < kBatch; ++i) {
      d.subject = "bench " + std::to_string(i);
      if (FAILED(zel::tools::SubmitToMtsOut(d, &error, nullptr))) return state.SkipWithError(error.c_str());
    }
    state.ResumeTiming();
    m.Continue();
    if (!WaitUntil([&] { return m.Count(m.mtsOut()) == 0 && CompleteFiles(kIn).size() == kBatch; }, 120000))
      return state.SkipWithError("the batch does not come through");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_InboundThroughTheGateway(benchmark::State& state) {
  Machine& m = *g_machine;
  if (!m.Run(state.range(0))) return state.SkipWithError("the service does not start");
  for (auto _ : state) {
    state.PauseTiming();
    m.Empty(m.mtsIn());
    if (!m.Pause()) return state.SkipWithError("no pause");
    for (int i = 0; i < kBatch; ++i) Deliver(kOut, "B" + std::to_string(i) + ".TXT", SwitchFile(i));
    state.ResumeTiming();
    m.Continue();
    if (!WaitUntil([&] { return CompleteFiles(kOut).empty() && m.Count(m.mtsIn()) == kBatch; }, 120000))
      return state.SkipWithError("the batch does not come through");
  }
  // The figures count only when the messages took the whole road: the
  // recipient resolved to the mailbox.
  if (RunProgram("zelmta", {"show", "1"}).out.find("To: Ann Smith <EX:/o=ORG/ou=SITE/cn=Recipients/cn=ASMITH>") ==
      std::string::npos)
    return state.SkipWithError("the recipient does not resolve");
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The ceiling: the same files copied from one directory into another.
void BM_PlainCopyOfTheFiles(benchmark::State& state) {
  fs::path from = fs::path(g_machine->folder()) / "copy-from", to = fs::path(g_machine->folder()) / "copy-to";
  fs::create_directories(from);
  for (int i = 0; i < kBatch; ++i) std::ofstream(from / ("B" + std::to_string(i) + ".TXT")) << SwitchFile(i);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(to);
    fs::create_directories(to);
    state.ResumeTiming();
    for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), to / e.path().filename());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Both roads with 1, 2, 4 and 8 pool threads.
void PoolSizes(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 2, 4, 8}) b->Arg(threads);
  b->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_OutboundThroughTheGateway)->Apply(PoolSizes);
BENCHMARK(BM_InboundThroughTheGateway)->Apply(PoolSizes);
BENCHMARK(BM_PlainCopyOfTheFiles)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Machine machine;
  if (!machine.ok()) {
    std::fprintf(stderr, "gateway_flow_bench: the machine cannot be made in %s\n", machine.folder().c_str());
    return 1;
  }
  g_machine = &machine;
  benchmark::RunSpecifiedBenchmarks();
  g_machine = nullptr;
  benchmark::Shutdown();
  return 0;
}
