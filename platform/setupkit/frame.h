// The setup toolkit's frame: the program's main window, its title and
// bitmap, the wait cursor, message boxes and the progress position.
//
//   InitializeFrame     makes the frame window (hidden, the size of the
//                       screen) and returns the frame instance; a second
//                       call while a frame exists returns the same instance
//   FInitializeInstall  TRUE for the frame's own instance and window
//   TerminateFrame      pops every dialog and destroys the frame window
//   TerminateInstall    closes the INF, empties the copy list and billboards
//   FSetBitmap          the frame shows a bitmap of a library; FALSE when the
//                       library or the bitmap is missing
//   HShowWaitCursor     shows the wait cursor, returns the cursor it replaced
//   FRestoreCursor      shows that cursor again
//   DoMsgBox            a message box owned by the frame
//   ProSetPos           the progress gauge's position (recorded)
//
// The frame window keeps its title (WM_SETTEXT, WM_GETTEXT), so the
// program sets it with SetWindowTextA.
#pragma once

#include <string>

#include "platform/win32/types.h"

HINSTANCE InitializeFrame(LPCSTR commandLine);
BOOL FInitializeInstall(HINSTANCE frameInstance, HWND frameWindow);
void TerminateFrame();
void TerminateInstall();
BOOL FSetBitmap(LPCSTR library, WORD bitmapId);
HANDLE HShowWaitCursor();
BOOL FRestoreCursor(HANDLE cursor);
int DoMsgBox(LPCSTR text, LPCSTR caption, UINT style);
void ProSetPos(int position, int range);

namespace zel::setupkit {

HWND FrameWindow();
HINSTANCE FrameInstance();
bool WaitCursorShown();
// The library and id of the bitmap the frame shows ("" and 0 for none).
std::string FrameBitmapLibrary();
WORD FrameBitmapId();
std::string FrameCommandLine();

}  // namespace zel::setupkit
