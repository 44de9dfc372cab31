// The setup program's layer over the setup toolkit.
#include "setupapi/toolkit_layer.h"

#include <cstring>

#include "platform/setupkit/dialogs.h"
#include "platform/setupkit/frame.h"
#include "platform/setupkit/inf.h"
#include "platform/setupkit/symbols.h"
#include "platform/ui/dialog.h"
#include "setupapi/setup_exits.h"
#include "setupapi/system_helpers.h"

namespace zel::setup {
namespace {

// Set by the first attempt, even one that fails, so a failed start is not tried again until
// ResetSetupToolkit.
bool g_started = false;
// Needed by SetupCopyFiles; null before a successful start and again after SetupToolkitEnd.
HINSTANCE g_frame = nullptr;
// The normal cursor that the wait cursor replaced.
HANDLE g_savedCursor = nullptr;

void Check(bool ok) {
  if (!ok) SetupFatalExit();
}

}  // namespace

INT_PTR SetupToolkitStart(const char* commandLine) {
  if (g_started) return 0;
  g_started = true;
  HINSTANCE frame = InitializeFrame(commandLine);
  // -1 goes straight to the caller without SetupToolkitEnd, unlike the failures below.
  if (frame == reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(-1))) return -1;
  // The install part is started only with a real frame. If either step fails, SetupToolkitEnd
  // undoes what was begun and the caller gets 0.
  if (frame == nullptr || !FInitializeInstall(frame, zel::setupkit::FrameWindow())) {
    SetupToolkitEnd();
    return 0;
  }
  g_frame = frame;
  return reinterpret_cast<INT_PTR>(frame);
}

// Clears remembered state only; the frame and install are ended by SetupToolkitEnd.
void ResetSetupToolkit() {
  g_started = false;
  g_savedCursor = nullptr;
}

// Leaves g_started set, so a later SetupToolkitStart still returns 0.
void SetupToolkitEnd() {
  TerminateFrame();
  TerminateInstall();
  g_frame = nullptr;
  FreeRegistryEntryPoints();
}

void SetupSetFrameBitmap(const char* library, WORD bitmapId) { Check(FSetBitmap(library, bitmapId)); }

void SetupSetFrameTitle(const char* title) { SetWindowTextA(zel::setupkit::FrameWindow(), title); }

void SetupOpenInf(const char* path) { Check(FOpenInf(path, TRUE, FALSE)); }

void PumpSetupMessages() {
  MSG msg;
  // Peeking returns as soon as the queue is empty, so the pump never blocks.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) SetupFatalExit();
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void SetupShowDialog(const char* library, WORD dialogId, const char* procedure, char* eventOut, CB size) {
  // The library is passed twice: for the dialog template and for the procedure.
  Check(FDoDialogExt(zel::setupkit::FrameWindow(), library, dialogId, procedure, library, 0, nullptr));
  PumpSetupMessages();
  // Read after the pump, so that messages already waiting are handled before the event is fetched.
  SetupGetSymbol("DLGEVENT", eventOut, size);
}

void SetupPopDialogs(int count) {
  Check(FKillNDialogs(count));
  PumpSetupMessages();
}

void SetupPopAllDialogs() {
  // -1 stands for all open dialogs.
  Check(FKillNDialogs(-1));
  PumpSetupMessages();
}

void SetupGetSymbol(const char* symbol, char* buffer, CB size) {
  if (symbol == nullptr || *symbol == '\0') SetupFatalExit();
  CB length = CbGetSymbolValue(symbol, buffer, size);
  // The length leaves out the NUL, so a length equal to the size is already too long: a 10-byte
  // buffer takes 9 characters at most.
  if (length >= size) {
    DoMsgBox("Buffer Overflow", "MS-Setup Error", 16);
    SetupFatalExit();
  }
}

void SetupSetSymbol(const char* symbol, const char* value) { Check(FSetSymbolValue(symbol, value)); }

HANDLE SetupShowWaitCursor() {
  HANDLE replaced = HShowWaitCursor();
  // A null result does not overwrite the cursor saved earlier. SetupRestoreCursor does not clear
  // it either.
  if (replaced != nullptr) g_savedCursor = replaced;
  return replaced;
}

HANDLE SetupSavedCursor() { return g_savedCursor; }

void SetupRestoreCursor(HANDLE cursor) { Check(FRestoreCursor(cursor)); }

void SetupCreateDirectory(const char* path, CMO mode) { Check(FCreateDir(path, mode)); }

void SetupResetCopyList() { ResetCopyList(); }

LONGLONG SetupGetCopyListCost(const char* extraList, const char* costList, const char* needList) {
  LONGLONG cost = LcbGetCopyListCost(extraList, costList, needList);
  // A negative cost is the toolkit's failure result; a cost of 0 is valid.
  Check(cost >= 0);
  return cost;
}

// Only a positive result ends setup; zero and negative ones pass.
void SetupCopyFiles() { Check(GrcCopyFilesInCopyList(g_frame) <= 0); }

// Only ynrcNo counts as failure; other results let setup go on.
void SetupRemoveFile(const char* path, CMO mode) { Check(YnrcRemoveFile(path, mode) != ynrcNo); }

void SetupBackupFile(const char* path, const char* backupName) {
  Check(YnrcBackupFile(path, backupName, cmoNone) != ynrcNo);
}

void SetupAddSectionFiles(const char* section, const char* sourceDirectory, const char* destinationDirectory) {
  Check(FAddSectionFilesToCopyList(section, sourceDirectory, destinationDirectory));
}

void SetupAddBillboard(const char* library, WORD dialogId, const char* procedure, LONG ticks) {
  Check(FAddToBillboardList(library, dialogId, procedure, ticks));
}

void SetupSetProgress(int position, int range) { ProSetPos(position, range); }

BOOL SetupIsDirWritable(const char* path) { return FIsDirWritable(path); }

BOOL FInfFileExists(const char* path, int mode) {
  // The path is checked first, and a bad one gives FALSE without ending setup.
  return FValidPath(path) && FDoesFileExist(path, mode) ? TRUE : FALSE;
}

}  // namespace zel::setup
