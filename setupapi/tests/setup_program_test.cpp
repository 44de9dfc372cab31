// The setup program as a person scripts it, with the real programs on a
// fresh machine: zelexchange makes the server, ZEL3ESET installs the
// gateway from its answer file, zelsc starts it, mail crosses both ways
// (zelmta into MTS-OUT, a file from the switch into OUT), and ZEL3ESET
// removes it again. An answer file others may read is refused, and a
// second setup while one runs ends at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "gateway/e2e/e2e_support.h"
#include "gateway/service_events.h"
#include "platform/win32/named_mutex.h"
#include "setupapi/tests/setup_run_fixture.h"

namespace setuptest {
namespace {

using gateway_e2e::CompleteFiles;
using gateway_e2e::Deliver;
using gateway_e2e::EventsWithId;
using gateway_e2e::Folder;
using gateway_e2e::WaitUntil;

const std::string kDir = "c:\\zel3\\gates\\exchange", kIn = kDir + "\\IN", kOut = kDir + "\\OUT";

class SetupProgram : public SetupFlows {
 protected:
  // ZEL3ESET run from the setup folder with these answers.
  tooltest::Result RunZel3eset(const std::string& answers, mode_t mode = 0600) {
    std::string file = machine_ + "/answers";
    fs::remove(file);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    close(fd);
    chmod(file.c_str(), mode);
    return tooltest::Run("sh", {"-c", "cd \"$0\" && exec ./ZEL3ESET --answers \"$1\"", ZEL_SETUP_FOLDER, file}, true);
  }
};

TEST_F(SetupProgram, InstallsAGatewayThatCarriesMailBothWaysAndRemovesIt) {
  auto installed = RunZel3eset(InstallAnswers() + ServiceAnswers(kDir));
  ASSERT_EQ(installed.exit, 0) << installed.out;
  EXPECT_NE(installed.out.find("ZEL3ESET: Setup is complete."), std::string::npos) << installed.out;

  ASSERT_EQ(tooltest::Run("zelsc", {"start", "ZEL Gateway Service"}).exit, 0);
  ASSERT_TRUE(WaitUntil([] { return !EventsWithId(kEventGatewayStarted).empty(); }))
      << tooltest::Run("zelsc", {"query", "ZEL Gateway Service"}).out;

  auto sent = tooltest::Run("zelmta", {"submit", "--from", "ASMITH", "--to", "Bob <ZEL:bob@switch>", "--subject", "Out",
                                       "--body", "Hello Bob."});
  ASSERT_EQ(sent.exit, 0) << sent.out;
  ASSERT_TRUE(WaitUntil([] { return CompleteFiles(kIn).size() == 1; }));
  std::string file = ReadFile(Host(kIn + "\\" + CompleteFiles(kIn)[0]));
  EXPECT_NE(file.find("MAIL FROM:ASMITH@ SITE/ORG\r\nRCPT TO:bob@switch\r\n"), std::string::npos) << file;

  Deliver(
      kOut, "A1.TXT",
      "X-Tnef-Attach:\r\nMAIL FROM:alice@switch\r\nRCPT TO:ASMITH@ SITE/ORG\r\nDATA:\r\nX-Message-Class:IPM.Note\r\n"
      "Date:Sat, 05 Jul 1997 14:03:09 UT\r\nX-Message-ID:MSG-1\r\nFrom:alice@switch\r\nTO:ASMITH@ SITE/ORG\r\n\r\n"
      "Subject:In\r\nPriority:Normal\r\nImportance:Normal\r\nRrq:No\r\n----beginbody:7\r\nHi Ann.\r\n----endbody\r\n");
  ASSERT_TRUE(WaitUntil([] { return Folder("in").size() == 1 && CompleteFiles(kOut).empty(); }));
  auto shown = tooltest::Run("zelmta", {"show", "1"});
  EXPECT_NE(shown.out.find("To: Ann Smith <EX:/o=ORG/ou=SITE/cn=Recipients/cn=ASMITH>"), std::string::npos)
      << shown.out;
  ASSERT_EQ(tooltest::Run("zelsc", {"stop", "ZEL Gateway Service", "--wait"}).exit, 0);

  auto removed = RunZel3eset(RemoveAnswers());
  ASSERT_EQ(removed.exit, 0) << removed.out;
  EXPECT_FALSE(ServiceInstalled());
  EXPECT_FALSE(fs::exists(Host(kDir)));
}

TEST_F(SetupProgram, RefusesAnAnswerFileOthersMayRead) {
  auto run = RunZel3eset(InstallAnswers() + ServiceAnswers(), 0644);
  EXPECT_EQ(run.exit, 2);
  EXPECT_NE(run.out.find("is refused: others may read it (mode 0644)"), std::string::npos) << run.out;
  EXPECT_FALSE(ServiceInstalled());
}

TEST_F(SetupProgram, RunsOnceAtATime) {
  HANDLE running = CreateMutexA(nullptr, FALSE, "ZEL Exchange API");
  ASSERT_NE(running, nullptr);
  auto run = RunZel3eset("box 0xC00003F8 ok\n");
  CloseHandle(running);
  EXPECT_EQ(run.exit, 1) << "setup ends without completing";
  EXPECT_NE(run.out.find("[0xC00003F8] Setup is already running. -> ok"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Setup has failed."), std::string::npos) << run.out;
}

}  // namespace
}  // namespace setuptest
