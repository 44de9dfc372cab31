// ZELDADDR's form and its handlers.
#include "addressbook/zeldaddr_form.h"

#include <algorithm>

#include "addressbook/dialog_binding.h"
#include "addressbook/editor_files.h"
#include "addressbook/zeldaddr_settings.h"
#include "platform/dos/textfile.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace zeladdr {
namespace dos = zel::dos;
namespace {

constexpr int kFieldCount = 7;  // Edit3 .. Edit9: the seven fields of AddressData

// Label3 .. Label9 by kind (1..8); empty where a kind names no field.
struct KindLabels {
  const char* label3;
  const char* label4;
  // One text for all five labels; RadioButtonClick writes it to each of them.
  const char* rest;  // Label5 .. Label9
};
// Indexed by kind minus one, so the rows must stay in the order of the kinds, and RadioButtonClick
// checks for 1 to 8 before it looks here.
constexpr KindLabels kKindLabels[] = {
    {"Full Name", "MCI Account", ""},        // 1 MCI Singel
    {"Full Name", "REMS", "MBX"},            // 2 MCI REMS
    {"", "", ""},                            // 3 MCI Fax
    {"", "", ""},                            // 4 MCI Telex
    {"Last Name", "ADMD", "MBX"},            // 5 MCI X.400
    {"", "", ""},                            // 6 MCI PDS
    {"Internet address", "Conversion", ""},  // 7 Internet
    {"ZEL Address", "", ""},                 // 8 ZEL Address
};

// Shortens only; a string already within n comes back as it is. The callers use it to hold text to
// the widths of the record, such as 30 for the alias and 255 for the address data.
std::string Cut(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// The fields of AddressData between its bars.
std::vector<std::string> SplitFields(const std::string& data) {
  // There is one more field than there are bars: "a||b" gives "a", "" and "b", a bar at the end
  // gives a last empty field, and empty data gives one empty field.
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = data.find('|', start);
    fields.push_back(data.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

int g_module;  // its address is the program's module handle

}  // namespace

// The widths leave room for the brace: a 30-character alias plus 41 blanks plus "{" is 72, and a
// 32-character mailbox path makes 74. Shorter text is not filled up to a column, so "Ann" as
// record 4 becomes "Ann", 41 blanks and "{4}".
std::string FormEntryText(const AddressRecord& r, std::int64_t number, bool mailboxMode) {
  std::string text;
  std::size_t width = 72;
  if (mailboxMode) {
    // Each cut is the longest total so far: 10 and a slash, 10 more, a slash, 10 more.
    text = Cut(r.network + "/", 11);
    text = Cut(text + r.postOffice, 21);
    text = Cut(text + "/", 22);
    text = Cut(text + r.mailbox, 32);
    width = 74;
  } else {
    text = r.alias;
  }
  text = Cut(text + std::string(41, ' ') + "{", width);
  return text + std::to_string(number) + "}";
}

HWND TForm1::Create(HINSTANCE module) { return CreateBound(module, &FormTemplate(), this); }

// The window handle and the index bound to its list box must be set before FormCreate, which
// already fills controls and the list.
void TForm1::Init(HWND window) {
  form_ = window;
  index_ = RecordIndex(window, kListBox1);
  FormCreate();
}

void TForm1::Command(HWND, int id, WORD code) {
  // Commands that still arrive after EndProgram are dropped, so no handler works on a form that is
  // closing.
  if (ended_) return;
  if (id == IDCANCEL) {  // the window's close box
    EndProgram();
    return;
  }
  if (id == kListBox1) {
    if (code == LBN_SELCHANGE || code == LBN_DBLCLK) ListBox1DblClick();
    return;
  }
  if (code != BN_CLICKED) return;
  // The two check boxes share the refresh handler, which reads their state while it rebuilds the
  // list.
  if (id == ButtonId(1) || id == kCheckBox1 || id == kCheckBox2)
    Button1Click();
  else if (id == ButtonId(2))
    Button2Click();
  else if (id == ButtonId(3))
    Button3Click();
  else if (id == ButtonId(4))
    Button4Click();
  else if (id == ButtonId(5))
    Button5Click();
  else if (id == ButtonId(6))
    Button6Click();
  else if (id >= RadioId(1) && id <= RadioId(8))
    RadioButtonClick(id - RadioId(0));
}

void TForm1::EndProgram() {
  // Set before EndDialog, so a command that comes in during the call is already ignored. The
  // window itself is destroyed later, in RunZeldaddr.
  ended_ = true;
  EndDialog(form_, 0);
}

// Shows the box and nothing more; the caller has to return by itself.
void TForm1::FileError(WORD code) {
  MessageBoxA(form_, ("I/O error " + std::to_string(code)).c_str(), kFormTitle, MB_OK | MB_ICONSTOP);
}

std::string TForm1::Text(int id) const {
  HWND control = GetDlgItem(form_, id);
  // One character more than the text, for the terminating zero that GetWindowTextA writes. The
  // string is then cut to the count really copied: "abc" takes a buffer of 4 and ends at 3.
  std::string text(static_cast<std::size_t>(std::max(0, GetWindowTextLengthA(control))) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TForm1::SetText(int id, const std::string& text) { SetDlgItemTextA(form_, id, text.c_str()); }

// Returns 0 when no type is checked, which Button4Click takes as "leave the kind as it is".
int TForm1::CheckedKind() const {
  for (int kind = 1; kind <= 8; ++kind)
    if (IsDlgButtonChecked(form_, RadioId(kind)) == BST_CHECKED) return kind;
  return 0;
}

void TForm1::SetRecordLabel(std::int64_t number) { SetText(LabelId(10), "Record #:" + std::to_string(number)); }

void TForm1::OfferActions(bool save, bool remove) {
  EnableWindow(GetDlgItem(form_, ButtonId(4)), save ? TRUE : FALSE);
  EnableWindow(GetDlgItem(form_, ButtonId(3)), remove ? TRUE : FALSE);
}

void TForm1::FormCreate() {
  baseDir_ = args_.empty() ? "." : args_[0];
  CheckDlgButton(form_, kCheckBox1, BST_UNCHECKED);
  CheckDlgButton(form_, kCheckBox2, BST_UNCHECKED);
  // The button is hidden, but its handler is still called directly to empty the fields.
  ShowWindow(GetDlgItem(form_, ButtonId(5)), SW_HIDE);
  OfferActions(false, false);  // nothing to act on yet

  FormSettings settings;
  std::string iniPath;
  WORD err = ReadFormSettings(baseDir_, &settings, &iniPath, [] { zel::ui::PumpMessages(); });
  if (err) {
    // The file is there but stays unreadable: going on without it would
    // edit the address file at the root of the drive instead.
    std::string text =
        IsHeld(err) ? iniPath + " is in use by another program." : iniPath + ": I/O error " + std::to_string(err);
    MessageBoxA(form_, text.c_str(), "Error opening file", MB_OK | MB_ICONSTOP);
    EndProgram();
    return;
  }
  gatewayDir_ = settings.gatewayDir;
  for (const auto& channel : settings.channels)
    SendDlgItemMessageA(form_, kComboBox1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(channel.c_str()));

  addressFile_ = gatewayDir_ + "\\ZEL.ADR";
  // False means that EndProgram has run, so the form must not be touched any further.
  if (!Button1Click()) return;
  Button5Click();
  SetText(kComboBox1, "");
  SetText(LabelId(10), "Record #:");
}

// Returns false only when ZEL.ADR could not be opened and the program is ending. A read error also
// leaves the list empty but returns true, and the form stays open.
bool TForm1::Button1Click() {
  index_.Clear();
  dos::Handle h = -1;
  WORD err = OpenAddressFile(addressFile_, dos::Access::ReadWrite, dos::Share::DenyWrite, 0, &h);
  if (err) {
    MessageBoxA(form_, "ZEL.ADR", "Error opening file", MB_OK | MB_ICONSTOP);
    EndProgram();
    return false;
  }
  // Closes the handle on each way out below.
  FileGuard guard(h);
  std::vector<AddressRecord> records;
  if (WORD read = ReadAddressRecords(h, &records)) {
    FileError(read);
    return true;
  }
  const bool replies = IsDlgButtonChecked(form_, kCheckBox1) == BST_CHECKED;
  const bool mailboxMode = IsDlgButtonChecked(form_, kCheckBox2) == BST_CHECKED;
  for (std::size_t n = 0; n < records.size(); ++n) {
    const AddressRecord& r = records[n];
    if (r.IsFree() || (!replies && r.IsReply())) continue;
    // The position in the file, counted over skipped records too: with record 0 free, the first
    // entry listed carries number 1.
    auto number = static_cast<std::int64_t>(n);
    index_.AddEntry(FormEntryText(r, number, mailboxMode), {number, r.kind});
  }
  return true;
}

// Reads the record from the file again by its number, so the fields show what is stored now and
// not what the list was built from. On an error the form and the current record stay as they were.
void TForm1::ListBox1DblClick() {
  auto selected = index_.Selected();
  if (!selected) return;
  dos::Handle h = -1;
  WORD err = OpenAddressFile(addressFile_, dos::Access::ReadWrite, dos::Share::DenyWrite, 0, &h);
  AddressRecord r;
  if (!err) {
    FileGuard guard(h);
    err = ReadRecordAt(h, selected->number, &r);
  }
  if (err) {
    FileError(err);
    return;
  }
  // Kept whole, because Button4Click starts from it and so carries along the bytes that have no
  // control on the form.
  buffer_ = r;
  SetText(EditId(1), r.alias);
  SetText(kComboBox1, Cut(Cut(r.network + "/", 11) + r.postOffice, 21));
  SetText(EditId(2), r.mailbox);
  std::vector<std::string> fields = SplitFields(r.addressData);
  // All seven edits are written, with blanks where the data has fewer fields, so nothing of the
  // entry shown before remains.
  for (int i = 0; i < kFieldCount; ++i)
    SetText(EditId(3 + i), static_cast<std::size_t>(i) < fields.size() ? fields[static_cast<std::size_t>(i)] : "");
  SetRecordLabel(selected->number);
  currentRecord_ = selected->number;
  newEntry_ = false;
  OfferActions(true, true);
  if (r.kind >= 1 && r.kind <= 8) {
    // CheckRadioButton sends no click, so the labels have to be set by a direct call.
    CheckRadioButton(form_, RadioId(1), RadioId(8), RadioId(r.kind));
    RadioButtonClick(r.kind);
  }
}

void TForm1::Button2Click() {
  Button5Click();
  dos::Handle h = -1;
  std::int64_t count = 0;
  WORD err = OpenAddressFile(addressFile_, dos::Access::ReadWrite, dos::Share::DenyWrite, 0, &h);
  if (!err) {
    FileGuard guard(h);
    err = CountRecords(h, &count);
  }
  if (err) {
    FileError(err);
    return;
  }
  // Only a proposal: "&Save" appends wherever the end of the file is then.
  currentRecord_ = count;
  newEntry_ = true;
  // The proposed name is L and the record count, so a file of 12 records gives "L12".
  buffer_.mailbox = Cut("L" + std::to_string(count), 10);
  SetText(EditId(2), buffer_.mailbox);
  SetRecordLabel(count);
  OfferActions(true, false);
}

// Overwrites the record in place with an empty one that keeps only the reserved bytes. The file
// does not shrink, so the numbers of the other records still hold.
void TForm1::Button3Click() {
  if (newEntry_) return;  // offered only for an entry that is in the file
  AddressRecord freed;
  freed.reserved = buffer_.reserved;
  dos::Handle h = -1;
  WORD err = OpenAddressFile(addressFile_, dos::Access::ReadWrite, dos::Share::DenyWrite, 0, &h);
  if (!err) {
    FileGuard guard(h);
    err = WriteRecordAt(h, currentRecord_, freed);
    // Closed by hand so that an error on closing is reported too, before the form treats the entry
    // as gone.
    if (!err) err = guard.Close();
  }
  if (err) {
    FileError(err);
    return;
  }
  buffer_ = freed;
  if (!Button1Click()) return;
  Button5Click();
  SetText(LabelId(10), "Record #:");
  // currentRecord_ still holds the number of the freed slot, so both actions stay off until an
  // entry is loaded or begun.
  OfferActions(false, false);
}

void TForm1::Button4Click() {
  AddressRecord r = buffer_;
  r.alias = Cut(Text(EditId(1)), 30);
  std::string data = Text(EditId(3));
  // All seven fields are joined even when empty, so a lone "z@x" is stored with six bars after it.
  for (int i = 1; i < kFieldCount; ++i) data += "|" + Text(EditId(3 + i));
  r.addressData = Cut(data, 255);
  std::string netPo = Text(kComboBox1);
  // "NET1/PO1" gives network NET1 and post office PO1. Without a slash the whole text is the post
  // office and the network is empty; anything after a second slash is dropped.
  std::size_t slash = netPo.find('/');
  r.network = slash == std::string::npos ? "" : Cut(netPo.substr(0, slash), 10);
  std::string after = slash == std::string::npos ? netPo : netPo.substr(slash + 1);
  r.postOffice = Cut(after.substr(0, after.find('/')), 10);
  r.mailbox = Cut(Text(EditId(2)), 10);
  if (int kind = CheckedKind()) r.kind = static_cast<std::uint8_t>(kind);
  if (r.kind == 0) {
    // Kind 0 is a free slot: the entry would vanish from every list.
    MessageBoxA(form_, "Choose the type of address first.", kFormTitle, MB_OK | MB_ICONEXCLAMATION);
    return;
  }

  dos::Handle h = -1;
  // Worked out in a local, so that currentRecord_ changes only once the write has succeeded.
  std::int64_t number = currentRecord_;
  WORD err = 0;
  if (newEntry_) {
    // Appended where the file ends now, with everyone else kept out, so a
    // record another editor added meanwhile stays.
    err = OpenAddressFile(addressFile_, dos::Access::ReadWrite, dos::Share::DenyReadWrite, 0, &h);
    if (!err) {
      FileGuard guard(h);
      // Count and write go through the same open handle, so the end of the file cannot move
      // between them.
      err = CountRecords(h, &number);
      if (!err) err = WriteRecordAt(h, number, r);
      if (!err) err = guard.Close();
    }
  } else {
    err = OpenAddressFile(addressFile_, dos::Access::ReadWrite, dos::Share::DenyWrite, 0, &h);
    if (!err) {
      FileGuard guard(h);
      err = WriteRecordAt(h, number, r);
      if (!err) err = guard.Close();
    }
  }
  if (err) {
    FileError(err);
    return;
  }
  buffer_ = r;
  currentRecord_ = number;
  // From here on a second "&Save" rewrites this record instead of appending another copy.
  newEntry_ = false;
  SetRecordLabel(number);
  OfferActions(true, true);
  Button1Click();
}

// Empties the nine edits only; the combo box, the type of address, the labels and buffer_ stay as
// they are.
void TForm1::Button5Click() {
  for (int n = 1; n <= 9; ++n) SetText(EditId(n), "");
}

void TForm1::Button6Click() {
  dos::TextFile trigger;
  // The file is created and closed with nothing written to it.
  WORD err = trigger.Create(gatewayDir_ + "\\OUT\\IMPORT.TXT");
  if (!err) err = trigger.Close();
  if (err) FileError(err);
}

void TForm1::RadioButtonClick(int kind) {
  if (kind < 1 || kind > 8) return;
  const KindLabels& labels = kKindLabels[kind - 1];
  SetText(LabelId(3), labels.label3);
  SetText(LabelId(4), labels.label4);
  for (int n = 5; n <= 9; ++n) SetText(LabelId(n), labels.rest);
}

int RunZeldaddr(const std::vector<std::string>& args) {
  auto* module = reinterpret_cast<HINSTANCE>(&g_module);
  TForm1 form(args);
  HWND window = form.Create(module);
  if (window == nullptr) return 0;
  zel::ui::RunModalLoop(window);
  // The window must be gone before this function returns, because its commands go to the local
  // variable form.
  if (IsWindow(window)) DestroyWindow(window);
  return 0;
}

}  // namespace zeladdr
