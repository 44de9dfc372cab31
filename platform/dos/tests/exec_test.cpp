// Conformance of the DOS program execution, text files, keyboard and clock.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform/dos/clock.h"
#include "platform/dos/exec.h"
#include "platform/dos/keyboard.h"
#include "platform/dos/runtime.h"
#include "platform/dos/tests/dos_fixture.h"
#include "platform/dos/textfile.h"

namespace dos = zel::dos;

namespace {

// Runs shell scripts as DOS programs and checks their arguments, exit codes and environment, then
// covers text files, the keyboard, the clock and run-time errors. The fixture adds a Kit folder
// for programs and a Data\Sub folder to run them in. Keyboard cases fork, because its state lasts
// as long as the process; the drive and the fixed clock are process-wide too, so they are put back
// after use.
class ExecTest : public DosTest {
 protected:
  void SetUp() override {
    // The base goes first, because it sets root_ and maps M:.
    DosTest::SetUp();
    std::filesystem::create_directories(root_ / "Kit");
    std::filesystem::create_directories(root_ / "Data" / "Sub");
    savedDrive_ = dos::GetCurrentDrive();
  }
  void TearDown() override {
    // Restored while M: is still mapped, so the next test does not start on a drive that is gone.
    dos::SetCurrentDrive(savedDrive_);
    DosTest::TearDown();
  }
  // A stand-in program that records what it was given.
  void Script(const std::string& rel, const std::string& body) {
    // The first line lets the system run the text through the shell, which also needs the execute
    // bits set below.
    Put(rel, "#!/bin/sh\n" + body);
    ::chmod((root_ / rel).c_str(), 0755);
  }
  char savedDrive_ = 'C';
};

TEST_F(ExecTest, ChildGetsTailArgumentsAndCurrentDirectory) {
  // The script writes into its own working directory, so finding probe.out in Data/Sub also proves
  // where the child was started.
  Script("Kit/PROBE.EXE",
         "printf '%s|' \"$@\" > \"$PWD/probe.out\"\n"
         "printf '\\n%s\\n%s\\n' \"$ZEL_DOS_CMDTAIL\" \"$ZEL_DOS_CWD\" >> \"$PWD/probe.out\"\n"
         "exit 7\n");
  ASSERT_EQ(dos::SetCurrentDrive('M'), 0);
  ASSERT_EQ(dos::ChangeDir("M:\\DATA\\SUB"), 0);
  int code = -1;
  ASSERT_EQ(dos::Exec("M:\\KIT\\PROBE.EXE", "-aX:Y  EXPORT.ADR  -f2", &code), 0);
  EXPECT_EQ(code, 7);
  // The arguments are split at runs of spaces into three, while the tail in the environment keeps
  // its double spaces. The last line is the current directory in DOS form.
  EXPECT_EQ(Get("Data/Sub/probe.out"), "-aX:Y|EXPORT.ADR|-f2|\n-aX:Y  EXPORT.ADR  -f2\nM:\\DATA\\SUB\n");
  // The caller's own directory is untouched.
  std::string dir;
  dos::GetCurrentDir(0, &dir);
  EXPECT_EQ(dir, "\\DATA\\SUB");
}

// The path asks for MLCFG.EXE, but the folder holds just MLCFG; exit code 3 shows that this script
// ran.
TEST_F(ExecTest, ProgramWithoutExtensionServesForExe) {
  Script("Kit/MLCFG", "exit 3\n");
  int code = -1;
  EXPECT_EQ(dos::Exec("M:\\KIT\\MLCFG.EXE", "", &code), 0);
  EXPECT_EQ(code, 3);
}

TEST_F(ExecTest, MissingOrUnrunnableProgramIsAnError) {
  int code = -1;
  // A missing file gives 2, a missing directory 3, and a file without execute permission 5.
  EXPECT_EQ(dos::Exec("M:\\KIT\\NONE.EXE", "", &code), 2);
  EXPECT_EQ(dos::Exec("M:\\NODIR\\NONE.EXE", "", &code), 3);
  Put("Kit/DATA.EXE", "not a program");
  ::chmod((root_ / "Kit/DATA.EXE").c_str(), 0644);
  EXPECT_EQ(dos::Exec("M:\\KIT\\DATA.EXE", "", &code), 5);
}

TEST(CommandTail, TakenFromEnvironmentOnlyWhenItMatchesArguments) {
  char a0[] = "prog", a1[] = "X", a2[] = "Y";
  char* argv[] = {a0, a1, a2, nullptr};
  ::setenv("ZEL_DOS_CMDTAIL", " X  Y ", 1);
  // Split at spaces, the variable gives X and Y, the same as the arguments, so its exact spacing
  // is used. "Z" does not match and counts as left over from elsewhere, so the tail is rebuilt
  // with single spaces.
  EXPECT_EQ(dos::ProgramCommandTail(3, argv), " X  Y ");
  ::setenv("ZEL_DOS_CMDTAIL", "Z", 1);
  EXPECT_EQ(dos::ProgramCommandTail(3, argv), "X Y");
  ::unsetenv("ZEL_DOS_CMDTAIL");
  EXPECT_EQ(dos::ProgramCommandTail(3, argv), "X Y");
}

using TextFileTest = DosTest;

TEST_F(TextFileTest, ReadsEveryLineEndAndStopsAtCtrlZ) {
  // CR LF, a lone LF and a lone CR each end a line. The CR LF pair counts once, so just one empty
  // line comes before "last". The 8 bytes after Ctrl-Z must not show up.
  Put("Data/T.TXT", std::string("one\r\ntwo\nthree\rfour\r\n\r\nlast\x1Ahidden\r\n", 36));
  dos::TextFile f;
  ASSERT_EQ(f.Open("M:\\DATA\\T.TXT"), 0);
  std::vector<std::string> lines;
  std::string line;
  while (!f.Eof()) {
    ASSERT_EQ(f.ReadLine(&line), 0);
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));
  // Reading on past the end gives 38 rather than an empty line with success.
  EXPECT_EQ(f.ReadLine(&line), 38);
  EXPECT_EQ(f.Close(), 0);
}

TEST_F(TextFileTest, LongLinesAcrossBufferBoundaries) {
  std::string big(5000, 'x');
  // The 4095 letters and their CR make 4096 bytes, and the first line is longer than that, so
  // lines and line ends fall at awkward offsets. The final z has no line end and must still be
  // returned.
  Put("Data/L.TXT", big + "\r\n" + std::string(4095, 'y') + "\r\nz");
  dos::TextFile f;
  ASSERT_EQ(f.Open("M:\\DATA\\L.TXT"), 0);
  std::string line;
  ASSERT_EQ(f.ReadLine(&line), 0);
  EXPECT_EQ(line, big);
  ASSERT_EQ(f.ReadLine(&line), 0);
  EXPECT_EQ(line, std::string(4095, 'y'));
  ASSERT_EQ(f.ReadLine(&line), 0);
  EXPECT_EQ(line, "z");
  EXPECT_TRUE(f.Eof());
}

TEST_F(TextFileTest, WritesCrLfAndAppends) {
  {
    dos::TextFile f;
    ASSERT_EQ(f.Create("M:\\DATA\\W.TXT"), 0);
    ASSERT_EQ(f.Write("a"), 0);
    ASSERT_EQ(f.WriteLine("b"), 0);
    // With no argument it writes a bare line end, the empty line in the expected text.
    ASSERT_EQ(f.WriteLine(), 0);
    ASSERT_EQ(f.Close(), 0);
  }
  dos::TextFile g;
  // Append must continue after the existing bytes, so "c" follows the empty line.
  ASSERT_EQ(g.Append("M:\\DATA\\W.TXT"), 0);
  ASSERT_EQ(g.WriteLine("c"), 0);
  ASSERT_EQ(g.Close(), 0);
  EXPECT_EQ(Get("Data/W.TXT"), "ab\r\n\r\nc\r\n");
}

TEST_F(TextFileTest, SharingModeAndMissingFileAreReported) {
  Put("Data/S.TXT", "x\r\n");
  dos::TextFile holder;
  ASSERT_EQ(holder.Open("M:\\DATA\\S.TXT", dos::Access::ReadWrite, dos::Share::DenyReadWrite), 0);
  dos::TextFile other;
  EXPECT_EQ(other.Open("M:\\DATA\\S.TXT", dos::Access::Read, dos::Share::DenyNone), 32);
  EXPECT_EQ(other.Open("M:\\DATA\\NONE.TXT"), 2);
  // A failed open leaves the object closed, so it can be tried again.
  EXPECT_FALSE(other.IsOpen());
}

TEST_F(TextFileTest, WriteCutShortByTheDiskIsAnError) {
  dos::TextFile f;
  ASSERT_EQ(f.Create("M:\\DATA\\F.TXT"), 0);
  dos::InjectFault(dos::FaultOp::Write, "M:\\DATA\\F.TXT", 1, dos::FaultKind::Short);
  // The line is accepted although the first write is set to fall short, since the text is still
  // buffered. The loss appears as 112 from Close, so a caller that ignores Close would miss it.
  ASSERT_EQ(f.WriteLine("some text"), 0);
  EXPECT_EQ(f.Close(), 112);
}

// The keyboard state belongs to the process, so each case runs in a child
// with its standard input replaced.
int KeysFromInput(const std::string& input, const std::function<bool()>& check) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[0], 0);
    ::close(fds[1]);
    // _exit skips exit handlers and the test framework's own shutdown, which belong to the parent.
    // The answer travels as the exit status.
    _exit(check() ? 0 : 1);
  }
  ::close(fds[0]);
  // Closing the write end after this gives the child an end of input once it has read the bytes.
  // The child closes its own copy for the same reason.
  if (!input.empty()) (void)!::write(fds[1], input.data(), input.size());
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which neither 0 nor 1 can be mistaken for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Keyboard, ScriptedKeysFromStandardInput) {
  // Esc followed by a line feed is read as one two-byte sequence and gives no key, so q is the
  // first key and no 13 appears.
  EXPECT_EQ(KeysFromInput("\x1b\nq",
                          [] {
                            // KeyPressed does not wait for input, and the parent may not have
                            // written yet, so the child asks until a key arrives.
                            while (!dos::KeyPressed()) {
                            }
                            // Asking again must not lose the key: it stays pending until ReadKey
                            // takes it.
                            return dos::KeyPressed() && dos::ReadKey() == 'q' && !dos::KeyPressed() &&
                                   dos::ReadKey() == -1;
                          }),
            0);
  // Cursor and function keys come as escape sequences: read whole, no key.
  // Only an Esc that nothing follows is the Esc key.
  EXPECT_EQ(KeysFromInput("\x1b[A\x1bOP\x1b[1;5C\rq\x1b",
                          [] {
                            while (!dos::KeyPressed()) {
                            }
                            // The three sequences end at A, P and C and give nothing, so CR is the
                            // first key. The last Esc meets the end of input, which counts as
                            // nothing following, and gives 27.
                            return dos::ReadKey() == 13 && dos::ReadKey() == 'q' && dos::ReadKey() == 27 &&
                                   !dos::KeyPressed() && dos::ReadKey() == -1;
                          }),
            0);
  // Holds whether the child asks before or after the parent closes the pipe: no byte and end of
  // input both mean no key.
  EXPECT_EQ(KeysFromInput("", [] { return !dos::KeyPressed() && !dos::KeyPressed(); }), 0);
}

TEST(Clock, FixedByTestsAndRunningOtherwise) {
  dos::DosDateTime fixed;
  fixed.date = {1996, 3, 28, 4};
  fixed.time = {10, 58, 7, 0};
  dos::SetDosClock(&fixed);
  dos::DosTime t;
  dos::DosDate d;
  dos::GetTime(&t);
  dos::GetDate(&d);
  EXPECT_EQ(t.minute, 58);
  EXPECT_EQ(t.second, 7);
  EXPECT_EQ(d.year, 1996);
  // Null brings back the running clock. Its values cannot be predicted, so just their ranges are
  // checked.
  dos::SetDosClock(nullptr);
  dos::GetTime(&t);
  EXPECT_LT(t.hour, 24);
  EXPECT_LT(t.second, 60);
}

TEST(Runtime, ErrorBecomesExitCode) {
  EXPECT_THROW(dos::CheckIo(5, "X"), dos::RuntimeError);
  EXPECT_NO_THROW(dos::CheckIo(0, "X"));
  EXPECT_EQ(dos::RunDosProgram([] { return 0; }), 0);
  // The exception stops at RunDosProgram and its code 2 comes back as the result, as a plain
  // return value does above.
  EXPECT_EQ(dos::RunDosProgram([]() -> int { throw dos::RuntimeError(2, "M:\\X"); }), 2);
}

}  // namespace
