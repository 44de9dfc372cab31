// The small dialog class library that the Administrator extension is
// built on: an application object, window and dialog classes over the
// engine's windows, buttons, edits, a text and a list of pointers, and the
// module state that each library makes current while it is called.
//
//   CWnd         one C++ object for one window: Attach / Detach /
//                SubclassWindow (the object answers for the window from then
//                on, FromHandlePermanent finds it), texts, focus, messages,
//                message boxes owned by the window
//   CDialog      a dialog object: StandardDlgProc is the library's dialog
//                procedure, which hands each message of an attached window
//                to its object's WindowProc (WM_INITDIALOG to OnInitDialog,
//                WM_COMMAND to OnCommand); the object lets go of its window
//                when the window is destroyed
//   CButton      check state;  CEdit  line length and line
//   CWinApp      the application object of a module: its name, main window,
//                InitInstance, dialog colours
//   CString, CPtrList
//   AFX_MODULE_STATE / AFX_MANAGE_STATE
//                a library keeps its own state (its application object,
//                its instance); AFX_MANAGE_STATE(state) makes it current for
//                a scope and puts the caller's back on every way out;
//                AfxGetApp answers the current one's application
#pragma once

#include <list>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"

using COLORREF = DWORD;
#define RGB(r, g, b)                                                                               \
  (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))

class CString {
 public:
  CString() = default;
  CString(LPCSTR text) : text_(text ? text : "") {}  // NOLINT: converts as the platform's text class does
  CString& operator=(LPCSTR text) {
    text_ = text ? text : "";
    return *this;
  }
  operator LPCSTR() const { return text_.c_str(); }  // NOLINT
  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }

 private:
  std::string text_;
};

class CPtrList {
 public:
  // The block size is how the platform's list grows; here it changes nothing.
  explicit CPtrList(int blockSize = 10) { static_cast<void>(blockSize); }
  void AddTail(void* p) { items_.push_back(p); }
  void Remove(void* p) { items_.remove(p); }
  void RemoveAll() { items_.clear(); }
  int GetCount() const { return static_cast<int>(items_.size()); }
  std::list<void*>::const_iterator begin() const { return items_.begin(); }
  std::list<void*>::const_iterator end() const { return items_.end(); }

 private:
  std::list<void*> items_;
};

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // FALSE when the window is gone or already has an object.
  BOOL Attach(HWND window);
  HWND Detach();
  BOOL SubclassWindow(HWND window) { return Attach(window); }
  static CWnd* FromHandlePermanent(HWND window);

  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetParentWindow() const { return ::GetParent(m_hWnd); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  void GetWindowText(CString& text) const;
  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  BOOL EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
  }
  int MessageBox(LPCSTR text, LPCSTR caption, UINT type);

  // A message for the window; answers whether it was handled (dialogs) or
  // its result.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
};

class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId) : templateId_(templateId) {}

  virtual BOOL OnInitDialog() { return TRUE; }
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam) { return FALSE; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  UINT TemplateId() const { return templateId_; }

  static INT_PTR StandardDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  UINT templateId_ = 0;
};

class CButton : public CWnd {
 public:
  int GetCheck() const { return static_cast<int>(::SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
  void SetCheck(int check) { ::SendMessageA(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
};

class CEdit : public CWnd {
 public:
  int LineLength(int index = -1) const {
    return static_cast<int>(::SendMessageA(m_hWnd, EM_LINELENGTH, static_cast<WPARAM>(index), 0));
  }
  // Copies up to maxLength characters of a line (no NUL); the count.
  int GetLine(int index, LPSTR buffer, int maxLength) const;
};

class CWinApp;

struct AFX_MODULE_STATE {
  CWinApp* app = nullptr;
  HINSTANCE instance = nullptr;
};

AFX_MODULE_STATE* AfxGetModuleState();
CWinApp* AfxGetApp();

class AFX_MAINTAIN_STATE {
 public:
  explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state);
  ~AFX_MAINTAIN_STATE();
  AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
  AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

 private:
  AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(state) AFX_MAINTAIN_STATE afxManagedState(state)

class CWinApp {
 public:
  // Becomes the application of the module state current when it is made.
  explicit CWinApp(LPCSTR name);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  void SetDialogBkColor(COLORREF background, COLORREF text);

  LPCSTR m_pszAppName;
  CWnd* m_pMainWnd = nullptr;
  COLORREF m_dialogBackground = RGB(192, 192, 192);
  COLORREF m_dialogText = RGB(0, 0, 0);

 private:
  std::string name_;
  AFX_MODULE_STATE* state_;
};
