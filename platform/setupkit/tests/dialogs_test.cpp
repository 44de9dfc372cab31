// Dialogs shown by the toolkit from a library, the frame and its cursor.
#include "platform/setupkit/dialogs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/setupkit/files.h"
#include "platform/setupkit/frame.h"
#include "platform/setupkit/symbols.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/win32/files.h"

namespace {

using zel::win32::HostPath;

// Runs the toolkit's dialogs, frame, message box and file calls against a small test library. A
// callback set with SetDialogUser plays the person at the screen, the library's dialog procedures
// write what happened into the symbol table, and the tests read the symbols and the dialog stack
// back. The dialog tests need a frame and an initialized install, which the fixture sets up; the
// file test needs neither.
constexpr const char* kLibrary = "zel_setupkit_test_dialogs.dll";

class ToolkitDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::setupkit::ResetSymbols();
    frame_ = InitializeFrame("/S");
    ASSERT_NE(frame_, nullptr);
    ASSERT_TRUE(FInitializeInstall(frame_, zel::setupkit::FrameWindow()));
  }
  void TearDown() override {
    // The callback is process-wide state and would otherwise answer dialogs in the next test. The
    // install and the frame are then closed in the reverse of the order in which they were opened.
    zel::setupkit::SetDialogUser(nullptr);
    TerminateInstall();
    TerminateFrame();
  }
  HINSTANCE frame_ = nullptr;
};

TEST_F(ToolkitDialogs, TheUserAnswersAndTheProcedureWakesTheScript) {
  FSetSymbolValue("TextIn", "before");
  // The callback has to be in place before FDoDialogExt, which does not return success until a
  // dialog procedure has woken the script.
  zel::setupkit::SetDialogUser([](HWND dialog, WORD id) {
    EXPECT_EQ(id, 10);
    zel::ui::TypeIntoControl(dialog, 100, "typed");
    zel::ui::PressButton(dialog, IDOK);
  });
  ASSERT_TRUE(FDoDialogExt(zel::setupkit::FrameWindow(), kLibrary, 10, "AskProc", kLibrary, 0, nullptr));
  // AskProc wrote both symbols before it woke the script, so they are ready as soon as the call
  // returns.
  EXPECT_EQ(zel::setupkit::SymbolValue("DLGEVENT"), "OK");
  EXPECT_EQ(zel::setupkit::SymbolValue("TextOut"), "typed");
  // Waking the script does not close the dialog; it stays on the stack until it is killed.
  EXPECT_EQ(zel::setupkit::DialogDepth(), 1u);
  EXPECT_EQ(GetParent(zel::setupkit::TopDialog()), zel::setupkit::FrameWindow());

  // The same dialog on top is shown again, not made anew.
  ASSERT_TRUE(FDoDialogExt(zel::setupkit::FrameWindow(), kLibrary, 10, "AskProc", kLibrary, 0, nullptr));
  EXPECT_EQ(zel::setupkit::SymbolValue("Inits"), "IR");
  // A status dialog wakes the script itself and stacks above.
  zel::setupkit::SetDialogUser(nullptr);
  ASSERT_TRUE(FDoDialogExt(zel::setupkit::FrameWindow(), kLibrary, 11, "StatusProc", kLibrary, 0, nullptr));
  EXPECT_EQ(zel::setupkit::DialogDepth(), 2u);
  HWND status = zel::setupkit::TopDialog();
  // A positive count removes dialogs from the top, so the status dialog goes and dialog 10 is on
  // top again; -1 below removes all that are left.
  ASSERT_TRUE(FKillNDialogs(1));
  EXPECT_FALSE(IsWindow(status));
  EXPECT_EQ(zel::setupkit::TopDialogId(), 10);
  ASSERT_TRUE(FKillNDialogs(-1));
  EXPECT_EQ(zel::setupkit::DialogDepth(), 0u);
}

TEST_F(ToolkitDialogs, MissingPiecesAndAnAbsentUserFail) {
  HWND frame = zel::setupkit::FrameWindow();
  // The library, the procedure and the dialog number are made wrong in turn, and none of the
  // failed calls may leave a dialog on the stack.
  EXPECT_FALSE(FDoDialogExt(frame, "no_such_library.dll", 10, "AskProc", nullptr, 0, nullptr));
  EXPECT_FALSE(FDoDialogExt(frame, kLibrary, 10, "NoSuchProc", nullptr, 0, nullptr));
  EXPECT_FALSE(FDoDialogExt(frame, kLibrary, 99, "AskProc", nullptr, 0, nullptr));
  EXPECT_EQ(zel::setupkit::DialogDepth(), 0u);
  // Nobody presses a button: the wait ends in failure, the dialog stays.
  EXPECT_FALSE(FDoDialogExt(frame, kLibrary, 10, "AskProc", nullptr, 0, nullptr));
  EXPECT_EQ(zel::setupkit::DialogDepth(), 1u);
  // A user who only types leaves the dialog waiting too.
  zel::setupkit::SetDialogUser([](HWND dialog, WORD) { zel::ui::TypeIntoControl(dialog, 100, "x"); });
  EXPECT_FALSE(FDoDialogExt(frame, kLibrary, 10, "AskProc", nullptr, 0, nullptr));
}

TEST_F(ToolkitDialogs, FrameTitleBitmapCursorAndBoxes) {
  HWND frame = zel::setupkit::FrameWindow();
  ASSERT_TRUE(SetWindowTextA(frame, "ZEL Exchange Gateway Setup"));
  char title[64];
  GetWindowTextA(frame, title, sizeof title);
  EXPECT_STREQ(title, "ZEL Exchange Gateway Setup");
  EXPECT_TRUE(FSetBitmap(kLibrary, 5));
  EXPECT_EQ(zel::setupkit::FrameBitmapId(), 5);
  // The test library registers bitmap 5 alone, so 6 cannot be found.
  EXPECT_FALSE(FSetBitmap(kLibrary, 6));

  // The handle returned here is what FRestoreCursor takes to end the wait cursor.
  HANDLE normal = HShowWaitCursor();
  EXPECT_TRUE(zel::setupkit::WaitCursorShown());
  EXPECT_TRUE(FRestoreCursor(normal));
  EXPECT_FALSE(zel::setupkit::WaitCursorShown());

  zel::ui::ClearMessageBoxes();
  // The hook answers in place of a person, and the call is recorded for the checks below.
  zel::ui::SetMessageBoxHook([](const zel::ui::MessageBoxCall&) { return IDOK; });
  EXPECT_EQ(DoMsgBox("Buffer Overflow", "MS-Setup Error", 16), IDOK);
  zel::ui::SetMessageBoxHook(nullptr);
  auto boxes = zel::ui::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // DoMsgBox takes no owner, yet the box must belong to the frame.
  EXPECT_EQ(boxes[0].owner, frame);
  EXPECT_EQ(boxes[0].type, 16u);
}

TEST(ToolkitFiles, DirectoriesRemovalBackupAndPaths) {
  ASSERT_TRUE(FCreateDir("C:\\kit\\a\\b", cmoVital));
  // A directory that already exists counts as success.
  EXPECT_TRUE(FCreateDir("C:\\kit\\a\\b", cmoVital));
  EXPECT_TRUE(FIsDirWritable("C:\\kit\\a\\b"));
  EXPECT_FALSE(FIsDirWritable("C:\\kit\\none"));
  std::ofstream(HostPath("C:\\kit\\a\\f.dll")) << "x";
  EXPECT_TRUE(FDoesFileExist("C:\\kit\\a\\f.dll", femExists));
  // A directory is not accepted as an existing file.
  EXPECT_FALSE(FDoesFileExist("C:\\kit\\a", femExists));
  // The backup name is taken relative to the file's own directory, which is why a name that climbs
  // out with .. gets ynrcNo below.
  EXPECT_EQ(YnrcBackupFile("C:\\kit\\a\\f.dll", "f.dll.bak", cmoNone), ynrcYes);
  EXPECT_TRUE(FDoesFileExist("C:\\kit\\a\\f.dll.bak", femExists));
  EXPECT_EQ(YnrcBackupFile("C:\\kit\\a\\f.dll.bak", "..\\out.bak", cmoNone), ynrcNo);
  SetFileAttributesA("C:\\kit\\a\\f.dll.bak", FILE_ATTRIBUTE_READONLY);
  // A read-only file is kept unless cmoForce is given.
  EXPECT_EQ(YnrcRemoveFile("C:\\kit\\a\\f.dll.bak", cmoNone), ynrcNo);
  EXPECT_EQ(YnrcRemoveFile("C:\\kit\\a\\f.dll.bak", cmoForce), ynrcYes);
  EXPECT_EQ(YnrcRemoveFile("C:\\kit\\a\\f.dll.bak", cmoForce), ynrcYes);  // already gone
  // A valid path is absolute and free of wildcards: C:x.inf depends on the drive's current
  // directory, and a name starting with two slashes needs a share after the server.
  struct Case {
    const char* path;
    BOOL valid;
  } cases[] = {{"C:\\x\\y.inf", TRUE},
               {"\\\\srv\\share\\a", TRUE},
               {"x.inf", FALSE},
               {"C:x.inf", FALSE},
               {"C:\\a*b", FALSE},
               {"\\\\srv", FALSE},
               {"/srv/kit\\zel3eset.inf", TRUE},
               {"//srv", FALSE}};
  for (const auto& c : cases) EXPECT_EQ(FValidPath(c.path), c.valid) << c.path;
}

}  // namespace
