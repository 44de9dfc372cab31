// Dialogs of a dialog library, shown by the setup toolkit: a stack of dialogs
// over the frame, each made from the library's template and run by one of
// its exported dialog procedures, and the billboards shown while files copy.
//
//   FDoDialogExt           loads the library (LoadLibraryA), finds the
//                          procedure (GetProcAddress), makes the dialog
//                          (WM_INITDIALOG) and pushes it; when the dialog on
//                          top has the same library and id it is shown again
//                          instead, with STF_REINITDIALOG. Then it waits until
//                          the procedure calls ReactivateSetupScript, letting
//                          the scripted user act. FALSE when the library, the
//                          procedure or the template is missing, when the
//                          frame or the dialog goes away, or when the user
//                          leaves the dialog waiting
//   FKillNDialogs          destroys the top n dialogs (-1: all)
//   ReactivateSetupScript  called by a procedure: the script goes on
//   HdlgShowHelp           no help dialogs here: records the call, NULL
//   FAddToBillboardList    a dialog shown while GrcCopyFilesInCopyList runs
//
// Every toolkit call is made on the setup program's one thread.
//
// The scripted user (tests) is called with the waiting dialog and its id;
// it types and presses through zel::ui. A user that does not end the wait
// within 100 calls leaves the dialog waiting. Without a scripted user, a
// person on the terminal face answers the dialog, taking the turns it needs.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/modal.h"
#include "platform/win32/types.h"

// The toolkit's private messages to its dialogs: a dialog shown again, and
// the setup program activated while a dialog waits.

constexpr UINT STF_REINITDIALOG = 0x840C;
constexpr UINT STF_ACTIVATEAPP = 0x8411;

BOOL FDoDialogExt(HWND parent, LPCSTR library, WORD dialogId, LPCSTR procedure, LPCSTR helpLibrary, WORD helpId,
                  LPCSTR helpProcedure);
BOOL FKillNDialogs(int count);
void ReactivateSetupScript();
HWND HdlgShowHelp();
BOOL FAddToBillboardList(LPCSTR library, WORD dialogId, LPCSTR procedure, LONG ticks);

namespace zel::setupkit {

using DialogUser = std::function<void(HWND dialog, WORD dialogId)>;
void SetDialogUser(DialogUser user);

size_t DialogDepth();
HWND TopDialog();
WORD TopDialogId();
int HelpRequests();

void ClearBillboards();
size_t BillboardCount();

// Shows the billboards for its lifetime (GrcCopyFilesInCopyList).
class BillboardShow {
 public:
  BillboardShow();
  ~BillboardShow();
  BillboardShow(const BillboardShow&) = delete;
  BillboardShow& operator=(const BillboardShow&) = delete;

 private:
  std::vector<std::pair<HWND, HMODULE>> shown_;
};

}  // namespace zel::setupkit
