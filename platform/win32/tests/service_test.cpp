// Conformance: service entries, a service running in its own process, and
// controls sent to it from this process and from zelsc in a third.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win32/files.h"
#include "platform/win32/registry.h"
#include "platform/win32/service.h"

namespace {

// Runs the service control calls against a real program, zel_test_service, which the manager
// starts as a separate process. The fixture creates a stopped entry named ZelTestSvc for each test
// and removes it afterwards. Tests start it, send controls and poll its status, and they read the
// line it writes to test-service.txt to learn its process id and arguments. That line is complete
// once the service shows as running, because the program closes the file before it first reports a
// state.
const std::string kProgram = std::string(ZEL_BINDIR) + "/zel_test_service";

// The entry's name is fixed and lives outside this process, so both ends of a test clean up: SetUp
// clears a leftover before creating, and TearDown stops, waits and then deletes.
struct Services : ::testing::Test {
  void SetUp() override {
    scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm, nullptr);
    // Whatever an earlier run left.
    if (SC_HANDLE old = OpenServiceA(scm, "ZelTestSvc", SERVICE_ALL_ACCESS)) {
      SERVICE_STATUS s;
      ControlService(old, SERVICE_CONTROL_STOP, &s);
      // Deleting a running service only marks it and its name stays taken until it stops, so the
      // wait has to come before the delete for the create below to succeed.
      WaitFor(old, SERVICE_STOPPED);
      DeleteService(old);
      CloseServiceHandle(old);
    }
    service = CreateServiceA(scm, "ZelTestSvc", "ZEL Test Service", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kProgram.c_str(), nullptr, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(service, nullptr);
  }
  void TearDown() override {
    // Null here means that the create failed or that the test deleted the entry and closed the
    // handle itself. The result of the stop is ignored because the service may already be stopped.
    if (service != nullptr) {
      SERVICE_STATUS s;
      ControlService(service, SERVICE_CONTROL_STOP, &s);
      WaitFor(service, SERVICE_STOPPED);
      DeleteService(service);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(scm);
  }
  // Polls every 10 ms for at most 20 seconds and returns the last status read, whether or not the
  // state was reached. Callers that depend on the state must check it in the result.
  static SERVICE_STATUS WaitFor(SC_HANDLE h, DWORD state) {
    SERVICE_STATUS s = {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (QueryServiceStatus(h, &s) && s.dwCurrentState != state && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s;
  }
  // Gives the process id followed by the start arguments, separated by spaces, or an empty string
  // if the file can't be read.
  static std::string Recorded() {
    std::ifstream in(zel::win32::MachineFolder() / "test-service.txt");
    std::string line;
    std::getline(in, line);
    return line;
  }
  SC_HANDLE scm = nullptr;
  SC_HANDLE service = nullptr;
};

TEST_F(Services, EntryHoldsItsConfigurationAndStartsStopped) {
  SERVICE_STATUS s = {};
  ASSERT_TRUE(QueryServiceStatus(service, &s));
  EXPECT_EQ(s.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(s.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  // The name differs from the fixture's only in case, so this also checks that service names are
  // compared without regard to case.
  EXPECT_EQ(CreateServiceA(scm, "zeltestsvc", nullptr, 0, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, 0, "x",
                           nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZelTestSvc", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  char data[512] = {};
  DWORD size = sizeof data, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "ImagePath", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(std::string(data), kProgram);
  DWORD start = 0;
  // The query before this one left the string's length in size, so it is set back to the 4 bytes
  // of a DWORD.
  size = 4;
  EXPECT_EQ(RegQueryValueExA(key, "Start", nullptr, &type, reinterpret_cast<BYTE*>(&start), &size), ERROR_SUCCESS);
  EXPECT_EQ(start, SERVICE_DEMAND_START);
  RegCloseKey(key);

  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &s));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(OpenServiceA(scm, "NoSuchService", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(OpenSCManagerA("\\\\ELSEWHERE-XYZ", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
}

TEST_F(Services, ControlsReachTheServiceInItsOwnProcessAndZelscStopsIt) {
  LPCSTR args[] = {"alpha", "beta"};
  ASSERT_TRUE(StartServiceA(service, 2, args));
  SERVICE_STATUS s = WaitFor(service, SERVICE_RUNNING);
  ASSERT_EQ(s.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(s.dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE);
  std::string recorded = Recorded();
  // The line reads like "1234 ZelTestSvc alpha beta". Cutting at the first space drops the process
  // id, which changes with each run. The first argument is the entry's name, not the "TEST" in the
  // program's own dispatch table.
  EXPECT_EQ(recorded.substr(recorded.find(' ')), " ZelTestSvc alpha beta");
  EXPECT_FALSE(StartServiceA(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &s));
  EXPECT_EQ(s.dwCurrentState, SERVICE_PAUSED);
  // The service's handler has no case for this control; its default branch reports the current
  // state again, so a paused service must still answer paused.
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &s));
  EXPECT_EQ(s.dwCurrentState, SERVICE_PAUSED);
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_CONTINUE, &s));
  EXPECT_EQ(s.dwCurrentState, SERVICE_RUNNING);
  EXPECT_FALSE(ControlService(service, 99, &s));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);

  // The quotes keep a folder name with spaces in one piece for the shell. With --wait the command
  // should return only after the service has stopped, which is why the status below is queried
  // once and not polled.
  std::string command = "'" + std::string(ZEL_BINDIR) + "/zelsc' stop zeltestsvc --wait >/dev/null 2>&1";
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(QueryServiceStatus(service, &s));
  EXPECT_EQ(s.dwCurrentState, SERVICE_STOPPED);
  // The program sets 42 and 7 just before its last report, and both must still be readable after
  // its process has gone.
  EXPECT_EQ(s.dwWin32ExitCode, 42u);
  EXPECT_EQ(s.dwServiceSpecificExitCode, 7u);
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &s));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
}

TEST_F(Services, AServiceProcessThatDiesShowsAsAbortedAndADeletedOneGoesAtItsStop) {
  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  ASSERT_EQ(WaitFor(service, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // The conversion ends at the first space, so it takes just the process id from the line.
  pid_t pid = static_cast<pid_t>(std::stol(Recorded()));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  SERVICE_STATUS s = WaitFor(service, SERVICE_STOPPED);
  EXPECT_EQ(s.dwCurrentState, SERVICE_STOPPED);
  // A killed process can't report its own end, so the stopped state and this code have to come
  // from the manager's side.
  EXPECT_EQ(s.dwWin32ExitCode, ERROR_PROCESS_ABORTED);

  ASSERT_TRUE(StartServiceA(service, 0, nullptr));
  ASSERT_EQ(WaitFor(service, SERVICE_RUNNING).dwCurrentState, SERVICE_RUNNING);
  // The service is running, so this only marks the entry: a second delete is refused, yet the name
  // can still be opened until the stop.
  ASSERT_TRUE(DeleteService(service));
  EXPECT_FALSE(DeleteService(service));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  SC_HANDLE again = OpenServiceA(scm, "ZelTestSvc", SERVICE_ALL_ACCESS);
  EXPECT_NE(again, nullptr);
  CloseServiceHandle(again);
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &s));
  // The control can return while the service is still stopping, so the name is tried until it no
  // longer opens. Each handle gained on the way is closed before the next try. The fixture's own
  // handle stays open throughout, and the entry must go regardless.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((again = OpenServiceA(scm, "ZelTestSvc", SERVICE_ALL_ACCESS)) != nullptr &&
         std::chrono::steady_clock::now() < deadline) {
    CloseServiceHandle(again);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(again, nullptr);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZelTestSvc", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  CloseServiceHandle(service);
  // Tells TearDown that there is nothing left to stop, delete or close.
  service = nullptr;
}

TEST(ServiceDispatcher, AProgramNotStartedByTheManagerCannotConnect) {
  std::string command = "ZEL_SERVICE_NAME= '" + kProgram + "' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // An exit status keeps only 8 bits and the program returns its error modulo 256, so 1063 arrives
  // as 39.
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT % 256));
  SERVICE_TABLE_ENTRYA table[] = {{nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
  EXPECT_EQ(RegisterServiceCtrlHandlerA("X", [](DWORD) {}), nullptr);
}

}  // namespace
