// One directory object shown as a property sheet: the administrator's own
// standard pages and the pages of the object's administrator extension, on
// the tabs of one dialog with OK, Cancel, Apply and Help.
//
//   Open        reads the object, loads its extension library (named by its
//               administrator extension object) and calls ADMIN_Initialize
//               with the host's table, asks which standard pages to show
//               and for the extension's pages, and shows the extension's
//               default page (else the first). A library that cannot be
//               loaded or initialised is said in a box; the standard pages
//               stay. A page's dialog is made the first time its tab is
//               chosen, and gets WM_CHILDACTIVATE each time it is shown
//   host table  entries 0 and 1 give a page the object's block of a name
//               (one it handed over in this sheet, else the last value of
//               that name in Extension-Data, as the gateway service reads
//               it); 2 takes a block to store; 5 marks the sheet changed
//               (Apply enabled); 6 and 7 fill the page's icon and text
//               controls with the object's icon and name
//   Apply       each made page saves (a standard page its own fields, an
//               extension page through the extension's save entry); the
//               first that refuses is shown and nothing is written. When
//               all saved, the object is written to the directory in one
//               change, then every extension page commits. Only an account
//               that may write the object applies (MayWrite); any other
//               is told so
//   OK          Apply, then closed; Cancel closes without writing; Help
//               asks the current extension page's help (the standard pages
//               have none)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/adminhost/directory_objects.h"
#include "platform/adminhost/extension.h"

namespace zel::adminhost {

struct StandardPage;

constexpr int IDC_SHEET_TABS = 0x3020;
constexpr int IDC_APPLY = 0x3021;
constexpr int IDC_SHEET_HELP = 9;

struct SheetOptions {
  LANGID language = 0x0409;  // the administrator's language, told to the extension
  Account account = CurrentAccount();
};

class PropertySheet {
 public:
  // Null, with a box that says why, when the object cannot be read.
  static std::unique_ptr<PropertySheet> Open(const std::string& dn, const SheetOptions& options, HWND owner);
  ~PropertySheet();
  PropertySheet(const PropertySheet&) = delete;
  PropertySheet& operator=(const PropertySheet&) = delete;

  HWND Window() const { return window_; }
  // Shows the sheet and runs it until it closes: IDOK, IDCANCEL, or -1.
  INT_PTR RunModal();

  bool Apply();
  void Help();
  void ShowPage(int index);

  int PageCount() const { return static_cast<int>(pages_.size()); }
  int CurrentPage() const { return current_; }
  std::string PageTitle(int index) const;
  // The page's dialog, or null when its tab was never chosen.
  HWND PageWindow(int index) const;
  bool Changed() const { return changed_; }
  bool ExtensionLoaded() const { return extension_ != nullptr; }

  // The host table's entries come here.
  static PropertySheet* OfPage(HWND page);
  LONG BlockSize(std::u16string_view name, ULONG* size) const;
  LONG CopyBlock(std::u16string_view name, LPBYTE buffer, ULONG size) const;
  LONG TakeBlock(std::string_view block);
  void MarkChanged();
  const std::string& DisplayName() const { return displayName_; }
  void SetDisplayName(const std::string& name) { displayName_ = name; }
  const dapi::DirObject& Object() const { return object_; }

 private:
  struct Page {
    std::string title;
    const StandardPage* standard = nullptr;  // else an extension's page
    ADMIN_SheetInfo extension{};
    HWND window = nullptr;  // made the first time it is shown
  };
  PropertySheet() = default;
  bool Build(const std::string& dn, const SheetOptions& options, HWND owner);
  void LoadExtension();
  bool SaveAll();
  bool Write();
  static INT_PTR SheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  dapi::DirObject object_;
  std::string displayName_;
  bool mayWrite_ = false;
  bool changed_ = false;
  LANGID language_ = 0x0409;
  std::vector<Page> pages_;
  int current_ = -1;
  std::vector<std::string> pending_;  // blocks handed over since the last apply
  HMODULE library_ = nullptr;
  ADMIN_ExtensionFunction* extension_ = nullptr;
  ADMIN_SheetInfo* sheets_ = nullptr;
  LPVOID context_ = nullptr;
};

}  // namespace zel::adminhost
