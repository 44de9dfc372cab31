// The dialog class library over the engine's windows.
#include "platform/ui/classlib.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/message_box.h"

namespace {

// Ties window handles to C++ objects and tracks which module's application is current. Attach
// enters an object in a shared map, StandardDlgProc finds it there and passes messages on, and
// Detach removes it. This mutex guards the map and is released before an object's WindowProc runs,
// so handlers may attach or detach. Module state is kept per thread instead.
std::mutex g_lock;
std::map<HWND, CWnd*> g_permanent;  // windows and the objects that answer for them

AFX_MODULE_STATE g_programState;  // the program's own, current when no library's is
// Null on a thread where no state was set, which AfxGetModuleState answers with the program's own.
thread_local AFX_MODULE_STATE* t_state = nullptr;

}  // namespace

// The map holds plain pointers, so the entry must go before the object does.
CWnd::~CWnd() { Detach(); }

BOOL CWnd::Attach(HWND window) {
  if (window == nullptr || !IsWindow(window)) return FALSE;
  std::lock_guard lock(g_lock);
  // An existing entry is not replaced, even when it is this same object.
  if (g_permanent.count(window) != 0) return FALSE;
  // An object answers for one window at a time; moving to a new one drops the old entry.
  if (m_hWnd != nullptr) g_permanent.erase(m_hWnd);
  g_permanent[window] = this;
  m_hWnd = window;
  return TRUE;
}

HWND CWnd::Detach() {
  std::lock_guard lock(g_lock);
  HWND old = m_hWnd;
  if (old != nullptr) {
    auto it = g_permanent.find(old);
    if (it != g_permanent.end() && it->second == this) g_permanent.erase(it);
  }
  m_hWnd = nullptr;
  return old;
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  std::lock_guard lock(g_lock);
  auto it = g_permanent.find(window);
  return it == g_permanent.end() ? nullptr : it->second;
}

void CWnd::GetWindowText(CString& text) const {
  int length = ::GetWindowTextLengthA(m_hWnd);
  // One more than the length, for the closing NUL.
  std::vector<char> buffer(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  ::GetWindowTextA(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
  text = buffer.data();
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) { return ::MessageBoxA(m_hWnd, text, caption, type); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return 0; }

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      return OnCommand(wParam, lParam);
    default:
      return FALSE;
  }
}

INT_PTR CDialog::StandardDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = CWnd::FromHandlePermanent(window);
  if (object == nullptr) return FALSE;
  INT_PTR result = object->WindowProc(message, wParam, lParam);
  // Comes after WindowProc, so the object still has its handle while handling the message. A
  // handler must therefore not delete its object during WM_DESTROY.
  if (message == WM_DESTROY) object->Detach();
  return result;
}

int CEdit::GetLine(int index, LPSTR buffer, int maxLength) const {
  if (buffer == nullptr || maxLength <= 0) return 0;
  // The platform's form: the buffer's first word says how much it holds.
  std::vector<char> line(std::max<size_t>(static_cast<size_t>(maxLength), sizeof(WORD)), '\0');
  // The size must fit 16 bits, so larger requests are held to 65535.
  WORD room = static_cast<WORD>(std::min(maxLength, 0xFFFF));
  std::memcpy(line.data(), &room, sizeof room);
  auto n = static_cast<int>(
      ::SendMessageA(m_hWnd, EM_GETLINE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line.data())));
  // Keeps the copy within both buffers, whatever the window answered.
  n = std::clamp(n, 0, maxLength);
  std::memcpy(buffer, line.data(), static_cast<size_t>(n));
  return n;
}

AFX_MODULE_STATE* AfxGetModuleState() { return t_state != nullptr ? t_state : &g_programState; }

CWinApp* AfxGetApp() { return AfxGetModuleState()->app; }

// Remembers the earlier state, so nested scopes unwind in order.
AFX_MAINTAIN_STATE::AFX_MAINTAIN_STATE(AFX_MODULE_STATE* state) : previous_(t_state) { t_state = state; }

AFX_MAINTAIN_STATE::~AFX_MAINTAIN_STATE() { t_state = previous_; }

CWinApp::CWinApp(LPCSTR name) : name_(name ? name : ""), state_(AfxGetModuleState()) {
  // Points into this object's own name_, so it is valid as long as the object lives.
  m_pszAppName = name_.c_str();
  state_->app = this;
}

CWinApp::~CWinApp() {
  // Another application may have taken the state over since; that one is left in place.
  if (state_->app == this) state_->app = nullptr;
}

void CWinApp::SetDialogBkColor(COLORREF background, COLORREF text) {
  m_dialogBackground = background;
  m_dialogText = text;
}
