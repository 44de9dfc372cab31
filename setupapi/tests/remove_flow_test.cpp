// The remove flow after an install: what goes, what stays, and the ways it
// stops early.
#include <gtest/gtest.h>

#include "setupapi/tests/setup_run_fixture.h"

namespace setuptest {
namespace {

// Installs a gateway before each test and then runs setup again with answers that remove it. SetUp
// must end in a complete install, or the test body does not run. The tests then read the service,
// registry, directory and drive through the base class to tell what the removal took. Two of them
// cover runs that end early, on a service that will not stop and on a machine with no instance
// left.
class Remove : public SetupFlows {
 protected:
  void SetUp() override {
    SetupFlows::SetUp();
    ASSERT_TRUE(Run(InstallAnswers() + ServiceAnswers()).Complete());
  }
};

TEST_F(Remove, TakesTheInstanceOffAndLeavesTheSiteItsAddressing) {
  SetupRun run = Run(RemoveAnswers("yes"));
  ASSERT_TRUE(run.Complete()) << ::testing::PrintToString(run.boxes);
  EXPECT_FALSE(ServiceInstalled());
  EXPECT_FALSE(DirExists(kGatewayDn));
  EXPECT_FALSE(KeyExists(kPerformanceKey)) << "the last instance takes the performance object with it";
  EXPECT_FALSE(KeyExists(kConverterKey + "zel_in.dll"));
  EXPECT_FALSE(KeyExists(kConverterKey + "zel_out.dll"));
  EXPECT_FALSE(fs::exists(Host("C:\\G")));
  for (const std::string& dn : {kAddressTypeDn, kTemplateDn, kExtensionDn}) EXPECT_TRUE(DirExists(dn)) << dn;
  EXPECT_EQ(DirValues(kConfig + "/cn=Site-Addressing", "Gateway-Proxy").back(), "ZEL:@ SITE/ORG");
  EXPECT_TRUE(KeyExists(kEventSourceKey));
}

TEST_F(Remove, KeepsTheDirectoryWhenAskedTo) {
  ASSERT_TRUE(Run(RemoveAnswers("no")).Complete());
  EXPECT_FALSE(ServiceInstalled());
  EXPECT_TRUE(fs::exists(Host("C:\\G\\zel3eapi.exe")));
}

TEST_F(Remove, StopsWhenTheServiceDoesNotStop) {
  // The stub reports success but stops nothing. Run leaves the replaced call in place, and the
  // fixture's TearDown restores it.
  Calls().stopService = [](const char*) -> BOOL { return TRUE; };
  SetupRun run = Run(RemoveAnswers() + "box 0xC0000421 ok\n");
  EXPECT_EQ(run.outcome, zel::setup::SetupOutcome::kFailed);
  EXPECT_FALSE(run.scriptFailed);
  ASSERT_FALSE(run.boxes.empty());
  EXPECT_NE(run.boxes.back().find("Unable to stop the ZEL Gateway service."), std::string::npos) << run.boxes.back();
  EXPECT_TRUE(ServiceInstalled());
  EXPECT_TRUE(DirExists(kGatewayDn));
  EXPECT_TRUE(KeyExists(kConverterKey + "zel_in.dll"));
}

TEST_F(Remove, SaysSoWhenNoInstanceIsInstalled) {
  ASSERT_TRUE(Run(RemoveAnswers()).Complete());
  // The first removal took the only instance, so this script has no answers for dialog 105.
  SetupRun run = Run("dialog 114\npress 1013\nbox 0x40000002 ok\n");
  EXPECT_TRUE(run.Complete()) << ::testing::PrintToString(run.boxes);
  EXPECT_EQ(run.boxes, std::vector<std::string>{"No installed services were found! "});
}

}  // namespace
}  // namespace setuptest
