// Modal loops, the choice of face and the headless face's user.
#include "platform/ui/modal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace zel::ui {
namespace {

std::mutex g_lock;
// Empty until the first ActiveFace or ForceFace, then kept.
std::optional<FaceKind> g_face;
HeadlessUser g_user;
std::vector<HWND> g_attention;
Face* g_terminal = nullptr;

// Any other value of the variable, or none, leaves the choice to whether both input and output are
// a terminal. Called with g_lock held, so it must not take it.
FaceKind Choose() {
  const char* setting = std::getenv("ZEL_UI_FACE");
  std::string s = setting ? setting : "";
  if (s == "terminal") return FaceKind::Terminal;
  if (s == "headless") return FaceKind::Headless;
  return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? FaceKind::Terminal : FaceKind::Headless;
}

// Keeps a dialog on the attention stack for the life of its loop.
class Attention {
 public:
  explicit Attention(HWND dialog) : dialog_(dialog) {
    std::lock_guard lock(g_lock);
    g_attention.push_back(dialog);
  }
  ~Attention() {
    std::lock_guard lock(g_lock);
    // Searches from the top, so if a dialog is on the stack twice the innermost entry goes.
    // std::next(it).base() is the forward iterator to the element that it refers to.
    auto it = std::find(g_attention.rbegin(), g_attention.rend(), dialog_);
    if (it != g_attention.rend()) g_attention.erase(std::next(it).base());
  }
  Attention(const Attention&) = delete;
  Attention& operator=(const Attention&) = delete;

 private:
  HWND dialog_;
};

}  // namespace

void RegisterTerminalFace(Face* face) {
  std::lock_guard lock(g_lock);
  g_terminal = face;
}

Face* TerminalFace() {
  std::lock_guard lock(g_lock);
  return g_terminal;
}

FaceKind ActiveFace() {
  std::lock_guard lock(g_lock);
  if (!g_face) g_face = Choose();
  // The fallback is stored, so a terminal face registered after this call is not picked up unless
  // ForceFace asks for it. A Terminal answer therefore means a face was registered.
  if (*g_face == FaceKind::Terminal && g_terminal == nullptr) g_face = FaceKind::Headless;
  return *g_face;
}

void ForceFace(FaceKind kind) {
  std::lock_guard lock(g_lock);
  g_face = kind;
}

void SetHeadlessUser(HeadlessUser user) {
  std::lock_guard lock(g_lock);
  g_user = std::move(user);
}

std::vector<HWND> AttentionStack() {
  std::lock_guard lock(g_lock);
  return g_attention;
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Returning at once matters: going on would take the reposted message out again without end.
      PostQuitMessage(static_cast<int>(msg.wParam));  // the program's own loop sees it
      return;
    }
    DispatchMessageA(&msg);
  }
}

// Lets the face's user act once; false means nobody is there to act, which makes RunModalLoop give
// up.
bool UserTurn(HWND window) {
  if (ActiveFace() == FaceKind::Terminal) return TerminalFace()->Turn(window);
  HeadlessUser user;
  {
    std::lock_guard lock(g_lock);
    // Called outside the lock, since the user may open another modal dialog, whose loop comes back
    // through here.
    user = g_user;
  }
  return user && user(window);
}

// Messages are handled before each turn, so the user acts on a settled dialog. Gives -1 when the
// window vanished without a result or no user is left.
INT_PTR RunModalLoop(HWND dialog) {
  Attention attention(dialog);
  for (;;) {
    PumpMessages();
    INT_PTR result = 0;
    // Checked before the user's turn, so a dialog that ends itself in WM_INITDIALOG returns
    // without waiting for anyone.
    if (IsDialogEnded(dialog, &result)) return result;
    if (!IsWindow(dialog)) return -1;
    if (!UserTurn(dialog)) {
      SetLastError(ERROR_CANCELLED);
      return -1;
    }
  }
}

}  // namespace zel::ui

namespace {
INT_PTR RunAndDestroy(HWND dialog) {
  if (dialog == nullptr) return -1;
  ShowWindow(dialog, SW_SHOW);
  INT_PTR result = zel::ui::RunModalLoop(dialog);
  // EndDialog only hides the dialog, so it is destroyed here, unless its own procedure has already
  // done so.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}
}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  return RunAndDestroy(CreateDialogParamA(module, templateName, parent, proc, param));
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE module, const zel::ui::DialogTemplate* dialogTemplate, HWND parent,
                                DLGPROC proc, LPARAM param) {
  return RunAndDestroy(CreateDialogIndirectParamA(module, dialogTemplate, parent, proc, param));
}
