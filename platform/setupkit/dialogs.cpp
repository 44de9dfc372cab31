// The toolkit's dialog stack and billboards.
#include "platform/setupkit/dialogs.h"

#include <mutex>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/win32/module.h"
#include "platform/win32/registry_text.h"

namespace zel::setupkit {
namespace {

// Runs dialogs from dialog libraries as a stack and waits for their answers. FDoDialogExt makes a
// dialog or reuses the top one, then alternates between pumping messages and giving the user a
// turn until ReactivateSetupScript sets g_reactivated. A finished wait leaves its dialog on the
// stack; FKillNDialogs takes it off. BillboardShow makes its windows from a separate list. The
// shared state sits behind g_lock, which is not recursive, so the code releases it before running
// dialog procedures or the user callback.
struct Shown {
  HWND dialog = nullptr;
  HMODULE module = nullptr;
  std::string library;  // folded
  WORD id = 0;
};

struct Billboard {
  std::string library, procedure;
  WORD id = 0;
  LONG ticks = 0;
};

constexpr int kUserTurns = 100;

std::mutex g_lock;
std::vector<Shown> g_stack;
std::vector<Billboard> g_billboards;
DialogUser g_user;
bool g_reactivated = false;
int g_helpRequests = 0;

std::string Fold(LPCSTR s) { return zel::win32::text::UpperCp1252(s ? s : ""); }

void Pump() { zel::ui::PumpMessages(); }

bool Reactivated() {
  std::lock_guard lock(g_lock);
  return g_reactivated;
}

// Makes a dialog of a library; the module stays loaded while it is shown.
HWND Make(LPCSTR library, WORD id, LPCSTR procedure, HWND parent, HMODULE* module) {
  *module = LoadLibraryA(library);
  if (*module == nullptr) return nullptr;
  auto proc = reinterpret_cast<DLGPROC>(GetProcAddress(*module, procedure));
  HWND dialog = proc ? CreateDialogParamA(*module, MAKEINTRESOURCEA(id), parent, proc, 0) : nullptr;
  // A missing procedure and a failed creation both end here. The load is undone, so a null result
  // leaves the caller nothing to free.
  if (dialog == nullptr) {
    FreeLibrary(*module);
    *module = nullptr;
  }
  return dialog;
}

}  // namespace

void SetDialogUser(DialogUser user) {
  std::lock_guard lock(g_lock);
  g_user = std::move(user);
}

size_t DialogDepth() {
  std::lock_guard lock(g_lock);
  return g_stack.size();
}

HWND TopDialog() {
  std::lock_guard lock(g_lock);
  return g_stack.empty() ? nullptr : g_stack.back().dialog;
}

WORD TopDialogId() {
  std::lock_guard lock(g_lock);
  return g_stack.empty() ? 0 : g_stack.back().id;
}

int HelpRequests() {
  std::lock_guard lock(g_lock);
  return g_helpRequests;
}

void ClearBillboards() {
  std::lock_guard lock(g_lock);
  g_billboards.clear();
}

size_t BillboardCount() {
  std::lock_guard lock(g_lock);
  return g_billboards.size();
}

BillboardShow::BillboardShow() {
  std::vector<Billboard> boards;
  {
    std::lock_guard lock(g_lock);
    boards = g_billboards;
  }
  for (const auto& b : boards) {
    HMODULE module = nullptr;
    HWND dialog = Make(b.library.c_str(), b.id, b.procedure.c_str(), nullptr, &module);
    if (dialog != nullptr) shown_.emplace_back(dialog, module);
  }
}

BillboardShow::~BillboardShow() {
  for (auto& [dialog, module] : shown_) {
    // The window goes before its library, because the dialog procedure is code inside that
    // library. A window that is already gone still has a load to release.
    if (IsWindow(dialog)) DestroyWindow(dialog);
    FreeLibrary(module);
  }
}

}  // namespace zel::setupkit

using namespace zel::setupkit;

BOOL FDoDialogExt(HWND parent, LPCSTR library, WORD dialogId, LPCSTR procedure, LPCSTR, WORD, LPCSTR) {
  if (library == nullptr || procedure == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HWND dialog = nullptr;
  {
    std::lock_guard lock(g_lock);
    // Cleared before the dialog is made or reinitialised, so a procedure that calls
    // ReactivateSetupScript while handling that message ends the wait at once. Clearing it later
    // would lose the call.
    g_reactivated = false;
    if (!g_stack.empty() && g_stack.back().id == dialogId && g_stack.back().library == Fold(library))
      dialog = g_stack.back().dialog;
  }
  if (dialog != nullptr) {
    SendMessageA(dialog, STF_REINITDIALOG, 0, 0);
  } else {
    HMODULE module = nullptr;
    dialog = Make(library, dialogId, procedure, parent, &module);
    if (dialog == nullptr) return FALSE;
    std::lock_guard lock(g_lock);
    g_stack.push_back(Shown{dialog, module, Fold(library), dialogId});
  }
  DialogUser user;
  {
    std::lock_guard lock(g_lock);
    user = g_user;
  }
  // A scripted user has a bounded number of turns; a person on the
  // terminal has as many as it takes.
  const bool person = !user && zel::ui::ActiveFace() == zel::ui::FaceKind::Terminal;
  // A scripted user is called on turns 0 to 99. Turn 100 pumps and tests the flag once more, so an
  // answer given in the hundredth call still counts, and then gives up. The dialog stays on the
  // stack after a cancelled wait.
  for (int turn = 0;; ++turn) {
    Pump();
    if (Reactivated()) return TRUE;
    if ((parent != nullptr && !IsWindow(parent)) || !IsWindow(dialog) || (!user && !person) ||
        (!person && turn == kUserTurns)) {
      SetLastError(ERROR_CANCELLED);
      return FALSE;
    }
    if (person) {
      if (!zel::ui::UserTurn(dialog)) {
        SetLastError(ERROR_CANCELLED);
        return FALSE;
      }
    } else {
      user(dialog, dialogId);
    }
  }
}

// Asking for 3 with 2 on the stack destroys both and returns FALSE; a negative count empties the
// stack and returns TRUE. Each entry is popped under the lock but destroyed outside it, since
// destruction can run the dialog procedure.
BOOL FKillNDialogs(int count) {
  for (int n = 0; count < 0 || n < count; ++n) {
    Shown top;
    {
      std::lock_guard lock(g_lock);
      if (g_stack.empty()) return count < 0 ? TRUE : FALSE;
      top = g_stack.back();
      g_stack.pop_back();
    }
    if (IsWindow(top.dialog)) DestroyWindow(top.dialog);
    FreeLibrary(top.module);
  }
  return TRUE;
}

void ReactivateSetupScript() {
  std::lock_guard lock(g_lock);
  g_reactivated = true;
}

HWND HdlgShowHelp() {
  std::lock_guard lock(g_lock);
  ++g_helpRequests;
  return nullptr;
}

BOOL FAddToBillboardList(LPCSTR library, WORD dialogId, LPCSTR procedure, LONG ticks) {
  if (library == nullptr || procedure == nullptr) return FALSE;
  std::lock_guard lock(g_lock);
  g_billboards.push_back(Billboard{library, procedure, dialogId, ticks});
  return TRUE;
}
