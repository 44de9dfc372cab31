// MLOPEN and MLCLOSE on a post office built by the test, with stand-ins for
// MLINST and MLCFG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "msmail/session/tests/session_fixture.h"
#include "msmail/tools/channel_tool.h"
#include "platform/dos/runtime.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// MASTER.GLB of 160 bytes: every byte 0x11, except 146 = 0x41 and 147 = 0x10.
std::string Master() {
  std::string m(160, '\x11');
  // Bits 0x80 and 0x08 of byte 146 and bit 0x01 of byte 147 start clear, so each of the three
  // services begins closed. The other bytes are nonzero, so a write in the wrong place shows when
  // a test compares the whole file.
  m[146] = '\x41';
  m[147] = '\x10';
  return m;
}

class ChannelTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    Link("MLINST.EXE");
    Link("MLCFG.EXE");
    Put("po/GLB/MASTER.GLB", Master());
    Put("kit/ZAVID.INI", "[msmail]\r\nadmin = adm\r\npw=pw\r\nmaildata=m:\\\r\n\r\n");
  }
  std::string Run(bool open, const std::vector<std::string>& args) {
    CaptureStdout();
    int code = mltools::ChannelToolMain(open, args);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CurrentDir(), "K:\\");
    return GetCapturedStdout();
  }
  std::string Byte(std::size_t at) { return Get("po/GLB/MASTER.GLB").substr(at, 1); }
};

TEST(ChannelTool, ServiceBitsAndSettings) {
  EXPECT_EQ(mltools::ServiceBit("MCI")->offset, 146u);
  EXPECT_EQ(mltools::ServiceBit("MCI")->bit, 0x08);
  EXPECT_EQ(mltools::ServiceBit("MHS")->bit, 0x80);
  EXPECT_EQ(mltools::ServiceBit("SMTP")->offset, 147u);
  EXPECT_EQ(mltools::ServiceBit("SMTP")->bit, 0x01);
  EXPECT_FALSE(mltools::ServiceBit("NET-PO"));
  // The expected values show the section rules: ADMIN=B still counts after [next], ADMIN=C after
  // the empty line does not, and values are upper-cased. Blanks inside the brackets and around the
  // equals sign are accepted.
  auto s = mltools::ToolSettingsFromLines(
      {"[x]", " [ MSMAIL ]", "Admin=\x84", "XPW=q", "MailData = m:\\po", "[next]", "ADMIN=B", "", "ADMIN=C"});
  EXPECT_TRUE(s.headerFound);
  EXPECT_EQ(s.admin, "B");
  EXPECT_EQ(s.pw, "=Q");
  EXPECT_EQ(s.maildata, "M:\\PO");
}

TEST_F(ChannelTest, OpenServiceSetsTheBitAndCreatesItsFiles) {
  std::string out = Run(true, {"mhs"});
  EXPECT_EQ(out, "M:\\\r\nK:\r\nOpening channel: MHS\r\n");
  std::string expected = Master();
  // 0x41 with MHS's 0x80 added is 0xC1.
  expected[146] = '\xC1';
  EXPECT_EQ(Get("po/GLB/MASTER.GLB"), expected);
  EXPECT_EQ(Get("po/GLB/MHS.GLB"), std::string(4, '\0'));
  EXPECT_TRUE(Has("po/NME/MHS.NME"));
  EXPECT_EQ(Get("po/NME/MHS.NME"), "");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"MLINST|M:\\|-C -V -DM:\\ -SMHS -G"}));
}

TEST_F(ChannelTest, OpenWithSecondWordClearsTheBitAndCreatesNoFile) {
  // 146 + 2 + 12 bytes keep the length at 160. Byte 146 starts as 0xC9, and clearing 0x80 leaves
  // 0x49, so MCI's 0x08 must survive.
  Put("po/GLB/MASTER.GLB", std::string(146, '\0') + "\xC9\x01" + std::string(12, '\0'));
  Run(true, {"MHS", "d"});
  EXPECT_EQ(Byte(146), "\x49");
  EXPECT_FALSE(Has("po/GLB/MHS.GLB"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"MLINST|M:\\|-C -V -DM:\\ -SMHS -G"}));
}

TEST_F(ChannelTest, EachServiceChangesItsOwnBitOnly) {
  // A service file that is already there must keep its contents when the channel is opened.
  Put("po/GLB/SMTP.GLB", "keep");
  Run(true, {"SMTP"});
  std::string expected = Master();
  expected[147] = '\x11';
  EXPECT_EQ(Get("po/GLB/MASTER.GLB"), expected);
  EXPECT_EQ(Get("po/GLB/SMTP.GLB"), "keep");
  Run(true, {"MCI"});
  // 0x41 with MCI's 0x08 added is 0x49, and closing MCI brings back 0x41. Byte 147 stays 0x11 in
  // the expected bytes, so SMTP must remain open throughout.
  expected[146] = '\x49';
  EXPECT_EQ(Get("po/GLB/MASTER.GLB"), expected);
  Run(false, {"mci"});
  expected[146] = '\x41';
  EXPECT_EQ(Get("po/GLB/MASTER.GLB"), expected);
  EXPECT_EQ(Calls().back(), "MLINST|M:\\| -R -V -DM:\\ -SMCI -G");
}

TEST_F(ChannelTest, PostOfficeChannels) {
  // A name with a hyphen is a post office: the hyphen becomes a slash and MLCFG is started instead
  // of MLINST, with -c to open and -e to close.
  EXPECT_EQ(Run(true, {"net-po"}), "M:\\\r\nK:\r\nOpening channel: NET/PO\r\n");
  EXPECT_EQ(Run(false, {"NET-PO"}), "Closing channel: NET/PO\r\n");
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"MLCFG|M:\\|-aADM:PW -DM -cNET/PO", "MLCFG|M:\\| -aADM:PW -DM -eNET/PO"}));
  EXPECT_EQ(Run(true, {"NETPO"}), "M:\\\r\nK:\r\nInvalid po name (hyphen missing)\r\n");
  EXPECT_EQ(Run(false, {"NETPO"}), "Invalid Post office");
  EXPECT_EQ(Get("po/GLB/MASTER.GLB"), Master());
}

TEST_F(ChannelTest, FailuresAndUsage) {
  EXPECT_EQ(Run(true, {}), "Usage: MLOPEN MHS/MCI/SMTP [d]\r\nCase sensitive\r\noption d deletes the flag\r\n");
  EXPECT_EQ(Run(false, {}), "Usage: MLCLOSE MHS/MCI/SMTP\r\n");
  // Without MASTER.GLB an open ends with a bell character after the drive lines, and MLINST is not
  // started.
  std::filesystem::remove(root_ / "po/GLB/MASTER.GLB");
  EXPECT_EQ(Run(true, {"MHS"}), "M:\\\r\nK:\r\n\x07");
  EXPECT_TRUE(Calls().empty());
  Put("kit/ZAVID.INI", "ADMIN=X\r\n");
  // A close prints nothing when the settings have no [MSMAIL] section; an open names the missing
  // section, as the next test expects.
  EXPECT_EQ(Run(false, {"MHS"}), "");
  std::filesystem::remove(root_ / "kit/ZAVID.INI");
  EXPECT_EQ(Run(false, {"MHS"}), "Error opening ZAVID.INI and ZEL3.INI. One of those is needed\r\n");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ChannelTest, NoPostOfficeWithoutMailDataOrSection) {
  Put("kit/GLB/MASTER.GLB", Master());  // in the start directory: never touched
  struct Case {
    bool open;
    const char* ini;
    const char* screen;
  } cases[] = {
      {true, "[MSMAIL]\r\nADMIN=A\r\n", "No MAILDATA in [MSMAIL] of ZAVID.INI; nothing changed\r\n"},
      {false, "[MSMAIL]\r\nMAILDATA=\r\n", "No MAILDATA in [MSMAIL] of ZAVID.INI; nothing changed\r\n"},
      {true, "ADMIN=A\r\nMAILDATA=M:\\\r\n", "No [MSMAIL] section in ZAVID.INI; nothing changed\r\n"},
  };
  // Both kinds of channel are tried for each settings file, because a service edits MASTER.GLB
  // while a post office goes through MLCFG.
  for (const auto& c : cases) {
    Put("kit/ZAVID.INI", c.ini);
    EXPECT_EQ(Run(c.open, {"MHS"}), c.screen) << c.ini;
    EXPECT_EQ(Run(c.open, {"NET-PO"}), c.screen) << c.ini;
  }
  EXPECT_EQ(Get("kit/GLB/MASTER.GLB"), Master());
  EXPECT_FALSE(Has("kit/GLB/MHS.GLB"));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ChannelTest, ShortMasterOrMissingMailDataIsARunTimeErrorAndChangesNothing) {
  // 100 bytes end before offset 146, so the service byte cannot be read. The file must not be
  // extended to reach it.
  Put("po/GLB/MASTER.GLB", std::string(100, '\x11'));
  // Run is not used here: an exception would leave it before the capture is ended and before its
  // checks are made.
  CaptureStdout();
  EXPECT_THROW(mltools::ChannelToolMain(true, {"MHS"}), zel::dos::RuntimeError);
  GetCapturedStdout();
  EXPECT_EQ(Get("po/GLB/MASTER.GLB"), std::string(100, '\x11'));
  EXPECT_EQ(CurrentDir(), "K:\\");
  Put("kit/ZAVID.INI", "[MSMAIL]\r\nMAILDATA=M:\\NOWHERE\r\n");
  CaptureStdout();
  EXPECT_THROW(mltools::ChannelToolMain(false, {"MHS"}), zel::dos::RuntimeError);
  GetCapturedStdout();
  // The start directory must come back even when the tool leaves by an exception.
  EXPECT_EQ(CurrentDir(), "K:\\");
  EXPECT_TRUE(Calls().empty());
}

// The programs themselves, started as an operator starts them.
TEST_F(ChannelTest, ProgramsRunEndToEnd) {
  // Starts a real program in a child process and returns its screen text, which goes through a
  // file under root_ so that Get can read it.
  auto run = [&](const char* exe, std::vector<std::string> args) {
    std::string out = (root_ / "screen.txt").string();
    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::setenv("ZEL_DOS_CWD", "K:\\", 1);
      std::vector<char*> argv{const_cast<char*>(exe)};
      for (auto& a : args) argv.push_back(a.data());
      // execv needs a null pointer after the last argument.
      argv.push_back(nullptr);
      ::execv(exe, argv.data());
      // Reached only if execv fails. _exit ends the child without running the test program's own
      // exit handlers, and 127 makes the status check in the parent fail.
      _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return Get("screen.txt");
  };
  EXPECT_EQ(run(ZEL_BINDIR "/MLOPEN", {"smtp"}), "M:\\\r\nK:\r\nOpening channel: SMTP\r\n");
  EXPECT_EQ(Byte(147), "\x11");
  EXPECT_EQ(run(ZEL_BINDIR "/MLCLOSE", {"SMTP"}), "Closing channel: SMTP\r\n");
  EXPECT_EQ(Byte(147), "\x10");
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"MLINST|M:\\|-C -V -DM:\\ -SSMTP -G", "MLINST|M:\\| -R -V -DM:\\ -SSMTP -G"}));
}

}  // namespace
