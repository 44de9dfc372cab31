// Scripted runs: the answer file's lines, the file's permissions, and a run
// that meets a dialog or a box its answers do not expect.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "setupapi/tests/setup_run_fixture.h"

namespace setuptest {
namespace {

using zel::setup::AnswerScript;

TEST(AnswerFile, LinesAndTheirMistakes) {
  std::string error;
  // One text mixes the forms the parser takes: CRLF and LF ends, a # line, blank and indented
  // lines, and ids in decimal or hex (0x3EF is 1007).
  auto script = AnswerScript::Parse(
      "# install\r\ndialog 114\r\n  press 1007\r\n\r\nbox 0x800001F4 Yes\r\n"
      "dialog 103\ntext 1005 two words \nselect 1000 /o=ORG/ou=SITE\npress 0x3EF\n",
      &error);
  ASSERT_TRUE(script) << error;
  // Only a dialog or a box counts as an answer; text, select and press belong to the dialog above
  // them. So dialog 114, the box and dialog 103 make three.
  EXPECT_EQ(script->Left(), 3u);
  // An error's number is the line where the mistake shows: a dialog without a press is noticed at
  // the next dialog or box, or at the last line when the text ends. Ids have bounds: 70000 does
  // not fit 16 bits, 0x1FFFFFFFF does not fit 32.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"frob 1", "line 1: \"frob\" is not dialog, text, select, press or box"},
      {"text 1005 x", "line 1: text stands outside a dialog's answer"},
      {"dialog 103\ntext 1005 x", "line 2: the answer to dialog 103 presses no button"},
      {"dialog 103\ndialog 102\npress 1", "line 2: the answer to dialog 103 presses no button"},
      {"dialog x", "line 1: dialog wants a dialog id"},
      {"dialog 70000", "line 1: dialog wants a dialog id"},
      {"dialog +5", "line 1: dialog wants a dialog id"},
      {"dialog  5", "line 1: dialog wants a dialog id"},
      {"box 0x1FFFFFFFF ok", "line 1: box wants a message id"},
      {"dialog 1\npress 1007 now", "line 2: press wants a button id alone"},
      {"dialog 1\ntext -5 x", "line 2: text wants a control id"},
      {"box 0x800001F4 maybe", "line 1: box wants the button ok, cancel, yes or no"},
      {"dialog 1\nbox 1 ok", "line 2: the answer to dialog 1 presses no button"},
  };
  // A leading 0 is a decimal digit like any other.
  EXPECT_TRUE(AnswerScript::Parse("dialog 0114\npress 08\n", &error)) << error;
  for (const auto& c : bad) {
    EXPECT_FALSE(AnswerScript::Parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(AnswerFile, OnlyItsOwnerMayReadIt) {
  fs::path file = fs::path(std::getenv("ZEL_MACHINE")) / "answers";
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of this statement, so the answers are written out
  // before the first Load.
  std::ofstream(file) << "dialog 114\npress 1007\n";
  std::string error;
  // Group and others, group alone, others alone: one read bit beyond the owner's is enough to
  // refuse the file.
  for (mode_t mode : {0644, 0640, 0604}) {
    chmod(file.c_str(), mode);
    EXPECT_FALSE(AnswerScript::Load(file.c_str(), &error)) << mode;
    EXPECT_NE(error.find("others may read it"), std::string::npos) << error;
  }
  // The same contents load once the mode is the owner's alone, so the refusals above came from the
  // mode.
  chmod(file.c_str(), 0600);
  EXPECT_TRUE(AnswerScript::Load(file.c_str(), &error)) << error;
  EXPECT_FALSE(AnswerScript::Load(file.parent_path().c_str(), &error));
  EXPECT_EQ(error, "it is not a file");
  EXPECT_FALSE(AnswerScript::Load((file.string() + "-none").c_str(), &error));
}

using ScriptedRun = SetupFlows;

TEST_F(ScriptedRun, ADialogTheAnswersDoNotExpectFailsTheRun) {
  ::testing::internal::CaptureStderr();
  SetupRun run = Run("dialog 117\npress 1008\n");
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(run.scriptFailed);
  EXPECT_EQ(run.outcome, zel::setup::SetupOutcome::kFailed) << "it ends through \"Setup has failed.\"";
  EXPECT_NE(said.find("setup shows dialog 114 \"Choose Install/Remove\", but line 1 answers dialog 117"),
            std::string::npos)
      << said;
}

TEST_F(ScriptedRun, AnUnansweredBoxFailsTheRunWithItsText) {
  ::testing::internal::CaptureStderr();
  // The answers stop at the button that brings up the box, so the box meets an ended script, not a
  // wrong answer.
  SetupRun run = Run("dialog 114\npress 1013\n");
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(run.scriptFailed);
  EXPECT_NE(said.find("setup shows the box 0x40000002 \"No installed services were found!\", but the answers have "
                      "ended"),
            std::string::npos)
      << said;
}

// Exit, then Resume: the same dialog again; Exit twice ends setup without
// a failure or success dialog.
TEST_F(ScriptedRun, ExitAsksWhetherToQuit) {
  SetupRun run =
      Run("dialog 114\npress 1009\ndialog 108\npress 1007\ndialog 114\npress 1009\ndialog 108\npress 1009\n");
  EXPECT_FALSE(run.scriptFailed);
  // Nothing left over shows that all four dialogs were met: 114, 108, 114 again, 108 again.
  EXPECT_EQ(run.answersLeft, 0u);
  EXPECT_EQ(run.outcome, zel::setup::SetupOutcome::kNone);
  EXPECT_FALSE(ServiceInstalled());
}

TEST_F(ScriptedRun, ATextThatCannotBeTypedIsNotRepeated) {
  ::testing::internal::CaptureStderr();
  SetupRun run = Run("dialog 114\ntext 1005 zz-secret-zz\npress 1007\n");
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(run.scriptFailed);
  EXPECT_NE(said.find("line 1: dialog 114 takes no text in control 1005"), std::string::npos) << said;
  // A typed text can be a password, so the message names the control but not the value.
  EXPECT_EQ(said.find("zz-secret-zz"), std::string::npos) << said;
}

}  // namespace
}  // namespace setuptest
