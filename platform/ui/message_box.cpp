// Message boxes answered by a hook or their default button; help recorded.
#include "platform/ui/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/ui/modal.h"

namespace zel::ui {
namespace {

// Guards the three variables below.
std::mutex g_lock;
MessageBoxHook g_hook;
std::vector<MessageBoxCall> g_boxes;
std::vector<WinHelpCall> g_help;

}  // namespace

std::vector<int> MessageBoxButtons(UINT type) {
  // These equal IDOK to IDNO in dialog.h, which message_dialog.cpp compares the answers with.
  constexpr int kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {kOk, kCancel};
    case MB_ABORTRETRYIGNORE:
      return {kAbort, kRetry, kIgnore};
    case MB_YESNOCANCEL:
      return {kYes, kNo, kCancel};
    case MB_YESNO:
      return {kYes, kNo};
    case MB_RETRYCANCEL:
      return {kRetry, kCancel};
    // MB_OK and types not listed here both get a single OK, so the result is never empty.
    default:
      return {kOk};
  }
}

void SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard lock(g_lock);
  g_hook = std::move(hook);
}

std::vector<MessageBoxCall> ShownMessageBoxes() {
  std::lock_guard lock(g_lock);
  return g_boxes;
}

void ClearMessageBoxes() {
  std::lock_guard lock(g_lock);
  g_boxes.clear();
}

int DefaultMessageBoxAnswer(UINT type) {
  auto buttons = MessageBoxButtons(type);
  // MB_DEFBUTTON2 gives index 1, which is No on a Yes/No box. An index past the last button, such
  // as MB_DEFBUTTON3 on that box, falls back to the first.
  size_t index = (type & MB_DEFMASK) >> 8;
  return buttons[index < buttons.size() ? index : 0];
}

std::vector<WinHelpCall> WinHelpCalls() {
  std::lock_guard lock(g_lock);
  return g_help;
}

void ClearWinHelpCalls() {
  std::lock_guard lock(g_lock);
  g_help.clear();
}

}  // namespace zel::ui

using namespace zel::ui;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  MessageBoxCall call{owner, text ? text : "", caption ? caption : "Error", type};
  // The hook is copied and called after the lock is released, because it may itself read the
  // recorded boxes, replace the hook or open another box, and the mutex is not recursive. The box
  // is recorded before it is answered, so a hook already finds it in the list.
  MessageBoxHook hook;
  {
    std::lock_guard lock(g_lock);
    g_boxes.push_back(call);
    hook = g_hook;
  }
  if (hook) return hook(call);
  if (ActiveFace() == FaceKind::Terminal)
    return TerminalFace()->MessageBox(owner, call.text.c_str(), call.caption.c_str(), type);
  std::fprintf(stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
  return DefaultMessageBoxAnswer(type);
}

BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data) {
  WinHelpCall call{window, helpFile ? helpFile : "", command, {}, data};
  // For HELP_KEY data points to a string, which is copied so that the record does not depend on
  // the caller's buffer.
  if (command == HELP_KEY && data != 0) call.key = reinterpret_cast<const char*>(data);
  {
    std::lock_guard lock(g_lock);
    g_help.push_back(call);
  }
  if (command != HELP_QUIT && ActiveFace() == FaceKind::Terminal) TerminalFace()->Help(window, call.file.c_str());
  return TRUE;
}
