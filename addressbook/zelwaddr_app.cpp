// ZELWADDR's main dialog and its actions.
#include "addressbook/zelwaddr_app.h"

#include <set>
#include <tuple>
#include <vector>

#include "addressbook/dialog_binding.h"
#include "addressbook/editor_files.h"
#include "addressbook/mailbox_name.h"
#include "addressbook/zelwaddr_dialogs.h"
#include "addressbook/zelwaddr_settings.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace zeladdr {
namespace dos = zel::dos;
namespace {

std::string Cut(std::string s, std::size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// The buffer has one byte more than the limit for the terminator, which GetDlgItemTextA writes but
// does not count; the resize then drops the unused tail.
std::string Text(HWND dialog, int id, std::size_t limit) {
  std::string text(limit + 1, '\0');
  text.resize(GetDlgItemTextA(dialog, id, text.data(), static_cast<int>(text.size())));
  return text;
}

// A modal dialog whose controls show texts and whose edits, on OK, give
// theirs back (the transfer buffers of the entry dialogs, the search text).
class TransferDialog {
 public:
  // The text is borrowed, not owned: the string must outlive the dialog, since it is read at Init
  // and written on OK.
  struct Field {
    int id;
    std::string* text;
    std::size_t limit;  // 0: shown only
  };
  explicit TransferDialog(std::vector<Field> fields) : fields_(std::move(fields)) {}

  void Init(HWND window) {
    for (const Field& f : fields_) {
      if (f.limit) SendDlgItemMessageA(window, f.id, EM_LIMITTEXT, f.limit, 0);
      SetDlgItemTextA(window, f.id, f.text->c_str());
    }
  }
  // Only OK copies the edits back, so after Cancel the caller's strings are unchanged. The
  // button's id becomes the dialog's result, which callers compare with IDOK.
  void Command(HWND window, int id, WORD code) {
    if (code != BN_CLICKED || (id != IDOK && id != IDCANCEL)) return;
    if (id == IDOK)
      for (const Field& f : fields_)
        if (f.limit) *f.text = Text(window, f.id, f.limit);
    EndDialog(window, id);
  }
  bool Ended() const { return false; }

 private:
  std::vector<Field> fields_;
};

// Its address alone matters, as a handle value unique within the process; the integer is never
// read.
int g_module;  // the program's resources are registered under this handle

}  // namespace

std::string DialogEntryText(const AddressRecord& r) {
  return r.alias + " {" + r.network + "/" + r.postOffice + "/" + r.mailbox + "}";
}

// The window is bound to this object, so the object must outlive it.
HWND TAddrBookDlg::Create() { return CreateBound(module_, zel::ui::FindDialogTemplate(module_, kMainDialog), this); }

// The index is rebound here because no window existed when the member was constructed, and
// SetupWindow already adds entries through it. The test of ended_ keeps the exit code that Check
// may have set; other set-up failures end with code 0.
void TAddrBookDlg::Init(HWND window) {
  dialog_ = window;
  index_ = RecordIndex(window, kNameList);
  if (!SetupWindow() && !ended_) EndProgram(0);
}

// Commands that still arrive after EndDialog are dropped. For the kind buttons the id gives the
// kind: 106 - 103 = 3, X.400.
void TAddrBookDlg::Command(HWND, int id, WORD code) {
  if (ended_) return;
  if (id == kNameList) {
    if (code == LBN_SELCHANGE) OfferActions();
    return;
  }
  if (code != BN_CLICKED) return;
  if (id == IDCANCEL)
    EndProgram(0);
  else if (id == kEditButton)
    EditEntry();
  else if (id == kSearchButton)
    SearchEntry();
  else if (id == kDeleteButton)
    DeleteEntry();
  else if (id >= kFirstKindButton && id <= kLastKindButton)
    NewEntry(id - 103);
}

// Must be called after every change of the selection or the list made by code. An entry whose kind
// has no fields can be deleted but not edited.
void TAddrBookDlg::OfferActions() {
  auto selected = index_.Selected();
  const bool editable = selected && FieldCount(selected->kind) > 0;
  EnableWindow(GetDlgItem(dialog_, kEditButton), editable ? TRUE : FALSE);
  EnableWindow(GetDlgItem(dialog_, kDeleteButton), selected ? TRUE : FALSE);
}

void TAddrBookDlg::EndProgram(int code) {
  ended_ = true;
  exitCode_ = code;
  EndDialog(dialog_, code);
}

// Returns true when the caller may go on. On false the user has already been told, so callers just
// return.
bool TAddrBookDlg::Check(WORD err, const char* what) {
  if (err == 0) return true;
  if (IsHeld(err)) {
    MessageBoxA(dialog_, kHeldText, kAppName, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  std::string text = "Runtime error " + std::to_string(err) + ": " + what;
  MessageBoxA(dialog_, text.c_str(), kAppName, MB_OK | MB_ICONSTOP);
  // The exit code is the error's low byte, and 1 where that byte is 0: error 5 gives 5, error 256
  // gives 1, so a failure never looks like success.
  EndProgram(err & 0xFF ? err & 0xFF : 1);
  return false;
}

// Other programs may go on reading meanwhile but cannot write, so the records do not change during
// the read.
WORD TAddrBookDlg::OpenShared(dos::Handle* h) {
  return OpenAddressFile(addressFile_, dos::Access::Read, dos::Share::DenyWrite, 0, h);
}

// Nobody else can have the file open at the same time, so a read followed by a write acts as one
// step.
WORD TAddrBookDlg::OpenExclusive(dos::Handle* h) {
  return OpenAddressFile(addressFile_, dos::Access::ReadWrite, dos::Share::DenyReadWrite, 0, h);
}

// The order is fixed: the settings give the directory and the post office, these give the file,
// and the file gives the list. False means the program cannot run; Init then ends it.
bool TAddrBookDlg::SetupWindow() {
  EnableWindow(GetDlgItem(dialog_, kEditButton), FALSE);
  EnableWindow(GetDlgItem(dialog_, kDeleteButton), FALSE);
  DialogSettings settings;
  WORD err = ReadDialogSettings(&settings);
  if (err == ERROR_FILE_NOT_FOUND) return false;  // no settings file: the program ends silently
  if (!Check(err, "settings file")) return false;
  if (!settings.headerFound) {
    MessageBoxA(dialog_, "Cannot find [MSMAIL] section", "Error in ZEL.INI", MB_OK | MB_ICONSTOP);
    return false;
  }
  if (!settings.channelFound) {
    MessageBoxA(dialog_, "No post office CHANNEL= line found", "Error in ZEL.INI", MB_OK | MB_ICONSTOP);
    return false;
  }
  addressFile_ = settings.gatewayDir + "\\ZEL.ADR";
  std::tie(network_, postOffice_) = SplitChannel(settings.channel);
  // The names are cut to what a record can hold, because NewEntry compares them with names read
  // from records.
  network_ = Cut(network_, kNetworkField.capacity);
  postOffice_ = Cut(postOffice_, kPostOfficeField.capacity);

  dos::Handle h = -1;
  err = OpenShared(&h);
  // The new file is closed and opened again through OpenShared, so reading starts the same way
  // whether or not the file existed.
  if (err == ERROR_FILE_NOT_FOUND) {
    dos::Handle created = -1;
    err = OpenAddressFile(addressFile_, dos::Access::ReadWrite, dos::Share::DenyWrite, dos::kCreate, &created);
    if (!err) err = dos::Close(created);
    if (!err) err = OpenShared(&h);
  }
  if (!Check(err, "ZEL.ADR")) return false;
  std::vector<AddressRecord> records;
  {
    // The guard's scope ends before Check, so the file is not kept open while an error box waits
    // for the user.
    FileGuard guard(h);
    err = ReadAddressRecords(h, &records);
  }
  if (!Check(err, "ZEL.ADR")) return false;
  // n counts skipped records too, since it is the record's place in the file: with a free slot at
  // 0, the first listed entry gets number 1, not 0.
  for (std::size_t n = 0; n < records.size(); ++n) {
    const AddressRecord& r = records[n];
    if (r.IsFree() || r.IsReply()) continue;
    index_.AddEntry(DialogEntryText(r), {static_cast<std::int64_t>(n), r.kind});
  }
  return true;
}

// msMail is taken by value because the dialog holds a pointer to it; this copy lives until the
// modal call returns. Field numbers start at 1, and the template is 100 + kind, so X.400 uses 103.
int TAddrBookDlg::ShowEntryDialog(int kind, std::string msMail) {
  std::vector<TransferDialog::Field> fields;
  for (int field = 1; field <= FieldCount(kind); ++field)
    fields.push_back({FieldEditId(field), &fields_[static_cast<std::size_t>(field)], kFieldLength});
  fields.push_back({kMsMailText, &msMail, 0});
  TransferDialog dialog(std::move(fields));
  return static_cast<int>(DialogBoxParamA(module_, MAKEINTRESOURCEA(100 + kind), dialog_,
                                          &BoundDialogProc<TransferDialog>, reinterpret_cast<LPARAM>(&dialog)));
}

// The file is opened twice, shared to fill the dialog and exclusively to save, and is closed in
// between so that other programs can use it while the user types.
void TAddrBookDlg::EditEntry() {
  auto selected = index_.Selected();
  if (!selected) return;
  dos::Handle h = -1;
  WORD err = OpenShared(&h);
  if (!err) {
    FileGuard guard(h);
    err = ReadRecordAt(h, selected->number, &buffer_);
  }
  if (!Check(err, "ZEL.ADR")) return;
  const int kind = buffer_.kind;
  const int count = FieldCount(kind);
  if (count == 0) return;  // a kind this editor has no dialog for
  // Clears what an earlier dialog left in the shared buffers.
  for (int field = 1; field <= count; ++field) fields_[static_cast<std::size_t>(field)].clear();
  fields_[1] = Cut(buffer_.alias, kFieldLength);
  FieldsFromAddressData(kind, buffer_.addressData, &fields_);
  std::string msMail = "MS Mail: " + buffer_.network + "/" + buffer_.postOffice + "/" + buffer_.mailbox;
  if (ShowEntryDialog(kind, msMail) != IDOK) return;

  err = OpenExclusive(&h);
  if (!err) {
    FileGuard guard(h);
    // Read again under the exclusive open: kind, names and the reserved
    // bytes stay as the file has them now.
    err = ReadRecordAt(h, selected->number, &buffer_);
    // Changing the buffer after a failed read does no harm to the file, as the write below depends
    // on err.
    buffer_.alias = Cut(fields_[1], kAliasField.capacity);
    buffer_.addressData = AddressDataFromFields(kind, fields_);
    if (!err) err = WriteRecordAt(h, selected->number, buffer_);
    // Closed by hand so that an error on closing reaches Check.
    if (!err) err = guard.Close();
  }
  Check(err, "ZEL.ADR");
}

void TAddrBookDlg::SearchEntry() {
  std::string text;
  TransferDialog dialog({{kSearchEdit, &text, 255}});
  if (DialogBoxIndirectParamA(module_, &SearchTemplate(), dialog_, &BoundDialogProc<TransferDialog>,
                              reinterpret_cast<LPARAM>(&dialog)) != IDOK)
    return;
  // Starting at -1 searches from the top of the list; LB_FINDSTRING matches the beginning of an
  // entry and ignores case.
  auto found = SendDlgItemMessageA(dialog_, kNameList, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(text.c_str()));
  if (found >= 0) SendDlgItemMessageA(dialog_, kNameList, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
  // LB_SETCURSEL sends no LBN_SELCHANGE, so the buttons have to be updated here.
  OfferActions();
}

// The exclusive open spans reading the records, choosing the mailbox and appending, so no other
// program can take the same name in between. The confirmation comes after the append, with the
// file closed again: the name is already reserved while the question is up.
void TAddrBookDlg::NewEntry(int kind) {
  const int count = FieldCount(kind);
  if (count == 0) return;
  for (int field = 1; field <= count; ++field) fields_[static_cast<std::size_t>(field)].clear();
  if (ShowEntryDialog(kind, "") != IDOK) return;
  buffer_.kind = static_cast<std::uint8_t>(kind);
  buffer_.network = network_;
  buffer_.postOffice = postOffice_;
  buffer_.alias = Cut(fields_[1], kAliasField.capacity);
  buffer_.addressData = AddressDataFromFields(kind, fields_);

  dos::Handle h = -1;
  WORD err = OpenExclusive(&h);
  if (!Check(err, "ZEL.ADR")) return;
  std::int64_t number = 0;
  {
    FileGuard guard(h);
    std::vector<AddressRecord> records;
    err = ReadAddressRecords(h, &records);
    if (!Check(err, "ZEL.ADR")) return;
    // Free slots and reply entries count: their names stay taken.
    std::set<std::string> taken;
    // The key is network, post office and mailbox run together; the lookup below must join them in
    // the same order.
    for (const auto& r : records) taken.insert(r.network + r.postOffice + r.mailbox);
    const std::string place = buffer_.network + buffer_.postOffice;
    auto mailbox = ChooseMailbox(MailboxPrefix(kind), buffer_.alias,
                                 [&](const std::string& name) { return taken.count(place + name) > 0; });
    if (!mailbox) {
      // Closed first, so the file is free while the box is open. Nothing has been written at this
      // point.
      guard.Close();
      std::string text = buffer_.alias + " cannot be added: ";
      text += FirstMailbox(MailboxPrefix(kind), buffer_.alias).size() < 2
                  ? "its name has no letters to make an MS Mail name of."
                  : "every MS Mail name made of it is taken in " + buffer_.network + "/" + buffer_.postOffice + ".";
      MessageBoxA(dialog_, text.c_str(), "Add user", MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    buffer_.mailbox = *mailbox;
    // Records count from 0, so with 12 records the new one gets number 12, just past the end.
    number = static_cast<std::int64_t>(records.size());
    err = WriteRecordAt(h, number, buffer_);
    if (!err) err = guard.Close();
  }
  if (!Check(err, "ZEL.ADR")) return;

  std::string question = buffer_.alias + " will be added with MS Mail name: " + buffer_.network + "/" +
                         buffer_.postOffice + "/" + buffer_.mailbox;
  if (MessageBoxA(dialog_, question.c_str(), "Add user", MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
    index_.AddEntry(DialogEntryText(buffer_), {number, buffer_.kind});
    OfferActions();
    return;
  }
  // Not wanted after all: the appended record stays as a free slot.
  AddressRecord freed = buffer_;
  freed.kind = 0;
  err = OpenExclusive(&h);
  if (!err) {
    FileGuard guard(h);
    err = WriteRecordAt(h, number, freed);
    if (!err) err = guard.Close();
  }
  Check(err, "ZEL.ADR");
}

// The list entry goes only after the file was written, so a failure leaves list and file in
// agreement. The position is kept from before the question, as RemoveAt needs the place in the
// list and not the record number.
void TAddrBookDlg::DeleteEntry() {
  const int position = index_.SelectedPosition();
  auto selected = index_.At(position);
  if (!selected) return;
  if (MessageBoxA(dialog_, "Delete marked user", "Delete", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;
  dos::Handle h = -1;
  WORD err = OpenExclusive(&h);
  if (!err) {
    FileGuard guard(h);
    err = ReadRecordAt(h, selected->number, &buffer_);
    buffer_.kind = 0;
    if (!err) err = WriteRecordAt(h, selected->number, buffer_);
    if (!err) err = guard.Close();
  }
  if (!Check(err, "ZEL.ADR")) return;
  index_.RemoveAt(position);
  OfferActions();
}

// The resources are registered before Create, which looks its template up by module, and
// unregistered once the window is gone. When set-up ended the program there is no window to run,
// and the exit code still comes from the object.
int RunZelwaddr() {
  auto* module = reinterpret_cast<HINSTANCE>(&g_module);
  zel::ui::RegisterModuleResources(module, DialogResources());
  TAddrBookDlg app(module);
  HWND window = app.Create();
  if (window != nullptr) {
    zel::ui::RunModalLoop(window);
    if (IsWindow(window)) DestroyWindow(window);
  }
  zel::ui::UnregisterModuleResources(module);
  return app.exitCode();
}

}  // namespace zeladdr
