// The setup frame window and what it shows.
#include "platform/setupkit/frame.h"

#include <cstring>
#include <mutex>

#include "platform/setupkit/copy_list.h"
#include "platform/setupkit/dialogs.h"
#include "platform/setupkit/inf.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/win32/module.h"

namespace zel::setupkit {
namespace {

// Keeps one hidden, screen-sized frame window and the state that goes with it: title, bitmap
// choice, cursor and command line. InitializeFrame creates the window, FrameProc serves its text
// from g_title, and TerminateFrame tears it down, after which a new frame can be made. The state
// is guarded by g_lock, which FrameProc also takes, so windows are created and destroyed with the
// lock released.
constexpr const char* kFrameClass = "ZelSetupFrame";

std::mutex g_lock;
HWND g_frame = nullptr;
// Its address serves as the instance handle; the value is not used.
int g_instanceTag;
std::string g_title, g_bitmapLibrary, g_commandLine;
WORD g_bitmapId = 0;
// Two distinct addresses that stand for the arrow and wait cursors as handles.
int g_arrowTag, g_waitTag;
HANDLE g_cursor = &g_arrowTag;

LRESULT FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      std::lock_guard lock(g_lock);
      g_title = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard lock(g_lock);
      auto* out = reinterpret_cast<char*>(lParam);
      if (out == nullptr || wParam == 0) return 0;
      // wParam counts the terminator: a 10-character title read with wParam 5 copies 4 characters,
      // adds the zero and returns 4.
      size_t n = std::min<size_t>(g_title.size(), wParam - 1);
      std::memcpy(out, g_title.data(), n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(g_lock);
      return static_cast<LRESULT>(g_title.size());
    }
    case WM_DESTROY: {
      std::lock_guard lock(g_lock);
      // The comparison keeps the end of another window of this class from clearing the current
      // frame.
      if (g_frame == window) g_frame = nullptr;
      return 0;
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

HWND FrameWindow() {
  std::lock_guard lock(g_lock);
  return g_frame;
}
HINSTANCE FrameInstance() { return FrameWindow() ? &g_instanceTag : nullptr; }
bool WaitCursorShown() {
  std::lock_guard lock(g_lock);
  return g_cursor == &g_waitTag;
}
std::string FrameBitmapLibrary() {
  std::lock_guard lock(g_lock);
  return g_bitmapLibrary;
}
WORD FrameBitmapId() {
  std::lock_guard lock(g_lock);
  return g_bitmapId;
}
std::string FrameCommandLine() {
  std::lock_guard lock(g_lock);
  return g_commandLine;
}

}  // namespace zel::setupkit

using namespace zel::setupkit;

HINSTANCE InitializeFrame(LPCSTR commandLine) {
  // A repeated call leaves the title, cursor and stored command line as they were.
  if (FrameWindow() != nullptr) return &g_instanceTag;
  static std::once_flag once;
  // The class outlives the frame window, so it is registered once even when frames are made again.
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &FrameProc;
    wc.lpszClassName = kFrameClass;
    RegisterClassA(&wc);
  });
  HWND frame = CreateWindowExA(0, kFrameClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (frame == nullptr) return nullptr;
  SetWindowPos(frame, HWND_TOP, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0);
  // Taken only now because creating and sizing the window can run FrameProc, which would block on
  // a lock already held here.
  std::lock_guard lock(g_lock);
  g_frame = frame;
  g_title.clear();
  g_commandLine = commandLine ? commandLine : "";
  g_cursor = &g_arrowTag;
  return &g_instanceTag;
}

BOOL FInitializeInstall(HINSTANCE frameInstance, HWND frameWindow) {
  // The null test matters when no frame exists: FrameWindow then returns null, and a null argument
  // would otherwise match it.
  return frameInstance == &g_instanceTag && frameWindow != nullptr && frameWindow == FrameWindow() ? TRUE : FALSE;
}

void TerminateFrame() {
  // Dialogs go first, while the frame they may have as parent still exists.
  FKillNDialogs(-1);
  HWND frame = FrameWindow();
  if (frame != nullptr) DestroyWindow(frame);
  std::lock_guard lock(g_lock);
  g_frame = nullptr;
  g_bitmapLibrary.clear();
  g_bitmapId = 0;
}

void TerminateInstall() {
  CloseInf();
  ResetCopyList();
  ClearBillboards();
}

BOOL FSetBitmap(LPCSTR library, WORD bitmapId) {
  if (library == nullptr) return FALSE;
  HMODULE module = LoadLibraryA(library);
  if (module == nullptr) return FALSE;
  // The library is loaded just for this check. Only its name and the id are kept, and a failure
  // leaves the earlier bitmap in place.
  bool found = zel::ui::ModuleHasResource(module, zel::ui::ResourceType::Bitmap, bitmapId);
  FreeLibrary(module);
  if (!found) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard lock(g_lock);
  g_bitmapLibrary = library;
  g_bitmapId = bitmapId;
  return TRUE;
}

HANDLE HShowWaitCursor() {
  std::lock_guard lock(g_lock);
  // Nested calls get the wait cursor back as the old one, so restoring in reverse order ends at
  // the arrow.
  HANDLE old = g_cursor;
  g_cursor = &g_waitTag;
  return old;
}

BOOL FRestoreCursor(HANDLE cursor) {
  if (cursor != &g_arrowTag && cursor != &g_waitTag) return FALSE;
  std::lock_guard lock(g_lock);
  g_cursor = cursor;
  return TRUE;
}

int DoMsgBox(LPCSTR text, LPCSTR caption, UINT style) { return MessageBoxA(FrameWindow(), text, caption, style); }

void ProSetPos(int, int) {}
