// A failure at each step of a gateway site's install, on a fresh server:
// the step's message, "Setup has failed.", the service this run installed
// removed again and nothing else: what the steps before made stays, what
// the steps after would make is not there, and the server's own state is
// untouched.
#include <gtest/gtest.h>

#include "setupapi/tests/setup_run_fixture.h"

namespace setuptest {
namespace {

// A replacement for one call that fails with the value given.
template <auto kFailure, class R, class... A>
R (*Failing(R (*)(A...)))
(A...) {
  // The argument serves only to deduce R and A, so the replacement has the exact type of the
  // pointer it is assigned to; a lambda without captures converts to that pointer. It ignores its
  // arguments, so output parameters stay unwritten.
  return [](A...) -> R { return static_cast<R>(kFailure); };
}

// What the steps leave, in the order they make it.
enum Made : unsigned {
  // Each value is a bit of its own, so what a failed run leaves is one mask: share files and
  // extension give 1 | 2 = 3.
  kShareFiles = 1,       // step 11
  kExtension = 2,        // 12
  kAddressType = 4,      // 13a
  kTemplate = 8,         // 13c
  kProxy = 16,           // 14
  kBit = 32,             // 15
  kEventSource = 64,     // 16
  kGatewayObject = 128,  // 21
  kConverters = 256,     // 23
  kCounters = 512,       // 24
  kLocalFiles = 1024,    // 26 (the directories, made before the copy)
};

struct Step {
  // It becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // A plain function pointer: the breaking code can capture nothing and gets the fixture as its
  // argument.
  void (*breakIt)(SetupFlows*);
  DWORD message;  // 0: a toolkit failure, said by no message of setup's
  // The exact set of Made bits expected after the failure; a bit not set here is checked to be
  // absent.
  unsigned made;
};

// Rows follow the order of the install, and a mask grows only when an earlier step left something
// that is checked. Generation and progress share one mask because starting the generation adds no
// bit; routing and converter share theirs for the same reason.
const Step kSteps[] = {
    {"service", [](SetupFlows*) { Calls().installService = Failing<E_FAIL>(Calls().installService); }, 0xC0000411, 0},
    {"extension", [](SetupFlows*) { Calls().installAdminExtension = Failing<E_FAIL>(Calls().installAdminExtension); },
     0xC0000405, kShareFiles},
    {"addresstype", [](SetupFlows*) { Calls().installAddressType = Failing<E_FAIL>(Calls().installAddressType); },
     0xC0000407, kShareFiles | kExtension},
    {"template", [](SetupFlows*) { Calls().installAddressTemplate = Failing<E_FAIL>(Calls().installAddressTemplate); },
     0xC0000409, kShareFiles | kExtension | kAddressType},
    {"proxy", [](SetupFlows*) { Calls().installGatewayProxy = Failing<E_FAIL>(Calls().installGatewayProxy); },
     0xC0000415, kShareFiles | kExtension | kAddressType | kTemplate},
    {"bit", [](SetupFlows*) { Calls().setGatewayBit = Failing<E_FAIL>(Calls().setGatewayBit); }, 0xC0000422,
     kShareFiles | kExtension | kAddressType | kTemplate | kProxy},
    {"eventsource", [](SetupFlows*) { Calls().registerEventSource = Failing<FALSE>(Calls().registerEventSource); },
     0xC000040D, kShareFiles | kExtension | kAddressType | kTemplate | kProxy | kBit},
    {"generation", [](SetupFlows*) { Calls().startProxyGeneration = Failing<1722>(Calls().startProxyGeneration); },
     0xC0000416, kShareFiles | kExtension | kAddressType | kTemplate | kProxy | kBit | kEventSource},
    {"progress",
     [](SetupFlows*) { Calls().getProxyGenerationProgress = Failing<1722>(Calls().getProxyGenerationProgress); },
     0xC0000417, kShareFiles | kExtension | kAddressType | kTemplate | kProxy | kBit | kEventSource},
    {"gateway", [](SetupFlows*) { Calls().installGateway = Failing<E_FAIL>(Calls().installGateway); }, 0xC0000418,
     kShareFiles | kExtension | kAddressType | kTemplate | kProxy | kBit | kEventSource},
    {"routing", [](SetupFlows*) { Calls().rebuildRoutingTable = Failing<1722>(Calls().rebuildRoutingTable); },
     0xC000040F, kShareFiles | kExtension | kAddressType | kTemplate | kProxy | kBit | kEventSource | kGatewayObject},
    {"converter",
     [](SetupFlows*) { Calls().installMessageConverter = Failing<E_FAIL>(Calls().installMessageConverter); },
     0xC0000410, kShareFiles | kExtension | kAddressType | kTemplate | kProxy | kBit | kEventSource | kGatewayObject},
    {"counters", [](SetupFlows*) { Calls().installServicePerfMon = Failing<E_FAIL>(Calls().installServicePerfMon); },
     0xC0000413,
     kShareFiles | kExtension | kAddressType | kTemplate | kProxy | kBit | kEventSource | kGatewayObject | kConverters},
    {"lodctr", [](SetupFlows*) { Calls().runLodctr = Failing<FALSE>(Calls().runLodctr); }, 0xC0000414,
     kShareFiles | kExtension | kAddressType | kTemplate | kProxy | kBit | kEventSource | kGatewayObject | kConverters |
         kCounters},
    {"copy",
     [](SetupFlows* flows) {
       // This failure comes from a missing source file, not a replaced call. The folder is
       // switched first because the name removed next is relative to the current directory.
       flows->UseOwnSetupFolder();
       fs::remove("zel_out.so");
     },
     0,
     kShareFiles | kExtension | kAddressType | kTemplate | kProxy | kBit | kEventSource | kGatewayObject | kConverters |
         kCounters | kLocalFiles},
};

class InstallFailure : public SetupFlows, public ::testing::WithParamInterface<Step> {};

TEST_P(InstallFailure, RemovesTheServiceAndNothingElse) {
  const Step& step = GetParam();
  const std::string computer = zel::win32::ThisComputerName();
  // Another service's values and a mailbox's name are read before the run, as the baseline for the
  // comparisons after it.
  auto serverServices = ReadValues("SYSTEM\\CurrentControlSet\\Services\\MSExchangeSA");
  auto mailbox = DirValues(kSite + "/cn=Recipients/cn=ASMITH", "Display-Name");
  step.breakIt(this);
  std::string answers = InstallAnswers() + ServiceAnswers();
  // A toolkit failure shows no box of setup's, so a box line for it would stay unanswered and
  // spoil the count of answers left.
  if (step.message != 0) {
    char box[32];
    // 0xC0000411 gives "box 0xC0000411 ok" and a newline, 18 characters and the NUL, well within
    // the 32 bytes. The cast makes the argument match %lX whatever type DWORD is.
    std::snprintf(box, sizeof box, "box 0x%08lX ok\n", static_cast<unsigned long>(step.message));
    answers += box;
  }
  SetupRun run = Run(answers);
  EXPECT_EQ(run.outcome, zel::setup::SetupOutcome::kFailed);
  // A failed outcome alone could also come from a dialog or box the answers did not expect. With
  // this and no answers left, the failure is the step's own and its message was shown.
  EXPECT_FALSE(run.scriptFailed) << ::testing::PrintToString(run.boxes);
  EXPECT_EQ(run.answersLeft, 0u);

  // In the "service" row the service was never made; in the later rows it was installed and has to
  // be gone again.
  EXPECT_FALSE(ServiceInstalled());
  EXPECT_EQ(ReadValues("SYSTEM\\CurrentControlSet\\Services\\MSExchangeSA"), serverServices);
  EXPECT_EQ(DirValues(kSite + "/cn=Recipients/cn=ASMITH", "Display-Name"), mailbox);
  auto proxies = DirValues(kConfig + "/cn=Site-Addressing", "Gateway-Proxy");
  // Stops the test before proxies[0] and proxies.back() are read from a list that is too short.
  // With two or more entries, the last one can also differ from the server's first address, which
  // must stay as it was.
  ASSERT_GE(proxies.size(), 2u);
  EXPECT_EQ(proxies[0], "X400:c=US;a= ;p=ORG;o=SITE;");

  // Each "there" is worked out here, from the state the finished run left; the loop below only
  // compares.
  const struct {
    unsigned made;
    bool there;
  } checks[] = {
      {kShareFiles, fs::exists(Host("C:\\exchsrvr\\ADD-INS\\ZEL\\i386\\zel3eadm.dll"))},
      {kExtension, DirExists(kExtensionDn)},
      {kAddressType, DirExists(kAddressTypeDn)},
      {kTemplate, DirExists(kTemplateDn)},
      {kProxy, proxies.back() == "ZEL:@ SITE/ORG"},
      {kBit, DirValues(kConfig + "/cn=Servers/cn=" + computer, "Heuristics") == std::vector<std::string>{"2"}},
      {kEventSource, KeyExists(kEventSourceKey)},
      {kGatewayObject, DirExists(kGatewayDn)},
      {kConverters, KeyExists(kConverterKey + "zel_in.dll")},
      {kCounters, KeyExists(kPerformanceKey + "\\Performance")},
      {kLocalFiles, fs::is_directory(Host("C:\\G\\IN"))},
  };
  // Checks both directions: for "addresstype" the mask is 3, so the share files and the extension
  // must exist and the other nine things must not. A failure prints the bit's value, such as 16
  // for the proxy.
  for (const auto& c : checks) EXPECT_EQ(c.there, (step.made & c.made) != 0) << "what step " << c.made << " makes";
}

// The row's name replaces the index in the test's name, so a failure reads as
// EachStep/InstallFailure.RemovesTheServiceAndNothingElse/lodctr.
INSTANTIATE_TEST_SUITE_P(EachStep, InstallFailure, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<Step>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace setuptest
