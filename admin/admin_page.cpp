// The page framework: the block exchanged with the Administrator, the
// page's messages and its message boxes.
#include "admin/admin_page.h"

#include <vector>

#include "admin/extension_globals.h"
#include "admin/localized.h"
#include "admin/settings_block_writer.h"
#include "gateway/settings_block.h"
#include "gateway/string_conversion.h"
#include "platform/mapi/buffer.h"
#include "platform/ui/message_box.h"

namespace {

// Moves one named settings block between the Administrator's function table and a page's value
// array, and shows the page's messages. A load drops the old block and values, fetches the raw
// block and decodes it; a save encodes the values into a fresh block and hands that over. Window
// activation runs a reload and then LoadControls, so edits not yet saved give way to what the
// Administrator holds. The constructor enters the page in the shared page list and the destructor
// removes it, which is how the extension's entries find pages.
constexpr const char* kNoHelp = "Help is not available for this property sheet.";
constexpr const char* kInvalidEntry = "Invalid entry.";
constexpr int kIconControl = 1000;
constexpr int kTextControl = 1001;
constexpr int kMessageStep = 256;

// A string of the library, however long, in buffers of 256 bytes more each
// time it does not fit.
CString LoadWhole(UINT id) {
  for (int size = kMessageStep;; size += kMessageStep) {
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    int n = LoadLocalizedString(id, buffer.data(), size);
    // A count of size - 1 may be a cut text, so it is read again: with 256 bytes, 254 characters
    // are accepted and 255 lead to a try with 512.
    if (n < size - 1) return CString(buffer.data());
  }
}

}  // namespace

CAdminPage::CAdminPage(UINT templateId, UINT tabTitleId, LPCSTR blockName)
    : CDialog(templateId), tabTitleId_(tabTitleId) {
  // If the conversion fails the page acts as one without a block: load and save return S_OK and do
  // nothing.
  if (blockName != nullptr && FAILED(HrAnsiToWide(blockName, &lpwszBlockName_))) lpwszBlockName_ = nullptr;
  PageList().AddTail(this);
}

CAdminPage::~CAdminPage() {
  PageList().Remove(this);
  FreeBlock();
  FreeValues();
  if (lpwszBlockName_) MAPIFreeBuffer(lpwszBlockName_);
}

// Clearing the pointer makes a second call harmless and lets SaveExtensionData see whether a block
// was held.
void CAdminPage::FreeBlock() {
  if (lpBlock_) MAPIFreeBuffer(lpBlock_);
  lpBlock_ = nullptr;
  cbBlock_ = 0;
}

void CAdminPage::OnPropsChanged() {
  ADMIN_AdministratorFunction* admin = AdministratorFunctions();
  if (admin != nullptr && admin->pfnPageChanged != nullptr) admin->pfnPageChanged(m_hWnd);
}

BOOL CAdminPage::OnInitDialog() {
  CDialog::OnInitDialog();
  HWND parent = GetParentWindow();
  if (parent != nullptr) {
    // The length leaves out the closing NUL, hence the extra byte; a length of 0 still gives a
    // valid empty title.
    int length = ::GetWindowTextLengthA(parent);
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    ::GetWindowTextA(parent, text.data(), static_cast<int>(text.size()));
    title_ = text.data();
  }
  if (ADMIN_AdministratorFunction* admin = AdministratorFunctions()) {
    if (admin->pfnFillIcon) admin->pfnFillIcon(m_hWnd, kIconControl);
    if (admin->pfnFillText) admin->pfnFillText(m_hWnd, kTextControl);
  }
  LoadExtensionData();
  return TRUE;
}

LRESULT CAdminPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHILDACTIVATE) {
    OnChildActivate();
    return TRUE;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

void CAdminPage::OnChildActivate() {
  LoadExtensionData();
  LoadControls();
}

HRESULT CAdminPage::LoadExtensionData() {
  FreeBlock();
  FreeValues();
  blockUnreadable_ = false;
  if (lpwszBlockName_ == nullptr) return S_OK;
  ADMIN_AdministratorFunction* admin = AdministratorFunctions();
  if (admin == nullptr || admin->pfnGetObjectDataSize == nullptr) return E_FAIL;
  ULONG size = 0;
  // A refusal here counts as "no block", not as an unreadable one, because the flag is still
  // false. CGatewayPage then stores its defaults.
  if (admin->pfnGetObjectDataSize(m_hWnd, lpwszBlockName_, &size) != 0) return E_FAIL;
  // From here on the object has a block: a failure is one to say so about.
  blockUnreadable_ = true;
  LPVOID block = nullptr;
  HRESULT hr = MAPIAllocateBuffer(size, &block);
  if (FAILED(hr)) return hr;
  // The page owns the buffer from here on, so the error returns below need not free it; the next
  // FreeBlock does.
  lpBlock_ = static_cast<LPBYTE>(block);
  cbBlock_ = size;
  if (admin->pfnGetObjectData(m_hWnd, lpwszBlockName_, lpBlock_, size) != 0) return E_FAIL;
  ULONG count = 0;
  LPSPropValue values = nullptr;
  hr = HrReadExtensionData(size, lpBlock_, nullptr, &count, &values);
  if (FAILED(hr)) return hr;
  lpProps_ = values;
  // The count is kept at 0 when there is no array, so the two never disagree.
  cValues_ = values ? count : 0;
  blockUnreadable_ = false;
  return S_OK;
}

HRESULT CAdminPage::SaveExtensionData() {
  if (lpwszBlockName_ == nullptr) return S_OK;
  if (cValues_ == 0 || lpProps_ == nullptr) return E_FAIL;
  // Must be taken before FreeBlock clears the pointer. It tells the Administrator whether the page
  // held a block before this save.
  const BOOL isNew = lpBlock_ == nullptr ? TRUE : FALSE;
  FreeBlock();
  ULONG size = 0;
  LPBYTE block = nullptr;
  HRESULT hr = HrWriteExtensionData(lpwszBlockName_, cValues_, lpProps_, &size, &block);
  if (FAILED(hr)) return hr;
  lpBlock_ = block;
  cbBlock_ = size;
  ADMIN_AdministratorFunction* admin = AdministratorFunctions();
  if (admin == nullptr || admin->pfnSetObjectData == nullptr ||
      admin->pfnSetObjectData(m_hWnd, lpBlock_, cbBlock_, isNew) != 0)
    return E_FAIL;
  return S_OK;
}

BOOL CAdminPage::SaveData() { return SUCCEEDED(SaveExtensionData()) ? TRUE : FALSE; }

BOOL CAdminPage::HasHelp() {
  ShowMessage(kNoHelp, nullptr, MB_OK);
  return FALSE;
}

void CAdminPage::DoHelp() { ShowMessage(kNoHelp, nullptr, MB_OK); }

HRESULT CAdminPage::AttachControl(int id, CWnd* control) {
  HWND child = GetDlgItem(id);
  if (child == nullptr || control == nullptr) return E_FAIL;
  // Once subclassed, the member object works on the dialog's own control.
  return control->SubclassWindow(child) ? S_OK : E_FAIL;
}

int CAdminPage::ShowMessage(LPCSTR text, LPCSTR caption, UINT type) {
  // Without a caption the box carries the sheet title that OnInitDialog copied.
  return ::MessageBoxA(m_hWnd, text, caption ? caption : static_cast<LPCSTR>(title_), type);
}

int CAdminPage::ShowResourceMessage(UINT textId, UINT captionId, UINT type) {
  CString text = LoadWhole(textId);
  if (captionId == 0) return ShowMessage(text, nullptr, type);
  CString caption = LoadWhole(captionId);
  return ShowMessage(text, caption, type);
}

void CAdminPage::ReportFieldError(UINT stringId, CWnd* control) {
  // Two bytes are enough to learn whether the string exists; ShowResourceMessage then loads it
  // whole.
  char probe[2];
  if (LoadLocalizedString(stringId, probe, sizeof probe) > 0)
    ShowResourceMessage(stringId, 0, MB_OK);
  else
    ShowMessage(kInvalidEntry, nullptr, MB_OK);
  // Done after the message box has closed, so the user lands in the field to correct.
  if (control != nullptr) control->SetFocus();
}
