// MLSESS's session timing, and the program run end to end on a gateway
// directory and post office built by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "msmail/session/session.h"
#include "msmail/session/tests/session_fixture.h"

namespace {

using zel::dos::DosTime;

// The hour comes last and defaults to 10, so most cases read as minute and second.
DosTime At(int minute, int second, int hour = 10) {
  DosTime t;
  t.hour = static_cast<WORD>(hour);
  t.minute = static_cast<WORD>(minute);
  t.second = static_cast<WORD>(second);
  return t;
}

// A session is due only when more than the interval has passed since the last one ended. Ended at
// 10:58:00 with 5 minutes, it is not yet due at 11:03:00 but is at 11:03:01, which also shows that
// the change of hour is handled.
TEST(SessionClock, DueTable) {
  mlsess::SessionClock c;
  EXPECT_TRUE(c.Due(At(0, 0), 5));  // first pass
  c.SessionEnded(At(58, 0));
  EXPECT_FALSE(c.Due(At(59, 59), 5));
  EXPECT_FALSE(c.Due(At(3, 0, 11), 5));
  EXPECT_TRUE(c.Due(At(3, 1, 11), 5));
  c.SessionEnded(At(10, 30));
  EXPECT_FALSE(c.Due(At(11, 30), 1));
  EXPECT_TRUE(c.Due(At(11, 31), 1));
  // MakeDue overrides the interval: one second after the end of the last session the next one is
  // due.
  c.MakeDue();
  EXPECT_TRUE(c.Due(At(10, 31), 1));
  // Long intervals run on the time of day; negative ones only on Enter.
  c.SessionEnded(At(30, 0, 10));
  // 10:30:00 plus 90 minutes is 12:00:00, so the session is due from 12:00:01 on.
  EXPECT_FALSE(c.Due(At(59, 59, 11), 90));
  EXPECT_TRUE(c.Due(At(0, 1, 12), 90));
  EXPECT_FALSE(c.Due(At(0, 0, 23), -1));
}

// MLSESS as a process: standard input a pipe (the keyboard), standard
// output a file, started in K:\ with the fixture's drives.
class MlsessRunTest : public KitTest {
 protected:
  // MLSESS reads UNIX.ICV from its start directory, so the table goes into the kit folder. Without
  // it the program ends with a run-time error before any session.
  void SetUp() override {
    KitTest::SetUp();
    std::string table;
    for (int i = 0; i < 256; ++i) table += static_cast<char>(i);
    Put("kit/UNIX.ICV", table);
    LinkAllOutside();
  }
  // A test that failed half way may leave MLSESS running. It is killed and waited for before the
  // base class deletes the folders it works in. Wait sets pid_ back to -1, so a process that has
  // already ended is not killed again.
  void TearDown() override {
    if (keys_ >= 0) ::close(keys_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    KitTest::TearDown();
  }
  // Started in K:\ by a DOS parent, or (fromShell) from a host shell
  // standing in the kit's folder, as an operator starts it.
  void Start(const std::vector<std::string>& args = {}, bool fromShell = false) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string out = (root_ / "screen.txt").string();
    std::string exe = ZEL_BINDIR "/MLSESS";
    std::string kit = (root_ / "kit").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[0], 0);
      ::close(fds[1]);
      // The screen file is emptied at each start, so a second Start in one test sees only its own
      // output.
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      // The two ways to give the start directory: from a shell it is the host's current folder,
      // otherwise the variable ZEL_DOS_CWD names it.
      if (fromShell) {
        if (::chdir(kit.c_str()) != 0) _exit(126);
      } else {
        ::setenv("ZEL_DOS_CWD", "K:\\", 1);
      }
      std::vector<char*> argv{exe.data()};
      // execv wants pointers to non-const characters but does not change the strings, hence the
      // cast.
      for (auto& a : const_cast<std::vector<std::string>&>(args)) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      // The child must leave by _exit, so that it does not run the exit handlers or flush the
      // buffers it shares with the test process.
      _exit(127);
    }
    ::close(fds[0]);
    // The write end stays open for the whole test: closing it would give MLSESS an end of file on
    // its keyboard.
    keys_ = fds[1];
  }
  void Key(char k) { ASSERT_EQ(::write(keys_, &k, 1), 1); }
  // Exit status, or -1 when it did not end within the time.
  int Wait(int seconds = 20) {
    // At least one look is taken, so Wait(0) asks whether the program is still running without
    // waiting. Otherwise there are 50 looks a second, 20 ms apart.
    for (int i = 0; i == 0 || i < seconds * 50; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A process ended by a signal gives -2, which keeps it apart from an exit status and from
        // -1, still running.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  bool WaitFor(const std::function<bool()>& cond, int seconds = 20) {
    for (int i = 0; i < seconds * 50; ++i) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string Screen() { return Get("screen.txt"); }
  // Enter starts a session at once; Esc ends the program.
  void EnterStartsASessionAndEscEnds() {
    Key('\r');
    ASSERT_TRUE(WaitFor([&] {
      std::string t = Screen();
      return t.find("Session ended") != t.rfind("Session ended");
    }));
    Key('\x1b');
    EXPECT_EQ(Wait(), 0);
  }
  // The line is "Session ended " and the eight characters after it, which differ from run to run.
  // The test takes them from the screen to build its expected text; a line cut short fails the
  // size check.
  static std::string SessionEndLine(const std::string& screen) {
    auto at = screen.find("Session ended ");
    return at == std::string::npos ? "" : screen.substr(at, 22);
  }
  pid_t pid_ = -1;
  int keys_ = -1;
};

// INT=0 ends the program after one session without a key. The export runs before the import.
// IMPORT.TXT stays because triggers are served only between sessions, and it is not taken as mail
// either.
TEST_F(MlsessRunTest, IntervalZeroRunsOneSessionAndServesNoTrigger) {
  Put("kit/ZAVID.INI", "[MSMAIL]\r\nDIR=G:\r\nINT=0\r\nMAILDATA=M:\\\r\nCHANNEL=MHS\r\nADMIN=adm\r\nPW=pw\r\n");
  Put("po/QUEUE/MHS/A.MSG", "out of the post office");
  Put("gw/OUT/ZEL1.TXT", "into the post office");
  Put("gw/OUT/IMPORT.TXT", "");
  Start();
  ASSERT_EQ(Wait(), 0);
  std::string s = Screen();
  std::string end = SessionEndLine(s);
  ASSERT_EQ(end.size(), 22u) << s;
  EXPECT_EQ(s,
            "MLSESS version 3.1.0\r\n"
            "Exporting from MS Mail                                \r\n"
            "Checking channel MHS                   .1 message exported\r\n"
            "\r\n"
            "Importing to MS Mail\r\n"
            "Imported ZEL1.TXT\r\n"
            ".    1 Message imported\r\n"
            "\r\n" +
                end + "\r\n");
  EXPECT_EQ(Get("gw/IN/ZEL00001.TXT"), "out of the post office");
  EXPECT_EQ(Get("po/INBOX/ZEL1.TXT"), "into the post office");
  EXPECT_TRUE(Has("gw/OUT/IMPORT.TXT"));
  auto calls = Calls();
  ASSERT_GE(calls.size(), 1u);
  // ADMIN and PW stand in the file in small letters but reach the puller in capitals.
  EXPECT_EQ(calls[0], "MHSPULL|M:\\|-aADM:PW G:\\IN\\ZEL00001.TMP -dM -f2 -h -n1");
}

TEST_F(KitTest, GatewayDirectoryIsMadeAbsoluteAtStart) {
  std::filesystem::create_directories(root_ / "kit" / "SUB");
  ASSERT_EQ(zel::dos::ChangeDir("K:\\SUB"), 0);
  struct Case {
    const char* dir;
    const char* absolute;  // nullptr: refused
  } cases[] = {
      {"", "K:"},           {"GW", "K:\\SUB\\GW"}, {"..\\GW\\", "K:\\GW"}, {"\\GATES\\MSMAIL", "K:\\GATES\\MSMAIL"},
      {"G:", "G:"},         {"G:\\", "G:"},        {"G:X", "G:\\X"},       {"/SRV/GW", "/SRV/GW"},
      {"G:\\A*B", nullptr}, {"1:\\GW", nullptr},
  };
  for (const auto& c : cases) {
    auto dir = mlsess::AbsoluteGatewayDir(c.dir);
    if (c.absolute == nullptr) {
      EXPECT_FALSE(dir) << c.dir;
    } else {
      ASSERT_TRUE(dir) << c.dir;
      EXPECT_EQ(*dir, c.absolute) << c.dir;
    }
  }
  ASSERT_EQ(zel::dos::ChangeDir("K:\\"), 0);
}

TEST_F(MlsessRunTest, StartsWhereTheUserStandsAndKeepsAnEmptyDirThere) {
  // No DIR: the gateway directory is the root of the start drive, for
  // MLSESS and for the pullers that run in the post office alike.
  Put("kit/ZAVID.INI", "[MSMAIL]\r\nINT=0\r\nMAILDATA=M:\\\r\nCHANNEL=MHS\r\n");
  // IN exists in both places on purpose. The puller runs in M:\, so a relative path would put the
  // message into the post office's IN instead of failing.
  std::filesystem::create_directories(root_ / "kit" / "IN");
  std::filesystem::create_directories(root_ / "po" / "IN");
  Put("po/QUEUE/MHS/A.MSG", "out of the post office");
  Start({}, true);
  ASSERT_EQ(Wait(), 0);
  std::string s = Screen();
  EXPECT_NE(s.find("Checking channel MHS                   .1 message exported\r\n"), std::string::npos) << s;
  EXPECT_EQ(Get("kit/IN/ZEL00001.TXT"), "out of the post office");
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "po" / "IN"));
  // With ADMIN and PW empty the argument shrinks to "-a:" but is still passed.
  EXPECT_EQ(Calls().at(0), "MHSPULL|M:\\|-a: K:\\IN\\ZEL00001.TMP -dM -f2 -h -n1");
}

// The bar is not allowed in a directory name. The program says so, starts nothing and still ends
// with status 0.
TEST_F(MlsessRunTest, AnUnusableDirIsRefusedBeforeAnythingRuns) {
  Put("kit/ZAVID.INI", "[MSMAIL]\r\nDIR=G:\\A|B\r\nINT=0\r\nCHANNEL=MHS\r\n");
  Start();
  ASSERT_EQ(Wait(), 0);
  EXPECT_EQ(Screen(), "MLSESS version 3.1.0\r\nDIR=G:\\A|B names no directory; nothing done\r\n");
  EXPECT_TRUE(Calls().empty());
}

// Arrow keys arrive as several bytes that begin with Esc. The bytes are written one at a time, so
// MLSESS must look at what follows an Esc before it takes it as the key itself.
TEST_F(MlsessRunTest, AnArrowKeyIsNoEsc) {
  Put("kit/ZAVID.INI", "[MSMAIL]\r\nDIR=G:\r\nINT=30\r\n");
  Start();
  ASSERT_TRUE(WaitFor([&] { return Screen().find("<Esc> to abort") != std::string::npos; }));
  for (char c : std::string("\x1b[A\x1bOB")) Key(c);
  // Gives MLSESS time to act on the bytes; the Wait(0) below then has to find it still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Wait(0), -1) << "an escape sequence ended MLSESS";
  EnterStartsASessionAndEscEnds();
}

// The argument is accepted with its blanks and comma. It ends the program after one pass though
// INT is 5, but only after the waiting texts have been shown. ZAVID.INI is absent, so ZEL3.INI is
// read.
TEST_F(MlsessRunTest, SinglePassShowsTheWaitingTexts) {
  Put("kit/ZEL3.INI", "[MSMAIL]\r\nDIR=G:\r\nINT=5\r\n");
  Start({" 1 ,"});
  ASSERT_EQ(Wait(), 0);
  std::string s = Screen();
  EXPECT_TRUE(
      s.ends_with("\r\nWaiting for next session... (5 min)\r\n<Esc> to abort, <Enter> to start a new session\r\n"))
      << s;
  EXPECT_NE(s.find("No Messages imported\r\n"), std::string::npos);
}

// A missing settings file is only reported and ends with status 0. A missing UNIX.ICV is a
// run-time error whose number, 2, is also the exit status.
TEST_F(MlsessRunTest, StartFailures) {
  Start();
  ASSERT_EQ(Wait(), 0);
  EXPECT_EQ(Screen(), "MLSESS version 3.1.0\r\nError opening ZAVID.INI and ZEL3.INI. One of those is needed\r\n");
  std::filesystem::remove(root_ / "kit/UNIX.ICV");
  Put("kit/ZAVID.INI", "[MSMAIL]\r\nINT=0\r\n");
  Start();
  EXPECT_EQ(Wait(), 2);
  EXPECT_NE(Screen().find("Runtime error 2"), std::string::npos);
}

TEST_F(MlsessRunTest, TriggersAreServedBetweenSessionsAndKeysAreObeyed) {
  Link("MLDSYNC.EXE", ZEL_BINDIR "/MLDSYNC");
  // The real MLDSYNC runs in the post office and needs the table there as well.
  Put("po/UNIX.ICV", Get("kit/UNIX.ICV"));
  Put("kit/ZAVID.INI", "[MSMAIL]\r\nDIR=G:\r\nINT=30\r\nCHANNEL=NET1-PO1\r\nGATENAME=GNET-GPO\r\n\r\n");
  Put("po/USERS/GNET/GPO.USR", std::string("ANNA\0\0\0\0\0\0\0Anna Berg", 20) + std::string(22, '\0'));
  Put("gw/ZEL.ADR", "");
  Start();
  ASSERT_TRUE(WaitFor([&] { return Screen().find("<Esc> to abort") != std::string::npos; }));
  // The import is served before the export; written in that order, a look
  // between the two writes keeps it.
  Put("gw/OUT/IMPORT.TXT", "");
  Put("gw/OUT/EXPORT.TXT", "");
  // The triggers are deleted after the work is done, so once both are gone the files checked below
  // are complete.
  ASSERT_TRUE(WaitFor([&] { return !Has("gw/OUT/EXPORT.TXT") && !Has("gw/OUT/IMPORT.TXT"); })) << Screen();
  EXPECT_EQ(Get("gw/DIR_SYNC.NEW"), "ZEL: ANNA @ GNET-GPO\r\nFirstName: Berg\r\nLastName: Anna\r\n\r\n");
  EXPECT_TRUE(Has("po/LOADED/NET1/PO1.USR"));
  std::string s = Screen();
  // The lines between the two "Checking" and "Creating" texts are MLDSYNC's own, as it writes to
  // the same screen.
  EXPECT_NE(s.find("Checking ZEL.ADR\r\nUpdating GNET-GPO with information of NET1-PO1\r\n"
                   "UNIX.ICV\r\nFree memory allows: 13000 users\r\n\r\nCreating DIR_SYNC.NEW"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("Creating DIR_SYNC.NEW\r\nExporting names from GNET-GPO\r\n1 addresses found\r\n\r\n"),
            std::string::npos)
      << s;
  EnterStartsASessionAndEscEnds();
}

TEST_F(MlsessRunTest, ExportTriggerStaysWhileTheExportFails) {
  Put("kit/ZAVID.INI", "[MSMAIL]\r\nDIR=G:\r\nINT=30\r\nGATENAME=GNET-GPO\r\n");
  // A directory with that name makes every attempt to create the file fail.
  std::filesystem::create_directories(root_ / "gw/DIR_SYNC.NEW");  // cannot be created as a file
  Put("gw/OUT/EXPORT.TXT", "");
  Start();
  // The second error text shows that the request was tried again. The trigger must outlive each
  // failed attempt, and Esc must still end the program in between.
  ASSERT_TRUE(WaitFor([&] {
    std::string t = Screen();
    auto first = t.find("Error creating DIR_SYNC.NEW");
    return first != std::string::npos && t.rfind("Error creating DIR_SYNC.NEW") != first;
  }));
  Key('\x1b');
  EXPECT_EQ(Wait(), 0);
  EXPECT_TRUE(Has("gw/OUT/EXPORT.TXT"));
}

}  // namespace
