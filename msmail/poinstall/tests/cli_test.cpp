// Command line, drivers and the MLINST program run from a shell.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "msmail/poinstall/cli.h"
#include "msmail/poinstall/transactions.h"
#include "po_builder.h"
#include "po_fixture.h"

namespace {

using namespace mlinst;
using pob::Bytes;

// Checks the command line on two levels: parseArgs and verifyArgs are called in-process through
// Parse, and the built MLINST program is run from a shell and judged by its exit code, its output
// and the bytes it leaves in the post office. Tests of the second kind call Standard first to lay
// out the post office and then Mlinst, which maps drive M: to it. The last test mixes both, with
// an install in a thread holding the lock while a separate program is turned away.
constexpr std::uint32_t kNet = 0x80000000u;

// Puts the program name in front, so the list given by a test starts at argv[1], and resets the
// struct first, so an InstallArgs used for several calls carries nothing over from the last parse.
std::uint16_t Parse(std::vector<const char*> argv, InstallArgs* a) {
  argv.insert(argv.begin(), "MLINST");
  initInstall(a);
  return parseArgs(static_cast<int>(argv.size()), argv.data(), a);
}

TEST_F(PoTest, ParseReadsLettersInEitherCaseWithAttachedValues) {
  StartTrace(4);
  InstallArgs a;
  // Option letters are read in either case but their values keep the case given, so -smci yields
  // "mci". The last argument has no dash: it is logged as an unknown letter and adds no bit, which
  // the exact comparison of bits below relies on.
  std::uint16_t bits = Parse({"-d", "-gnprf1", "-g", "-Ry", "-smci", "-Nnet", "-pPO", "-TC:\\T", "-u", "MCI"}, &a);
  EXPECT_EQ(bits, DATAPATH | GATENAME | LOCAL_GATE | REM_G | SVCTYPE | DOWNNET | DOWNPOST | TEMPLATE | UPD_G);
  EXPECT_EQ(a.dataPath, "M:");
  EXPECT_EQ(a.gateName, "prf1");
  EXPECT_EQ(a.service, "mci");
  EXPECT_EQ(a.downNet, "net");
  EXPECT_EQ(a.downPost, "PO");
  EXPECT_EQ(a.templatePath, "C:\\T");
  EXPECT_EQ(a.deleteQueue, 1);
  std::string log = Trace();
  EXPECT_NE(log.find("DEBUG: Unknown arg letter detected [0].\n\n"), std::string::npos);
  EXPECT_NE(log.find("INFO:  Argument 10 of 10 [MCI]\n"), std::string::npos);
  EXPECT_NE(log.find("DEBUG: REM_G has delete queue flag enabled\n"), std::string::npos);
  for (const char* line :
       {"DEBUG: DATAPATH bit flipped; downstream path=[M:].\n", "DEBUG: GATENAME bit flipped, gatename=[prf1]\n",
        "DEBUG: LOCAL_GATE bit flipped.\n", "DEBUG: SVCTYPE bit flipped; Service=[mci]\n",
        "DEBUG: DOWNNET bit flipped; downstream PO=[net].\n", "DEBUG: DOWNPOST bit flipped; PostOffice=[PO].\n",
        "DEBUG: TEMPLATE bit flipped; template path=[C:\\T].\n", "DEBUG: UPD_G bit flipped.\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;

  EXPECT_EQ(Parse({"-GN"}, &a), GATENAME);
  EXPECT_EQ(a.gateName, "0");
  // Only a value of just the letter y turns on the delete queue: -Ry and -RY do, -Ryes does not.
  Parse({"-Ryes"}, &a);
  EXPECT_EQ(a.deleteQueue, 0);
  Parse({"-RY", "-I", "-G"}, &a);
  EXPECT_EQ(a.deleteQueue, 1);
  EXPECT_EQ(a.indirect, 0);  // -G clears what -I set
}

TEST_F(PoTest, TraceLevelComesFromTheCodeWordAfterV) {
  InstallArgs a;
  ASSERT_EQ(
      zel::dos::Open("L:\\T.LOG", zel::dos::Access::Write, zel::dos::Share::DenyNone, zel::dos::kCreate, &traceHandle_),
      0);
  Parse({"-VZel"}, &a);
  EXPECT_EQ(TraceLevel(), 3);
  Parse({"-VZEL"}, &a);
  EXPECT_EQ(TraceLevel(), 4);
  Parse({"-Vzel", "-V"}, &a);  // the last one decides
  EXPECT_EQ(TraceLevel(), 3);
  // The trace level is shared by the whole process, so it is put back before other tests run.
  TraceReset();
}

TEST(VerifyArgs, DefaultsAndRefusals) {
  struct Case {
    std::vector<const char*> argv;
    Result rc;
    // Bits that verifyArgs sets on top of those Parse returned. With no action given it sets
    // CREAT_G, and it does so even when it then refuses the arguments, as for a lone -V.
    std::uint16_t addBits;
  };
  const Case cases[] = {
      {{"-R", "-SMCI"}, RC_SUCCESS, 0},     {{"-SMCI", "-G"}, RC_SUCCESS, CREAT_G},
      {{"-R", "-C", "-G"}, RC_BAD_ARGS, 0}, {{"-C", "-I", "-Nnet"}, RC_BAD_ARGS, 0},
      {{"-C", "-I", "-G"}, RC_BAD_ARGS, 0}, {{"-V"}, RC_BAD_ARGS, CREAT_G},
  };
  for (const auto& c : cases) {
    InstallArgs a;
    std::uint16_t bits = Parse(c.argv, &a);
    EXPECT_EQ(verifyArgs(&a), c.rc) << c.argv[0];
    // No case passes -D, so the M: found here is the default.
    if (c.rc == RC_SUCCESS) {
      EXPECT_EQ(a.dataPath, "M:");
    }
    // Masks out what the parser had set. For -SMCI -G the parser's own bits drop away and CREAT_G
    // alone must remain.
    EXPECT_EQ(a.usRetcode & ~bits, c.addBits);
  }
}

// Runs the MLINST program with drive M: on the test's post office.
struct ProgramRun {
  int exit;
  std::string out;
  // Wall clock time of the whole command, shell included; the lock test uses it to see how long
  // the program waited.
  double seconds;
};

class ProgramTest : public PoTest {
 public:
  // The starting values show up in later checks: serial 0x1A becomes the key 0000001A of the next
  // gateway, flag 5 goes up by one with each completed change, and the 0x80 bit of MASTER.GLB is
  // the one a removal of MHS clears.
  void Standard() {
    Put("GLB/MASTER.GLB", pob::Master(kNet | 0x80 | 0x8));
    Put("GLB/CONTROL.GLB", pob::Control(0x1A));
    Put("GLB/FLAG.GLB", pob::Flag(5));
    Put("GLB/NETWORK.GLB", pob::NetRec({.type = 0, .name = "NETA", .xtn = "0000000A"}));
    Put("XTN/0000000A.XTN", pob::XtnRec("PODIRECT", "PODIR", 0, 0));
  }
  // The ZEL_DRIVES setting holds for this one command. The args go in unquoted so that the shell
  // splits them into words, and out.txt is overwritten by each run, which is why its text is read
  // back before returning.
  ProgramRun Mlinst(const std::string& args) {
    std::string out = (root_ / "log" / "out.txt").string();
    std::string cmd =
        "ZEL_DRIVES='M=" + (root_ / "po").string() + "' '" ZEL_BINDIR "/MLINST' " + args + " >'" + out + "'";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(cmd.c_str());
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A command that did not exit normally gives -1, which no test expects as an exit code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadHost(out), secs};
  }
};

TEST_F(ProgramTest, OpenAndCloseAChannelAsTheChannelToolsDo) {
  Standard();
  Put("GLB/MHS.GLB", Bytes(4, '\0'));
  Put("NME/MHS.NME", "");
  ProgramRun open = Mlinst("-C -V -DM: -SMHS -G");
  EXPECT_EQ(open.exit, 0) << open.out;
  EXPECT_NE(open.out.find("INFO:  MHS gateway installed successfully.\n"), std::string::npos);
  // Spelled out in hex instead of built with NetRec, so the record layout is checked independently
  // of the builder. 0E is type 14, and 3030303030303141 is the text 0000001A, the serial taken
  // from CONTROL.GLB.
  Bytes mhs = pob::Hex(
      "01 0E 4D4853 0000000000000000 000000000000000000 0000000000000000000000"
      "3030303030303141 00 0000 1E00 0300 0A00 0A00"
      "0000000000000000000000000000000000000000000000 00"
      "0000000000000000000000 0000000000000000000000 000000000000000000 0000 01 000000000000000000000000");
  EXPECT_EQ(Get("GLB/NETWORK.GLB"), pob::NetRec({.type = 0, .name = "NETA", .xtn = "0000000A"}) + mhs);
  EXPECT_EQ(Get("GLB/FLAG.GLB"), pob::Flag(6));

  ProgramRun again = Mlinst("-C -V -DM: -SMHS -G");
  EXPECT_EQ(again.exit, 3);
  EXPECT_NE(again.out.find("ERROR: Gateway service type has already been installed.\n"), std::string::npos);

  ProgramRun close = Mlinst("-R -V -DM: -SMHS -G");
  EXPECT_EQ(close.exit, 0) << close.out;
  EXPECT_NE(close.out.find("INFO:  MHS gateway successfully removed.\n"), std::string::npos);
  EXPECT_FALSE(Has("GLB/MHS.GLB"));
  EXPECT_FALSE(Has("NME/MHS.NME"));
  EXPECT_FALSE(Has("KEY/0000001A.KEY"));
  EXPECT_EQ(Get("GLB/MASTER.GLB"), pob::Master(kNet | 0x8));
  // Install and remove count one each, from 5 to 7; the refused second install in between did not
  // count.
  EXPECT_EQ(Get("GLB/FLAG.GLB"), pob::Flag(7));
}

TEST_F(ProgramTest, ExitCodesOfTheDrivers) {
  Standard();
  EXPECT_EQ(Mlinst("").exit, 101);
  EXPECT_EQ(Mlinst("").out, "");
  ProgramRun help = Mlinst("-H -R -SMCI");
  EXPECT_EQ(help.exit, 0);
  // A search backwards from position 0 can only match at the very start, so this tests that the
  // output begins with the banner.
  EXPECT_EQ(help.out.rfind("INSTALL.EXE (Version 1.00)\n", 0), 0u);
  EXPECT_EQ(Mlinst("-C -G -SMCI -DX:").exit, 2);
  EXPECT_EQ(Mlinst("-U -G -SMCI").exit, 3);
  EXPECT_EQ(Mlinst("-C -G -SMCI -Tc:\\tpl").exit, 11);
  // Backups of an interrupted transaction: every action asks for the
  // restore, none says "not installed".
  Put("GLB/NETWORK.BK", "old");
  ProgramRun busy = Mlinst("-U -V -G -SMCI");
  EXPECT_EQ(busy.exit, 12);
  EXPECT_NE(busy.out.find("ERROR: Previous install failed, manual restore required\n"), std::string::npos);
  EXPECT_EQ(Mlinst("-R -G -SMCI").exit, 12);
  EXPECT_EQ(Mlinst("-C -G -SMCI").exit, 12);
  // Answers 20 although the backup is still there, so this refusal comes ahead of the restore
  // check.
  EXPECT_EQ(Mlinst("-C -G -SCCMAIL").exit, 20);
}

TEST_F(ProgramTest, SecondInstallerWhileTheFirstHoldsTheLockAnswers8AndChangesNothing) {
  Standard();
  // The first installer stalls on its NETWORK.GLB write while holding FLAG.GLB.
  zel::dos::InjectStall(zel::dos::FaultOp::Write, "M:GLB\\NETWORK.GLB", 1, 6000);
  Result first = 255;
  std::thread t([&] {
    std::string svc = "MCI", net, po, gate;
    first = FC_GtwInstall("M:", &svc, 0, &net, &po, &gate);
  });
  // Wait until the first one holds the lock.
  for (int i = 0; i < 200 && zel::dos::Exists("M:GLB\\NETWORK.BK") == false; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(zel::dos::Exists("M:GLB\\NETWORK.BK"));
  // Taken while the first install is stalled, so it includes that install's backups. The
  // comparison has to be made before the join, since the first install goes on changing files
  // afterwards.
  auto during = Snapshot();
  ProgramRun second = Mlinst("-C -V -DM: -SMHS -G");
  EXPECT_EQ(second.exit, 8) << second.out;
  EXPECT_GE(second.seconds, 3.0);
  EXPECT_LT(second.seconds, 5.5);
  EXPECT_EQ(Snapshot(), during);  // the second changed nothing
  t.join();
  EXPECT_EQ(first, RC_SUCCESS);
  EXPECT_EQ(Get("GLB/FLAG.GLB"), pob::Flag(6));
  EXPECT_FALSE(Has("GLB/NETWORK.BK"));
}

}  // namespace
