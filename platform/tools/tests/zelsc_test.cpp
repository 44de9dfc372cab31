// The zelsc tool, run as its own process against the test's machine: what
// it answers when a call or its command line fails. Under the sanitizers a
// handle left open fails the run as a leak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tools/tests/tool_run.h"

namespace {

TEST(Zelsc, EveryFailureIsReportedWithItsExitCode) {
  ASSERT_EQ(tooltest::Run("zelsc", {"create", "ZelscTest", "/bin/true"}).exit, 0);
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* out;  // the start of what it prints
  } cases[] = {
      {{"query", "NoSuchService"}, 1, "[SC] OpenService FAILED 1060"},
      {{"stop", "NoSuchService", "--wait"}, 1, "[SC] OpenService FAILED 1060"},
      {{"create", "ZelscTest", "/bin/true"}, 1, "[SC] CreateService FAILED"},
      {{"create", "ZelscTest"}, 2, ""},
      {{"query", "ZelscTest", "extra"}, 2, ""},
      {{"frobnicate", "ZelscTest"}, 2, ""},
      {{"stop", "ZelscTest", "--later"}, 2, ""},
      {{"stop", "ZelscTest"}, 1, "[SC] ControlService FAILED 1062"},
      {{"start", "ZelscTest"}, 1, "[SC] StartService FAILED"},
      {{"delete", "ZelscTest", "extra"}, 2, ""},
      {{"query"}, 2, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    tooltest::Result r = tooltest::Run("zelsc", c.args);
    EXPECT_EQ(r.exit, c.exit) << shown << r.out;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << shown << r.out;
  }
  tooltest::Result deleted = tooltest::Run("zelsc", {"delete", "ZelscTest"});
  EXPECT_EQ(deleted.exit, 0);
  EXPECT_EQ(deleted.out, "[SC] DeleteService SUCCESS\n");
}

}  // namespace
