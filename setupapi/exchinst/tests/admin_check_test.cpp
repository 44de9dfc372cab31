// The administrator test over the token's group list.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/win32/files.h"
#include "setupapi/exchinst/admin_check.h"
#include "setupapi/exchinst/exchinst.h"

using namespace std::string_literals;
using zel::exchinst::FGroupsHoldAdministrators;

// Checks the administrator test at two levels: FGroupsHoldAdministrators on hand-built token group
// lists, and FRunningAsAdministrator on real processes. The first needs only bytes, which
// BuildSid's layout test pins down beforehand. The second depends on the user id and on who owns
// the machine folder, so it forks children that change their user and report through their exit
// codes.
TEST(Administrator, SidLayout) {
  EXPECT_EQ(zel::exchinst::BuildSid(5, {32, 544}), "\x01\x02\x00\x00\x00\x00\x00\x05\x20\x00\x00\x00\x20\x02\x00\x00"s);
}

TEST(Administrator, GroupLists) {
  const std::string admins = "\x01\x02\x00\x00\x00\x00\x00\x05\x20\x00\x00\x00\x20\x02\x00\x00"s;
  // Differs from the administrators' SID only in the last sub-authority, 0x221 instead of 0x220,
  // so a match on the common prefix would fail the "users only" case.
  const std::string users = "\x01\x02\x00\x00\x00\x00\x00\x05\x20\x00\x00\x00\x21\x02\x00\x00"s;
  const std::string everyone = "\x01\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00"s;
  const std::string enabled = "\x04\x00\x00\x00"s;
  // A list is a four-byte little-endian count, then for each group four bytes of attributes and
  // its SID. SIDs vary in length, 12 bytes for everyone and 16 for the others, so the walk must
  // step by each one's own size.
  struct Case {
    const char* what;
    std::string groups;
    bool admin;
  } cases[] = {
      {"administrators after others", "\x03\0\0\0"s + enabled + everyone + enabled + users + enabled + admins, true},
      {"users only", "\x02\0\0\0"s + enabled + everyone + enabled + users, false},
      {"no groups", "\0\0\0\0"s, false},
      {"count beyond the list", "\x02\0\0\0"s + enabled + everyone, false},
      {"larger than the buffer", "\x01\0\0\0"s + enabled + admins + std::string(1024, '\0'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(FGroupsHoldAdministrators(c.groups), c.admin) << c.what;
}

TEST(Administrator, ThisProcess) {
  // The host's administrator, or the owner of the machine folder (this
  // test's own).
  EXPECT_EQ(FRunningAsAdministrator(), TRUE);
  if (geteuid() != 0) GTEST_SKIP() << "another user's machine folder needs the host's administrator to make";
  // Another user, on a machine folder that is not his, and on his own.
  const std::string machine = zel::win32::MachineFolder().string();
  // The user is changed in a child because a process that gives up root in all three ids cannot
  // take it back, and the parent still needs root for chown.
  pid_t child = fork();
  if (child == 0) {
    // Exit code 2 keeps a failed change of user apart from a wrong answer, which is 1. _exit
    // leaves without running the test runner's cleanup a second time.
    if (setresuid(54321, 54321, 54321) != 0) _exit(2);
    bool foreign = FRunningAsAdministrator();
    _exit(foreign ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not the administrator of root's machine";
  ASSERT_EQ(chown(machine.c_str(), 54321, 54321), 0);
  child = fork();
  if (child == 0) {
    if (setresuid(54321, 54321, 54321) != 0) _exit(2);
    _exit(FRunningAsAdministrator() ? 0 : 1);
  }
  waitpid(child, &status, 0);
  // Ownership goes back to root before the result is judged, so a wrong answer does not leave the
  // folder with the other user.
  EXPECT_EQ(chown(machine.c_str(), 0, 0), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the administrator of his own machine";
}
