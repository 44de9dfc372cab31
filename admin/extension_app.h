// The extension's application object ("InitDLL.dll"). It owns the plain
// window object that the first page makes the application's main window,
// attached to the Administrator's property sheet, and lets go of it when
// it is destroyed.
#pragma once

#include <memory>

#include "platform/ui/classlib.h"

class CExtensionApp : public CWinApp {
 public:
  CExtensionApp();
  ~CExtensionApp() override;

  // Dialog colours: light grey with black text.
  BOOL InitInstance() override;
  // Makes a window object for the sheet the application's main window,
  // when it has none yet.
  void AdoptSheet(HWND sheet);

 private:
  std::unique_ptr<CWnd> sheet_;
};
