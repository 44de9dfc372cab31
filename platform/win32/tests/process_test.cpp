// Conformance: processes started without a shell, hidden output, their own
// process group, and waits that time out without ending the child.
#include "platform/win32/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win32/files.h"
#include "testsupport/files.h"

namespace {

namespace fs = std::filesystem;

// Starts real programs through CreateProcessA and checks their exit codes, argument words, output,
// process group and behaviour when a wait times out. Start fills in the startup data and returns
// the handles, which the test uses for waits and then gives to Close. What the API itself cannot
// show is read from files the children write and from /proc, so the tests need a Linux host with
// /bin/sh and /bin/sleep.
std::string Read(const fs::path& p) { return zel::testsupport::ReadWholeFile(p); }

// The handles in info count only when started is true, and then the test must close them.
struct Child {
  BOOL started = FALSE;
  PROCESS_INFORMATION info{};
};

// The command is taken by value because CreateProcessA wants a writable buffer.
Child Start(std::string command, bool hidden, DWORD flags = 0) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (hidden) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    // Zero is SW_HIDE, and the field is read only because STARTF_USESHOWWINDOW is set.
    startup.wShowWindow = 0;
  }
  Child r;
  r.started =
      CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &r.info);
  return r;
}

void Close(Child& r) {
  CloseHandle(r.info.hThread);
  CloseHandle(r.info.hProcess);
}

}  // namespace

TEST(Processes, ExitCodesAndWords) {
  fs::path out = zel::win32::MachineFolder() / "words.txt";
  // The shell receives -c, the script, zero and "one two" as separate words. It takes zero as $0
  // and "one two" as $1, so $# is 1 and the file holds "1 one two".
  Child r = Start("/bin/sh -c \"echo $# \\\"$1\\\" > " + out.string() + "; exit 3\" zero \"one two\"", true);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(WaitForSingleObject(r.info.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(r.info.hProcess, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(Read(out), "1 one two\n") << "quotes group a word; no shell splits them again";
  Close(r);
  Child none = Start("NOSUCHPROGRAM.EXE x", true);
  EXPECT_FALSE(none.started);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Processes, HiddenOutputAndAGroupOfItsOwn) {
  Child r = Start("/bin/sleep 5", true, CREATE_NEW_PROCESS_GROUP);
  ASSERT_TRUE(r.started);
  std::string pid = std::to_string(r.info.dwProcessId);
  std::error_code ec;
  fs::path output;
  // The child may not have its output redirected yet when the start returns, so this polls for up
  // to 100 times 10 ms. The error code overload keeps an unreadable link from throwing.
  for (int i = 0; i < 100 && (output = fs::read_symlink("/proc/" + pid + "/fd/1", ec)) != "/dev/null"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(output, "/dev/null");
  EXPECT_EQ(fs::read_symlink("/proc/" + pid + "/fd/2", ec), "/dev/null");
  std::istringstream stat(Read("/proc/" + pid + "/stat"));
  std::string field, group;
  // The fifth field of stat is the process group. Splitting at blanks works here because the
  // second field, the program name, contains none.
  for (int i = 0; i < 5 && stat >> field; ++i) group = field;
  EXPECT_EQ(group, pid) << "the child leads its own process group";
  ::kill(static_cast<pid_t>(r.info.dwProcessId), SIGTERM);
  EXPECT_EQ(WaitForSingleObject(r.info.hProcess, 10000), WAIT_OBJECT_0);
  Close(r);
}

TEST(Processes, AWaitThatTimesOutLeavesTheChildRunning) {
  fs::path marker = zel::win32::MachineFolder() / "late.txt";
  // A marker left by an earlier run would satisfy the check at the end without the child having
  // done anything.
  fs::remove(marker);
  Child r = Start("/bin/sh -c \"sleep 0.4; echo done > " + marker.string() + "\"", true);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(WaitForSingleObject(r.info.hProcess, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(r.info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // Closing the handles does not end the child, which still has to write the marker.
  Close(r);
  for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Read(marker), "done\n") << "the child was not ended by the wait";
}
