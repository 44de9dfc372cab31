// The gateway killed at random moments while it carries a batch each way,
// then started again: no message is lost (each is still waiting where it
// came from or fully carried to the other side), and none is carried twice
// but for one whose conversion finished just before the kill (at most one
// a pool thread).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/e2e/e2e_support.h"
#include "gateway/e2e/gateway_install.h"
#include "gateway/service_events.h"
#include "platform/win32/computer_name.h"

extern char** environ;

namespace gateway_e2e {
namespace {

constexpr int kDefaultRuns = 20;  // ZEL_KILL_RUNS asks for more
constexpr int kMessagesEachWay = 8;
constexpr int kPoolThreads = 4;  // the first settings block's
const std::string kDir = "c:\\zel3\\gates\\exchange";
const std::string kIn = kDir + "\\IN", kOut = kDir + "\\OUT";

std::string SwitchFile(const std::string& subject) {
  return "X-Tnef-Attach:\r\nMAIL FROM:alice@switch\r\nRCPT TO:ASMITH@ SITE/ORG\r\nDATA:\r\nX-Message-Class:IPM.Note\r\n"
         "Date:Sat, 05 Jul 1997 14:03:09 UT\r\nX-Message-ID:" +
         subject +
         "\r\nFrom:alice@switch\r\nTO:ASMITH@ SITE/ORG\r\n"
         "\r\nSubject:" +
         subject +
         "\r\nPriority:Normal\r\nImportance:Normal\r\nRrq:No\r\n"
         "----beginbody:7\r\nHi Ann.\r\n----endbody\r\n";
}

// The gateway in console mode, as its own process.
class Gateway {
 public:
  explicit Gateway(const std::string& log) {
    std::string program = Program("ZEL3EAPI");
    char name[] = "ZEL Gateway Service", notserv[] = "NOTSERV";
    char* argv[] = {program.data(), notserv, name, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    started_ = EventsWithId(kEventGatewayStarted).size();
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Gateway() {
    if (pid_ > 0) Kill();
  }
  bool WaitStarted() {
    return pid_ > 0 && WaitUntil([&] { return EventsWithId(kEventGatewayStarted).size() > started_; }, 30000);
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  // Ctrl-C, as a person stops it; false when it does not end in time.
  bool Stop() {
    kill(pid_, SIGINT);
    bool ended = WaitUntil(
        [&] {
          int status = 0;
          return waitpid(pid_, &status, WNOHANG) == pid_;
        },
        30000);
    if (ended) pid_ = 0;
    return ended;
  }

 private:
  pid_t pid_ = 0;
  size_t started_ = 0;
};

// Subjects carried out: the complete files of IN, by their Subject line.
std::map<std::string, int> CarriedOut() {
  std::map<std::string, int> seen;
  for (const std::string& name : CompleteFiles(kIn)) {
    std::string text = Text(zel::win32::HostPath(kIn + "\\" + name));
    size_t at = text.find("\r\nSubject:");
    if (at == std::string::npos) continue;
    at += 10;
    ++seen[text.substr(at, text.find("\r\n", at) - at)];
  }
  return seen;
}

// Subjects carried in: the submitted messages of MTS-IN.
std::map<std::string, int> CarriedIn() {
  std::map<std::string, int> seen;
  for (const std::string& line : Folder("in")) {
    std::istringstream in(line);
    std::string n, flag, cls, subject;
    in >> n >> flag >> cls >> subject;
    if (flag == "S") ++seen[subject];
  }
  return seen;
}

TEST(GatewayKilled, LosesNothingAndCarriesNothingTwiceButAFinishedConversion) {
  ServerServices services;
  Ran server = RunProgram("zelexchange", {"install"});
  ASSERT_EQ(server.exit, 0) << server.out;
  GatewayInstance instance;
  // Paced, so that a batch each way takes long enough to be killed in.
  instance.inboundPacing = instance.outboundPacing = 40;
  std::string failure;
  ASSERT_EQ(InstallGateway(instance, &failure), S_OK) << failure;
  const std::string log = (zel::win32::MachineFolder() / "gateway.log").string();

  const int kRuns = std::getenv("ZEL_KILL_RUNS") ? std::atoi(std::getenv("ZEL_KILL_RUNS")) : kDefaultRuns;
  unsigned seed =
      std::getenv("ZEL_KILL_SEED") ? std::strtoul(std::getenv("ZEL_KILL_SEED"), nullptr, 10) : std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, 90);  // ms after the start, while the batches run
  SCOPED_TRACE("ZEL_KILL_SEED=" + std::to_string(seed));
  int duplicates = 0, interrupted = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<std::string> subjects;
    for (int i = 0; i < kMessagesEachWay; ++i) {
      std::string out = "out-" + std::to_string(run) + "-" + std::to_string(i);
      Ran sent = RunProgram(
          "zelmta", {"submit", "--from", "ASMITH", "--to", "ZEL:bob@switch", "--subject", out, "--body", "Hello."});
      ASSERT_EQ(sent.exit, 0) << sent.out;
      std::string in = "in-" + std::to_string(run) + "-" + std::to_string(i);
      Deliver(kOut, "K" + std::to_string(run) + "_" + std::to_string(i) + ".TXT", SwitchFile(in));
      subjects.push_back(out);
      subjects.push_back(in);
    }
    {
      Gateway killed(log);
      ASSERT_TRUE(killed.WaitStarted());
      std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
      killed.Kill();
    }
    // Between the two runs nothing is lost: what is not carried still waits.
    auto out = CarriedOut(), in = CarriedIn();
    std::vector<std::string> waitingOut = Folder("out");
    size_t waitingIn = CompleteFiles(kOut).size();
    for (int i = 0; i < kMessagesEachWay; ++i) {
      std::string o = "out-" + std::to_string(run) + "-" + std::to_string(i);
      bool waiting = false;
      for (const std::string& line : waitingOut) waiting = waiting || line.find(" " + o) != std::string::npos;
      EXPECT_TRUE(out.count(o) || waiting) << o << " is neither carried nor waiting";
    }
    EXPECT_LE(waitingIn, static_cast<size_t>(kMessagesEachWay));
    if (!waitingOut.empty() || waitingIn > 0) ++interrupted;

    Gateway again(log);
    ASSERT_TRUE(again.WaitStarted());
    ASSERT_TRUE(WaitUntil([] { return Folder("out").empty() && CompleteFiles(kOut).empty(); }, 60000)) << Text(log);
    ASSERT_TRUE(again.Stop()) << Text(log);

    out = CarriedOut();
    in = CarriedIn();
    int outTwice = 0, inTwice = 0;
    for (const std::string& s : subjects) {
      bool outbound = s.rfind("out-", 0) == 0;
      int carried = outbound ? out[s] : in[s];
      EXPECT_GE(carried, 1) << s << " was lost";
      EXPECT_LE(carried, 2) << s;
      if (carried > 1) ++(outbound ? outTwice : inTwice);
    }
    EXPECT_LE(outTwice, kPoolThreads);
    EXPECT_LE(inTwice, kPoolThreads);
    duplicates += outTwice + inTwice;
    for (const std::string& name : CompleteFiles(kIn)) std::filesystem::remove(zel::win32::HostPath(kIn + "\\" + name));
  }
  std::printf("%d runs, %d killed with work still waiting, %d messages carried twice after a kill\n", kRuns,
              interrupted, duplicates);
  // Most kills must land while the batches run, or the test proves little.
  EXPECT_GE(interrupted, kRuns / 2);
}

}  // namespace
}  // namespace gateway_e2e
