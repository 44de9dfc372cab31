// ZELDADDR's one window, the form TForm1: the list of ZEL.ADR's entries,
// the fields of one entry, its type of address and the actions on it. Its
// handlers are named after their controls, as the form was drawn.
//
//   TForm1::FormCreate        base directory, settings file, first list
//   TForm1::Button1Click      rebuilds the list ("Refresh", the two boxes)
//   TForm1::ListBox1DblClick  loads the selected entry (click and double click)
//   TForm1::Button2Click      "&New": a proposed mailbox, nothing written
//   TForm1::Button3Click      "&Delete": the entry becomes a free slot
//   TForm1::Button4Click      "&Save": the entry written (a new one appended)
//   TForm1::Button5Click      "Clear" (not visible): the edit fields emptied
//   TForm1::Button6Click      "&Update MS": the name-import trigger file
//   TForm1::RadioButtonClick  the field labels of a type of address
//   RunZeldaddr               the program: the form until it is closed
//
// The record behind each list entry comes from a parallel index, never from
// the entry's text. "&Save" and "&Delete" are offered only once there is an
// entry to act on; a new entry is appended at save time under an exclusive
// open, so nothing another editor appended meanwhile is overwritten.
// Failures: ZEL.ADR missing or held when the list is built ends the program
// after the box "ZEL.ADR" / "Error opening file"; other file errors show
// "I/O error N" and stop that handler only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "addressbook/address_file.h"
#include "addressbook/record_index.h"
#include "platform/ui/dialog.h"

namespace zeladdr {

// Control ids of the form, by the controls' names.
constexpr int ButtonId(int n) { return 1000 + n; }  // Button1 .. Button6
constexpr int LabelId(int n) { return 1100 + n; }   // Label1 .. Label11
constexpr int EditId(int n) { return 1200 + n; }    // Edit1 .. Edit9
constexpr int RadioId(int n) { return 1400 + n; }   // RadioButton1 .. RadioButton8
constexpr int kComboBox1 = 1300;
constexpr int kRadioGroup1 = 1400;
constexpr int kGroupBox1 = 1500;
constexpr int kGroupBox2 = 1501;
constexpr int kListBox1 = 1601;
constexpr int kCheckBox1 = 1701;  // "Show &Reply"
constexpr int kCheckBox2 = 1702;  // "&Mailbox"

constexpr const char* kFormCaption = "ZEL Addressing for MS Mail R3.1 Build 100";
constexpr const char* kFormTitle = "ZELDADDR";

const zel::ui::DialogTemplate& FormTemplate();

// The list entry of a record: the alias (or NET/PO/mailbox with "&Mailbox"
// checked), padded so the record number stands far to the right.
std::string FormEntryText(const AddressRecord& record, std::int64_t number, bool mailboxMode);

class TForm1 {
 public:
  explicit TForm1(std::vector<std::string> args) : args_(std::move(args)) {}

  // Creates the window and runs FormCreate; nullptr when FormCreate ended
  // the program.
  HWND Create(HINSTANCE module);
  HWND window() const { return form_; }

  void FormCreate();
  bool Button1Click();
  void ListBox1DblClick();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
  void Button6Click();
  void RadioButtonClick(int kind);

  const std::string& gatewayDir() const { return gatewayDir_; }
  const std::string& addressFile() const { return addressFile_; }

  // The window's side (dialog_binding.h).
  void Init(HWND window);
  void Command(HWND window, int id, WORD code);
  bool Ended() const { return ended_; }

 private:
  void EndProgram();
  void FileError(WORD code);
  std::string Text(int id) const;
  void SetText(int id, const std::string& text);
  int CheckedKind() const;
  void SetRecordLabel(std::int64_t number);
  void OfferActions(bool save, bool remove);

  std::vector<std::string> args_;
  HWND form_ = nullptr;
  bool ended_ = false;
  std::string baseDir_;
  std::string gatewayDir_;
  std::string addressFile_;
  std::int64_t currentRecord_ = 0;
  bool newEntry_ = false;  // "&New" pressed: "&Save" appends
  AddressRecord buffer_;   // the record last read or about to be written
  RecordIndex index_{nullptr, kListBox1};
};

int RunZeldaddr(const std::vector<std::string>& args);

}  // namespace zeladdr
