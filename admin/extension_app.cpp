// The extension's application object.
#include "admin/extension_app.h"

// Wraps the Administrator's sheet in a window object, once, and gives it up at the end.
CExtensionApp::CExtensionApp() : CWinApp("InitDLL.dll") {}

CExtensionApp::~CExtensionApp() {
  // Detached before the object is deleted, so the Administrator's window is not destroyed with it.
  if (sheet_) sheet_->Detach();
  m_pMainWnd = nullptr;
}

BOOL CExtensionApp::InitInstance() {
  SetDialogBkColor(RGB(192, 192, 192), RGB(0, 0, 0));
  return TRUE;
}

void CExtensionApp::AdoptSheet(HWND sheet) {
  if (m_pMainWnd != nullptr || sheet == nullptr) return;
  sheet_ = std::make_unique<CWnd>();
  sheet_->Attach(sheet);
  m_pMainWnd = sheet_.get();
}
