// ZELWADDR: the application "ZEL Addressing" and its one main window, the
// dialog TAddrBookDlg (resource 109), on one post office's view of ZEL.ADR.
//
//   TAddrBookDlg::SetupWindow  settings, ZEL.ADR (created empty when
//                              missing) and the sorted list of the entries
//                              that are neither free nor reply entries
//   TAddrBookDlg::EditEntry    "Ed&it": the selected entry in its kind's
//                              dialog; "&Save" rewrites its alias and data
//   TAddrBookDlg::SearchEntry  "&Search": the first entry beginning with a text
//   TAddrBookDlg::NewEntry     104..111: a new entry of a kind, with a
//                              mailbox not yet taken in its post office,
//                              appended, then confirmed in "Add user"
//   TAddrBookDlg::DeleteEntry  "&Delete": the entry becomes a free slot
//   RunZelwaddr                the program until "&Cancel"; its exit code
//
// The list and RecordIndex stay parallel. "Ed&it" is offered only for a
// selected entry of kinds 1 to 8, "&Delete" only for a selected entry.
// ZEL.ADR held by another program is waited for briefly, then a box says so
// and the action is dropped (at start: the program ends); other file
// errors end the program after a run-time error box.
#pragma once

#include <cstdint>
#include <string>

#include "addressbook/address_file.h"
#include "addressbook/entry_fields.h"
#include "addressbook/record_index.h"
#include "platform/ui/dialog.h"

namespace zeladdr {

constexpr const char* kHeldText = "ZEL.ADR is in use by another program. Try again later.";

// "Alias {NET/PO/MAILBOX}"
std::string DialogEntryText(const AddressRecord& record);

class TAddrBookDlg {
 public:
  explicit TAddrBookDlg(HINSTANCE module) : module_(module) {}

  // The window made and set up; nullptr when the set-up ended the program.
  HWND Create();
  HWND window() const { return dialog_; }
  int exitCode() const { return exitCode_; }

  bool SetupWindow();
  void EditEntry();
  void SearchEntry();
  void NewEntry(int kind);
  void DeleteEntry();

  // The window's side (dialog_binding.h).
  void Init(HWND window);
  void Command(HWND window, int id, WORD code);
  bool Ended() const { return ended_; }

 private:
  void OfferActions();
  void EndProgram(int code);
  // False after a box: held too long (the action is dropped) or another
  // error (the program ends).
  bool Check(WORD err, const char* what);
  WORD OpenShared(zel::dos::Handle* h);
  WORD OpenExclusive(zel::dos::Handle* h);
  int ShowEntryDialog(int kind, std::string msMail);

  HINSTANCE module_;
  HWND dialog_ = nullptr;
  bool ended_ = false;
  int exitCode_ = 0;
  std::string addressFile_;
  std::string network_, postOffice_;
  AddressRecord buffer_;  // the entry being edited or added
  EntryFields fields_;    // the entry dialogs' transfer buffers
  RecordIndex index_{nullptr, 101};
};

int RunZelwaddr();

}  // namespace zeladdr
