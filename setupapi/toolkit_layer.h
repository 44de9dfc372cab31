// The thin layer through which the setup flows call the setup toolkit: every
// toolkit failure on the way ends setup through SetupFatalExit, unless a
// wrapper says otherwise.
//
//   SetupToolkitStart     frame and install start, once (a second call: 0)
//   SetupToolkitEnd       frame and install end; ADVAPI32 is freed
//   SetupSetFrameBitmap / SetupSetFrameTitle / SetupOpenInf
//   PumpSetupMessages     dispatches what waits; WM_QUIT ends setup
//   SetupShowDialog       a dialog of the dialog library, then its DLGEVENT
//   SetupPopDialogs / SetupPopAllDialogs
//   SetupGetSymbol        a value that does not fit its buffer ends setup
//                         after the toolkit's "Buffer Overflow" box
//   SetupSetSymbol
//   SetupShowWaitCursor / SetupRestoreCursor
//   SetupCreateDirectory / SetupResetCopyList / SetupGetCopyListCost /
//   SetupCopyFiles / SetupRemoveFile / SetupBackupFile /
//   SetupAddSectionFiles / SetupAddBillboard / SetupSetProgress /
//   SetupIsDirWritable / FInfFileExists
#pragma once

#include "platform/setupkit/copy_list.h"
#include "platform/setupkit/files.h"
#include "platform/setupkit/symbols.h"
#include "platform/ui/dialog.h"
#include "platform/win32/types.h"

namespace zel::setup {

// The frame instance, 0 (toolkit not started, or started already) or -1.
INT_PTR SetupToolkitStart(const char* commandLine);
void SetupToolkitEnd();
// Forgets the start, so that one process can run setup again (tests).
void ResetSetupToolkit();
void SetupSetFrameBitmap(const char* library, WORD bitmapId);
void SetupSetFrameTitle(const char* title);
void SetupOpenInf(const char* path);
void PumpSetupMessages();
void SetupShowDialog(const char* library, WORD dialogId, const char* procedure, char* eventOut, CB size);
void SetupPopDialogs(int count);
void SetupPopAllDialogs();
void SetupGetSymbol(const char* symbol, char* buffer, CB size);
void SetupSetSymbol(const char* symbol, const char* value);
// The wait cursor; the normal cursor it replaced is kept for the exits.
HANDLE SetupShowWaitCursor();
HANDLE SetupSavedCursor();
void SetupRestoreCursor(HANDLE cursor);
void SetupCreateDirectory(const char* path, CMO mode);
void SetupResetCopyList();
LONGLONG SetupGetCopyListCost(const char* extraList, const char* costList, const char* needList);
void SetupCopyFiles();
void SetupRemoveFile(const char* path, CMO mode);
void SetupBackupFile(const char* path, const char* backupName);
void SetupAddSectionFiles(const char* section, const char* sourceDirectory, const char* destinationDirectory);
void SetupAddBillboard(const char* library, WORD dialogId, const char* procedure, LONG ticks);
void SetupSetProgress(int position, int range);
BOOL SetupIsDirWritable(const char* path);
BOOL FInfFileExists(const char* path, int mode);

}  // namespace zel::setup
