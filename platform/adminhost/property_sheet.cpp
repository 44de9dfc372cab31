// An object's property sheet: its pages, the host table and Apply.
#include "platform/adminhost/property_sheet.h"

#include <cstring>
#include <map>

#include "platform/adminhost/standard_pages.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"
#include "platform/win32/module.h"

namespace zel::adminhost {

namespace {

// Turns one directory object into a tabbed sheet and carries edits back to it. Open runs Build,
// which reads the object, loads the extension and collects the pages; ShowPage makes a page's
// window on first use. Extension pages call back through g_hostTable, whose entries find the sheet
// with OfPage and g_sheets. Blocks they hand over wait in pending_, where BlockSize and CopyBlock
// look before the directory copy in object_. Apply runs SaveAll, Write and the commits in that
// order, and a failure in either of the first two stops it.
constexpr ULONG kGatewayObjectType = 1;
// Dialog units, turned into pixels by MapDialogRect in ShowPage; they must agree with the page
// area of the sheet's template.
constexpr short kPageLeft = 6, kPageTop = 18;

std::map<HWND, PropertySheet*> g_sheets;

std::u16string ToU16(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

LONG GetObjectDataSize(HWND page, LPCWSTR name, ULONG* size) {
  PropertySheet* sheet = PropertySheet::OfPage(page);
  return sheet && size ? sheet->BlockSize(ToU16(name), size) : 1;
}

LONG GetObjectData(HWND page, LPCWSTR name, LPBYTE buffer, ULONG size) {
  PropertySheet* sheet = PropertySheet::OfPage(page);
  return sheet && buffer ? sheet->CopyBlock(ToU16(name), buffer, size) : 1;
}

// The last argument is not used: whether the block replaces a value or is added follows from its
// name, in PutBlock. The size is passed along because a block may hold NUL bytes.
LONG SetObjectData(HWND page, LPBYTE block, ULONG size, BOOL) {
  PropertySheet* sheet = PropertySheet::OfPage(page);
  if (sheet == nullptr || block == nullptr) return 1;
  return sheet->TakeBlock(std::string_view(reinterpret_cast<const char*>(block), size));
}

LONG PageChanged(HWND page) {
  if (PropertySheet* sheet = PropertySheet::OfPage(page)) sheet->MarkChanged();
  return 0;
}

LONG FillIcon(HWND page, int id) {
  SendDlgItemMessageA(page, id, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_APPLICATION)), 0);
  return 0;
}

LONG FillText(HWND page, int id) {
  PropertySheet* sheet = PropertySheet::OfPage(page);
  if (sheet == nullptr) return 1;
  SetDlgItemTextA(page, id, sheet->DisplayName().c_str());
  return 0;
}

LONG Reserved(HWND) { return 0; }

// Entries are found by position, so their order is the contract with extensions. One table serves
// all open sheets, which is why the entries take the page's window.
ADMIN_AdministratorFunction g_hostTable = {
    &GetObjectDataSize, &GetObjectData, &SetObjectData, &Reserved, &Reserved, &PageChanged, &FillIcon,
    &FillText,          &Reserved,      &Reserved,      &Reserved, &Reserved, &Reserved,
};

std::string Caption(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

}  // namespace

// A page is a child of its sheet, so the parent is tried first; the second lookup lets the sheet's
// own window be passed too. This already works during a page's WM_INITDIALOG, because Build
// registers the sheet before it shows a page.
PropertySheet* PropertySheet::OfPage(HWND page) {
  HWND sheet = GetParent(page);
  auto it = g_sheets.find(sheet);
  if (it == g_sheets.end()) it = g_sheets.find(page);
  return it == g_sheets.end() ? nullptr : it->second;
}

std::unique_ptr<PropertySheet> PropertySheet::Open(const std::string& dn, const SheetOptions& options, HWND owner) {
  std::unique_ptr<PropertySheet> sheet(new PropertySheet);
  if (!sheet->Build(dn, options, owner)) return nullptr;
  return sheet;
}

bool PropertySheet::Build(const std::string& dn, const SheetOptions& options, HWND owner) {
  if (dapi::DirGetObject(dn, &object_) != 0) {
    MessageBoxA(owner, ("The object " + dn + " cannot be read from the directory.").c_str(), "Properties",
                MB_OK | MB_ICONSTOP);
    return false;
  }
  displayName_ = DisplayNameOf(object_);
  mayWrite_ = MayWrite(object_, options.account);
  language_ = options.language;
  window_ = CreateDialogParamA(HostModule(), MAKEINTRESOURCEA(IDD_SHEET), owner, &SheetProc, 0);
  if (window_ == nullptr) return false;
  ShowWindow(window_, SW_HIDE);
  g_sheets[window_] = this;
  // The caption is set before LoadExtension, whose failure box uses it as its title.
  SetWindowTextA(window_, (displayName_ + " Properties").c_str());
  LoadExtension();
  for (const auto& p : StandardPages())
    if (extension_ == nullptr || extension_->pfnShowStandardPage(p.number))
      pages_.push_back(Page{p.title, &p, {}, nullptr});
  ULONG count = 0;
  ADMIN_ObjectInfo info{};
  info.dwObjectType = kGatewayObjectType;
  info.languageId = language_;
  const size_t standard = pages_.size();
  if (extension_ != nullptr && extension_->pfnGetPropertySheets(&info, 0, &sheets_, &count, &context_) && sheets_) {
    for (ULONG i = 0; i < count; ++i) {
      const ADMIN_SheetInfo& s = sheets_[i];
      std::string title;
      if (!ui::LoadStringInLanguage(s.hInstance, static_cast<UINT>(s.idsName), s.languageId, &title)) {
        char fallback[256] = {};
        LoadStringA(s.hInstance, static_cast<UINT>(s.idsName), fallback, sizeof fallback);
        title = fallback;
      }
      pages_.push_back(Page{title, nullptr, s, nullptr});
    }
  }
  // Tab i must stay page i: SheetProc hands the selected tab's index straight to ShowPage.
  for (size_t i = 0; i < pages_.size(); ++i) {
    TCITEMA item{TCIF_TEXT, 0, 0, pages_[i].title.data(), 0, 0, 0};
    SendDlgItemMessageA(window_, IDC_SHEET_TABS, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
  }
  // The extension counts its default page from its own first page. With 3 standard and 2 extension
  // pages, 1 passes the test 1 < 5 - 3 and opens page 3 + 1 = 4; 2 fails it and page 0 opens, as
  // for a negative number.
  int first = extension_ != nullptr ? extension_->pfnDefaultPage() : -1;
  first = first >= 0 && static_cast<size_t>(first) < pages_.size() - standard ? static_cast<int>(standard) + first : 0;
  if (!pages_.empty()) {
    SendDlgItemMessageA(window_, IDC_SHEET_TABS, TCM_SETCURSEL, static_cast<WPARAM>(first), 0);
    ShowPage(first);
  }
  return true;
}

// Leaves extension_ and library_ either both set or both null. An object that names no library
// gets the standard pages without a message; a library that fails to load, lacks the export or
// gives no table is reported and let go.
void PropertySheet::LoadExtension() {
  std::string name = ExtensionLibraryOf(object_);
  if (name.empty()) return;
  library_ = LoadLibraryA(name.c_str());
  auto initialize =
      library_ ? reinterpret_cast<ADMIN_PFNINITIALIZE>(GetProcAddress(library_, "ADMIN_Initialize")) : nullptr;
  ADMIN_Connection connection{sizeof(ADMIN_Connection), 1, 0};
  if (initialize == nullptr || FAILED(initialize(&connection, &g_hostTable, &extension_)) || extension_ == nullptr) {
    extension_ = nullptr;
    if (library_) FreeLibrary(library_);
    library_ = nullptr;
    MessageBoxA(
        window_,
        ("The administrator extension " + name + " could not be loaded; only the standard pages are shown.").c_str(),
        Caption(window_).c_str(), MB_OK | MB_ICONEXCLAMATION);
  }
}

// The order matters. The windows go first, while OfPage still finds the sheet and the extension's
// dialog procedures are still loaded; then the extension frees the array it returned, and only
// after that may its library be released.
PropertySheet::~PropertySheet() {
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
  g_sheets.erase(window_);
  if (extension_ != nullptr && sheets_ != nullptr) extension_->pfnFreePropertySheets(sheets_);
  if (library_ != nullptr) FreeLibrary(library_);
}

std::string PropertySheet::PageTitle(int index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)].title : std::string();
}

HWND PropertySheet::PageWindow(int index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<size_t>(index)].window : nullptr;
}

void PropertySheet::ShowPage(int index) {
  if (index < 0 || index >= PageCount()) return;
  if (current_ >= 0 && current_ != index && pages_[static_cast<size_t>(current_)].window)
    ShowWindow(pages_[static_cast<size_t>(current_)].window, SW_HIDE);
  Page& page = pages_[static_cast<size_t>(index)];
  // Making a page runs its WM_INITDIALOG at once, and page.window is set only after that returns.
  // The page reference stays good because pages_ does not grow after Build.
  if (page.window == nullptr) {
    if (page.standard != nullptr) {
      page.window = CreateDialogParamA(HostModule(), MAKEINTRESOURCEA(page.standard->templateId), window_,
                                       page.standard->proc, 0);
    } else {
      const auto* t = ui::FindDialogTemplate(page.extension.hInstance, static_cast<WORD>(page.extension.iddDialog),
                                             page.extension.languageId);
      if (t == nullptr)
        t = ui::FindDialogTemplate(page.extension.hInstance, static_cast<WORD>(page.extension.iddDialog));
      if (t != nullptr)
        page.window = CreateDialogIndirectParamA(page.extension.hInstance, t, window_, page.extension.lpfnDlgProc,
                                                 page.extension.lParam);
    }
    if (page.window == nullptr) return;
    RECT at{kPageLeft, kPageTop, 0, 0};
    MapDialogRect(window_, &at);
    SetWindowPos(page.window, nullptr, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  current_ = index;
  ShowWindow(page.window, SW_SHOW);
  SendMessageA(page.window, WM_CHILDACTIVATE, 0, 0);
}

LONG PropertySheet::BlockSize(std::u16string_view name, ULONG* size) const {
  // Newest first, so the last block handed over under a name wins: after 40 bytes and then 56
  // bytes for one name, the size is 56.
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
    if (BlockName(*it) == name) {
      *size = static_cast<ULONG>(it->size());
      return 0;
    }
  const dapi::DirAttribute* data = object_.Find(kExtensionData);
  const dapi::DirValue* value = data ? LastBlockNamed(data->values, name) : nullptr;
  if (value == nullptr) return 1;
  *size = static_cast<ULONG>(value->bytes.size());
  return 0;
}

// Looks in the same order as BlockSize, so a size asked for just before fits the copy. A buffer
// that is too small gets 1 and stays untouched: for a 56-byte block, 40 fails and 56 succeeds.
LONG PropertySheet::CopyBlock(std::u16string_view name, LPBYTE buffer, ULONG size) const {
  const std::string* block = nullptr;
  for (auto it = pending_.rbegin(); it != pending_.rend() && block == nullptr; ++it)
    if (BlockName(*it) == name) block = &*it;
  const dapi::DirAttribute* data = object_.Find(kExtensionData);
  const dapi::DirValue* value = block == nullptr && data ? LastBlockNamed(data->values, name) : nullptr;
  if (value != nullptr) block = &value->bytes;
  if (block == nullptr || block->size() > size) return 1;
  std::memcpy(buffer, block->data(), block->size());
  return 0;
}

// Copies the bytes, so the sheet does not depend on the caller's buffer afterwards. A block
// without a name is refused, as the lookups go by name. Nothing reaches the directory until Write.
LONG PropertySheet::TakeBlock(std::string_view block) {
  if (BlockName(block).empty()) return 1;
  pending_.emplace_back(block);
  return 0;
}

// changed_ is set even for an account that may not write: OK then goes through Apply, which says
// so, instead of closing without a word.
void PropertySheet::MarkChanged() {
  changed_ = true;
  if (mayWrite_) EnableWindow(GetDlgItem(window_, IDC_APPLY), TRUE);
}

bool PropertySheet::SaveAll() {
  for (size_t i = 0; i < pages_.size(); ++i) {
    Page& page = pages_[i];
    // A page that was never shown has no window and so no edits to save.
    if (page.window == nullptr) continue;
    bool saved = page.standard ? page.standard->save(page.window, *this)
                               : extension_->pfnSaveData(context_, page.window) != FALSE;
    if (!saved) {
      // The page that refused is the one to look at.
      if (current_ != static_cast<int>(i)) {
        SendDlgItemMessageA(window_, IDC_SHEET_TABS, TCM_SETCURSEL, i, 0);
        // The refusing page may have put the focus on the field to correct, as SaveGeneral does,
        // so the focus is kept across the switch.
        HWND focus = GetFocus();
        ShowPage(static_cast<int>(i));
        SetFocus(focus);
      }
      return false;
    }
  }
  return true;
}

// Reads the object afresh and puts the pending blocks into its present Extension-Data, so blocks
// of other names stored since the sheet opened are carried along. Blocks go in oldest first, so
// for a repeated name the later one replaces the earlier. A failed read or write leaves pending_
// as it was for the next try.
bool PropertySheet::Write() {
  dapi::DirObject now;
  if (LONG rc = dapi::DirGetObject(object_.dn, &now); rc != 0) {
    MessageBoxA(window_, ("The object cannot be read from the directory (error " + std::to_string(rc) + ").").c_str(),
                Caption(window_).c_str(), MB_OK | MB_ICONSTOP);
    return false;
  }
  std::vector<dapi::DirAttribute> change;
  if (!pending_.empty()) {
    const dapi::DirAttribute* data = now.Find(kExtensionData);
    dapi::DirAttribute values{kExtensionData, data ? data->values : std::vector<dapi::DirValue>{}};
    for (const auto& block : pending_) PutBlock(&values.values, block);
    change.push_back(std::move(values));
  }
  if (displayName_ != DisplayNameOf(now))
    change.push_back(dapi::DirAttribute{kDisplayName, {dapi::DirValue::Text(displayName_)}});
  if (!change.empty()) {
    if (LONG rc = dapi::DirSetAttributes(object_.dn, change); rc != 0) {
      MessageBoxA(window_,
                  ("The changes could not be written to the directory (error " + std::to_string(rc) + ").").c_str(),
                  Caption(window_).c_str(), MB_OK | MB_ICONSTOP);
      return false;
    }
  }
  pending_.clear();
  // With pending_ empty, block lookups fall back to object_, so it is read again to pick up the
  // written values.
  dapi::DirGetObject(object_.dn, &object_);
  SetWindowTextA(window_, (displayName_ + " Properties").c_str());
  return true;
}

bool PropertySheet::Apply() {
  if (!mayWrite_) {
    MessageBoxA(window_, "You are not allowed to change this object; nothing was applied.", Caption(window_).c_str(),
                MB_OK | MB_ICONSTOP);
    return false;
  }
  if (!SaveAll() || !Write()) return false;
  for (const auto& page : pages_)
    if (page.window != nullptr && page.standard == nullptr) extension_->pfnCommitData(context_, page.window);
  changed_ = false;
  EnableWindow(GetDlgItem(window_, IDC_APPLY), FALSE);
  return true;
}

void PropertySheet::Help() {
  if (current_ < 0) return;
  const Page& page = pages_[static_cast<size_t>(current_)];
  if (page.standard != nullptr || page.window == nullptr) {
    MessageBoxA(window_, "Help is not available for this page.", Caption(window_).c_str(), MB_OK);
    return;
  }
  if (extension_->pfnHasHelp(context_, page.window)) extension_->pfnDoHelp(context_, page.window);
}

INT_PTR PropertySheet::RunModal() {
  ShowWindow(window_, SW_SHOW);
  return ui::RunModalLoop(window_);
}

INT_PTR PropertySheet::SheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto it = g_sheets.find(window);
  PropertySheet* sheet = it == g_sheets.end() ? nullptr : it->second;
  if (message == WM_INITDIALOG) return TRUE;
  // Messages sent while CreateDialogParamA is still running arrive before Build has registered the
  // window.
  if (sheet == nullptr) return FALSE;
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->code == TCN_SELCHANGE)
      sheet->ShowPage(static_cast<int>(SendDlgItemMessageA(window, IDC_SHEET_TABS, TCM_GETCURSEL, 0, 0)));
    return FALSE;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK:
      // An unchanged sheet closes without any check of write permission; a changed one closes only
      // once Apply has succeeded.
      if (!sheet->changed_ || sheet->Apply()) EndDialog(window, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(window, IDCANCEL);
      return TRUE;
    case IDC_APPLY:
      sheet->Apply();
      return TRUE;
    case IDC_SHEET_HELP:
      sheet->Help();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace zel::adminhost
