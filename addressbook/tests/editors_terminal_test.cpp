// A person on an 80 x 25 terminal: each editor started under tmux in the
// folder of a post office's gateway directory, an entry added with the
// keyboard alone, the program left; ZEL.ADR then holds the new record. A
// few whole screens are kept beside the test in screens/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "addressbook/tests/editor_fixture.h"
#include "platform/ui/tests/tmux_session.h"

namespace {

namespace stdfs = std::filesystem;
using editortest::Bytes;
using editortest::Join;
using editortest::Rec;
using zel::uitest::ExpectedScreen;
using zel::uitest::Quote;
using zel::uitest::TmuxSession;
using zel::uitest::Trimmed;

std::string Kept(const std::string& name) { return ExpectedScreen(__FILE__, name); }

class EditorsOnTheTerminal : public editortest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // The tmux server's socket lives in the machine folder.
    if (const char* machine = std::getenv("ZEL_MACHINE")) stdfs::create_directories(machine);
  }

  // The program started from a shell standing in `dir` below G:.
  std::string Command(const std::string& program, std::string_view dir) {
    return "cd " + Quote(Host(dir).string()) +
           " && env -u ZEL_DOS_CWD -u ZEL_UI_FACE ZEL_DRIVES=" + Quote("G=" + Host("g").string()) + " " +
           ZEL_BINDIR "/" + program + "; echo \"" + program + " ended: $?\"; sleep 60";
  }
};

TEST_F(EditorsOnTheTerminal, ZeldaddrAddsAnMciEntry) {
  ZEL_REQUIRE_TMUX();
  PutText("g/MSMAIL/ZEL3.INI", "[MSMAIL]\r\nDIR=G:\\MSMAIL\r\nCHANNEL=MHS\r\nCHANNEL=NET1-PO1\r\n");
  const Bytes first = Rec(7, "NET1", "PO1", "L0", "Zed", "z@x|8bit|||||");
  Put("g/MSMAIL/ZEL.ADR", first);
  TmuxSession tmux(Command("ZELDADDR", "g/MSMAIL"), 80, 25);
  EXPECT_EQ(Trimmed(tmux.WaitFor("Zed")), Kept("zeldaddr_start.txt"));

  tmux.Keys("Escape n");  // "&New": the focus stays on it
  tmux.WaitFor("Record #:1");
  // Save, Update MS, Refresh, the two boxes and the list lead to the alias.
  tmux.Keys("Tab Tab Tab Tab Tab Tab Tab");
  tmux.Text("Ann Lee");
  tmux.Keys("Tab Tab Down Tab");  // keeps L1, takes NET1/PO1 from the list
  tmux.Text("Ann Lee");
  tmux.Keys("Tab");
  tmux.Text("123");
  tmux.Keys("Tab Tab Tab Tab Tab Tab Space");  // on to the types: MCI Singel
  tmux.WaitFor("MCI Account");
  tmux.Keys("Escape s");
  EXPECT_EQ(Trimmed(tmux.WaitFor("Ann Lee  ")), Kept("zeldaddr_saved.txt"));

  tmux.Keys("Escape");  // the window's close
  std::string last = tmux.WaitFor("ZELDADDR ended: 0");
  EXPECT_EQ(last.find("+-"), std::string::npos) << last;
  EXPECT_EQ(Get("g/MSMAIL/ZEL.ADR"), Join({first, Rec(1, "NET1", "PO1", "L1", "Ann Lee", "Ann Lee|123|||||")}));
}

TEST_F(EditorsOnTheTerminal, ZelwaddrAddsAnX400Entry) {
  ZEL_REQUIRE_TMUX();
  PutText("g/MSMAIL/ZEL.INI", "[MSMAIL]\r\nCHANNEL=MHS\r\nCHANNEL=NET1-PO1\r\n");
  const Bytes first = Rec(1, "NET1", "PO1", "MZed", "Zed", "Zed|42");
  Put("g/MSMAIL/GATES/ZEL.ADR", first);
  TmuxSession tmux(Command("ZELWADDR", "g/MSMAIL"), 80, 25);
  tmux.WaitFor("Zed {NET1/PO1/MZed}");

  tmux.Keys("Escape x");  // "&X.400"
  tmux.WaitFor("OU1=");
  tmux.Text("Anna-Lisa Berg");
  tmux.Keys("Tab");
  tmux.Text("Berg");
  tmux.Keys("Tab");
  tmux.Text("ADMD");
  EXPECT_EQ(Trimmed(tmux.WaitFor("ADMD")), Kept("zelwaddr_x400.txt"));
  tmux.Keys("Enter");  // "&Save", the default button
  EXPECT_EQ(Trimmed(tmux.WaitFor("will be added")), Kept("zelwaddr_add_user.txt"));
  tmux.Keys("Enter");
  tmux.WaitFor("Anna-Lisa Berg {NET1/PO1/XAnnaLisaB}");

  tmux.Keys("Escape c");  // "&Cancel" ends the program
  std::string last = tmux.WaitFor("ZELWADDR ended: 0");
  EXPECT_EQ(last.find("+-"), std::string::npos) << last;
  EXPECT_EQ(Get("g/MSMAIL/GATES/ZEL.ADR"),
            Join({first, Rec(3, "NET1", "PO1", "XAnnaLisaB", "Anna-Lisa Berg", "Berg|ADMD|")}));
}

}  // namespace
