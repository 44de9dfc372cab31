// The gateway service frame: console mode, the stop sequence from every
// source, pause and continue, exit codes, counted threads, and a run under
// the service control manager in a process of its own.
#include "gateway/service_control.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gateway/tests/service_double.h"
#include "platform/ui/window.h"
#include "platform/win32/console.h"
#include "platform/win32/service.h"

namespace {

using Calls = std::vector<std::string>;

// Runs WinMain with the given arguments on a thread of its own.
class ConsoleRun {
 public:
  // The order matters: the service state is reset and the arguments are in place before the thread
  // starts, since WinMain may read both at once.
  explicit ConsoleRun(std::vector<std::string> args, int show = SW_SHOWNORMAL) : args_(std::move(args)) {
    zel::gateway::ResetServiceState();
    // The pointers lead into the strings of args_, which must not change while the run lasts.
    for (auto& a : args_) argv_.push_back(a.data());
    // The closing null is not counted: three arguments make four entries and a count of 3.
    argv_.push_back(nullptr);
    SetProgramArguments(static_cast<int>(args_.size()), argv_.data());
    thread_ = std::thread([this, show] {
      static char commandLine[] = "";
      WinMain(nullptr, nullptr, commandLine, show);
      ended_ = true;
    });
  }
  // Covers a test that left early or a Join that timed out: a thread still joinable is told to
  // stop and then waited for, because destroying a joinable std::thread ends the program.
  ~ConsoleRun() {
    if (thread_.joinable()) {
      SignalStop();
      thread_.join();
    }
  }
  // Waits until the worker runs GatewayMain.
  bool WaitRunning() {
    // The double records "main" as the first act of the worker, after "start", so the name and
    // window it saved can be checked from then on.
    return WaitUntil([] {
      Calls c = Double().Calls();
      return std::find(c.begin(), c.end(), "main") != c.end();
    });
  }
  // Polls the flag rather than joining directly, so a run that hangs fails the test after a while.
  // On false the thread stays joinable and is left to the destructor.
  bool Join() {
    bool ok = WaitUntil([this] { return ended_.load(); });
    if (ok) thread_.join();
    return ok;
  }
  // Tries 1000 times with 5 ms between, so it gives up after about 5 seconds.
  template <typename F>
  static bool WaitUntil(F f) {
    for (int i = 0; i < 1000; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

// Meant for use after Join, when the run has set its final codes. The service-specific code is
// expected to be 0 in each test that asks.
DWORD ExitWin32() {
  DWORD w = 0, s = 0;
  zel::gateway::ExitCodes(&w, &s);
  EXPECT_EQ(s, 0u);
  return w;
}

// Each test starts from a reset double. A test with several runs must reset it again between them,
// or the calls of one run would show up in the next.
class ServiceFrame : public ::testing::Test {
 protected:
  void SetUp() override { Double().Reset(); }
};

// The second case shows that the switch is taken in either case and that a path is cut to its base
// name: "C:\X\GW1.EXE" becomes "GW1".
TEST_F(ServiceFrame, ConsoleModeTakesTheServiceNameAfterNotserv) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
  } cases[] = {{{"ZEL3EAPI", "NOTSERV", "GW1"}, "GW1"}, {{"ZEL3EAPI", "notserv", "C:\\X\\GW1.EXE"}, "GW1"}};
  for (const auto& c : cases) {
    Double().Reset();
    ConsoleRun run(c.args);
    ASSERT_TRUE(run.WaitRunning());
    EXPECT_FALSE(FServiceMode());
    EXPECT_EQ(Double().serviceName, c.name);
    HWND w = FindWindowA("ZEL", "ZEL Gateway");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Double().window, w);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_TRUE(IsIconic(w));  // shown with the start-up state, but it stays an icon
    EXPECT_FALSE(OpenIcon(w));
    // From here the run must end by itself; the calls, the exit code and the window's removal are
    // checked only after the join.
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ASSERT_TRUE(run.Join());
    EXPECT_EQ(Double().Calls(), (Calls{"start", "main", "main-end", "stop"}));
    EXPECT_EQ(ExitWin32(), 0u);
    EXPECT_FALSE(IsWindow(w));
  }
  Double().Reset();
  // Without a name after the switch the program returns before it starts the gateway, so no stop
  // is needed and nothing is recorded.
  ConsoleRun alone({"ZEL3EAPI", "NOTSERV"});
  ASSERT_TRUE(alone.Join());
  EXPECT_TRUE(Double().Calls().empty());
}

TEST_F(ServiceFrame, CtrlBreakAndTheWindowsCloseStopTheGatewayToo) {
  {
    // The inner block destroys the first run before the second one is built, as both use the same
    // service state.
    ConsoleRun run({"ZEL3EAPI", "NOTSERV", "GW1"});
    ASSERT_TRUE(run.WaitRunning());
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
    ASSERT_TRUE(run.Join());
  }
  // Called directly, with no run active: FALSE means this event is left to the next handler.
  EXPECT_EQ(ConsoleCtrlHandler(CTRL_CLOSE_EVENT), FALSE);
  Double().Reset();
  ConsoleRun run({"ZEL3EAPI", "NOTSERV", "GW1"});
  ASSERT_TRUE(run.WaitRunning());
  ASSERT_TRUE(PostMessageA(FindWindowA("ZEL", "ZEL Gateway"), WM_CLOSE, 0, 0));
  ASSERT_TRUE(run.Join());
  EXPECT_EQ(Double().Calls(), (Calls{"start", "main", "main-end", "stop"}));
}

TEST_F(ServiceFrame, PauseHoldsThePoolThreadsAndStopReleasesThem) {
  ConsoleRun run({"ZEL3EAPI", "NOTSERV", "GW1"});
  ASSERT_TRUE(run.WaitRunning());
  EXPECT_EQ(HrCheckPauseStop(), S_OK);
  GatewayCtrlHandler(SERVICE_CONTROL_CONTINUE);  // while running: nothing changes
  EXPECT_EQ(zel::gateway::CurrentStatus().dwCurrentState, SERVICE_RUNNING);

  GatewayCtrlHandler(SERVICE_CONTROL_PAUSE);
  EXPECT_EQ(zel::gateway::CurrentStatus().dwCurrentState, SERVICE_PAUSED);
  // 1 is not S_OK, so a value still at 1 shows that HrCheckPauseStop has not returned.
  std::atomic<HRESULT> first{1};
  std::thread pool([&] { first = HrCheckPauseStop(); });
  // Gives the thread time to reach the wait; without it the check below could pass merely because
  // the thread had not run yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(first, 1);  // held while paused
  GatewayCtrlHandler(SERVICE_CONTROL_INTERROGATE);
  // A second pause while paused adds nothing: the single continue below is enough to release the
  // thread.
  GatewayCtrlHandler(SERVICE_CONTROL_PAUSE);
  EXPECT_EQ(zel::gateway::CurrentStatus().dwCurrentState, SERVICE_PAUSED);
  GatewayCtrlHandler(SERVICE_CONTROL_CONTINUE);
  pool.join();
  EXPECT_EQ(first, S_OK);
  EXPECT_EQ(zel::gateway::CurrentStatus().dwCurrentState, SERVICE_RUNNING);

  GatewayCtrlHandler(SERVICE_CONTROL_PAUSE);
  std::atomic<HRESULT> second{1};
  std::thread waiting([&] { second = HrCheckPauseStop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Stopping from the paused state must wake the waiting thread with ZEL_E_STOP; otherwise the
  // join below would hang.
  GatewayCtrlHandler(SERVICE_CONTROL_STOP);
  waiting.join();
  EXPECT_EQ(second, ZEL_E_STOP);
  ASSERT_TRUE(run.Join());
  EXPECT_EQ(ExitWin32(), 0u);
}

// A failed start ends with 1069 although the double sets 1359 itself, and no "stop" follows it. A
// fatal error and an exception both end with 1359 and still run the stop; the exception skips
// "main-end" because it leaves the worker before its wait.
TEST_F(ServiceFrame, ExitCodesOfAFailedStartAndOfAFatalError) {
  struct Case {
    HRESULT start;
    bool fatal, throws;
    DWORD exit;
    Calls calls;
  } cases[] = {
      {E_FAIL, false, false, 1069, {"start"}},
      {S_OK, true, false, 1359, {"start", "main", "main-end", "stop"}},
      {S_OK, false, true, 1359, {"start", "main", "stop"}},
  };
  for (const auto& c : cases) {
    Double().Reset();
    // Set after Reset, which clears these fields, and before ConsoleRun, whose constructor starts
    // the thread that reads them.
    Double().startResult = c.start;
    Double().fatalInMain = c.fatal;
    Double().throwInMain = c.throws;
    ConsoleRun run({"ZEL3EAPI", "NOTSERV", "GW1"});
    ASSERT_TRUE(run.Join());
    EXPECT_EQ(ExitWin32(), c.exit);
    EXPECT_EQ(Double().Calls(), c.calls);
  }
}

TEST_F(ServiceFrame, CountedThreadsCountTheirStartAndEnd) {
  LONG volatile started = 0, finished = 0;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 5; ++i) {
    HANDLE h = CreateCountedThread(
        &started, &finished, nullptr, 0,
        [](LPVOID arg) {
          if (arg != nullptr) throw 1;  // absorbed, still counted
        },
        i == 2 ? static_cast<LPVOID>(&threads) : nullptr, 0, nullptr);
    ASSERT_NE(h, nullptr);
    threads.push_back(h);
  }
  // The counters are compared only after all five threads have ended, so finished must have been
  // raised before each thread's end.
  WaitForMultipleObjects(5, threads.data(), TRUE, 10000);
  EXPECT_EQ(started, 5);
  EXPECT_EQ(finished, 5);
  for (HANDLE h : threads) CloseHandle(h);
}

// The program under the service control manager, in a process of its own.
SERVICE_STATUS RunAsService(const char* program, bool startFails, bool control) {
  SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  std::string path = std::string(ZEL_BINDIR) + "/" + program;
  // A service left over from an interrupted run would make the creation below fail, so it is
  // removed first.
  if (SC_HANDLE old = OpenServiceA(scm, "ZEL Gateway Service", SERVICE_ALL_ACCESS)) {
    DeleteService(old);
    CloseServiceHandle(old);
  }
  SC_HANDLE s = CreateServiceA(scm, "ZEL Gateway Service", "ZEL Gateway Service", SERVICE_ALL_ACCESS,
                               SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path.c_str(),
                               nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(s, nullptr);
  // Set just around the start, so that the program started now sees it and later runs do not.
  if (startFails) setenv("ZEL_TEST_START_FAILS", "1", 1);
  EXPECT_TRUE(StartServiceA(s, 0, nullptr));
  unsetenv("ZEL_TEST_START_FAILS");
  SERVICE_STATUS status = {};
  // Polls for up to about 10 seconds and leaves the last answer in status, which the checks below
  // and the return value use. A failed query ends the wait early.
  auto waitFor = [&](DWORD state) {
    for (int i = 0; i < 2000 && QueryServiceStatus(s, &status) && status.dwCurrentState != state; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return status.dwCurrentState == state;
  };
  if (control) {
    EXPECT_TRUE(waitFor(SERVICE_RUNNING));
    EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE);
    EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_PAUSE, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_PAUSED);
    EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_INTERROGATE, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_PAUSED);
    EXPECT_TRUE(ControlService(s, SERVICE_CONTROL_CONTINUE, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    // The stop comes from a separate program, so the control really crosses processes. The quotes
    // keep the spaces of the service name in one argument.
    std::string command = "'" + std::string(ZEL_BINDIR) + "/zelsc' stop 'ZEL Gateway Service' >/dev/null 2>&1";
    int rc = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0);
  }
  // This wait also fills the status returned, so the exit codes the callers check are those of the
  // stopped service.
  EXPECT_TRUE(waitFor(SERVICE_STOPPED));
  DeleteService(s);
  CloseServiceHandle(s);
  CloseServiceHandle(scm);
  return status;
}

TEST(ServiceMode, ControlsFromOtherProcessesRunTheStopSequence) {
  SERVICE_STATUS s = RunAsService("zel_gateway_double_service", false, true);
  EXPECT_EQ(s.dwWin32ExitCode, 0u);
  EXPECT_EQ(s.dwServiceSpecificExitCode, 0u);
}

// The first run uses the double with a forced failure; the second starts the real program without
// one and must end with the same code.
TEST(ServiceMode, AFailedStartIsReportedWith1069) {
  EXPECT_EQ(RunAsService("zel_gateway_double_service", true, false).dwWin32ExitCode, 1069u);
  // The program as shipped: its MAPI side is not there yet, and says so.
  EXPECT_EQ(RunAsService("ZEL3EAPI", false, false).dwWin32ExitCode, 1069u);
}

}  // namespace
