// Message boxes and help without a screen.
//
//   MessageBoxA   asks the test hook for the answer; without a hook the
//                 terminal face shows the box and a person answers it; the
//                 headless face writes it to standard error and answers with
//                 its default button, as Enter would
//   WinHelp       each call is recorded for tests; the terminal face says
//                 which help file was asked for; TRUE
//
// Every box shown is recorded with its owner, text, caption and style until
// ClearMessageBoxes, so a test reads what a person would have read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/window.h"

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_DEFMASK = 0x00000F00;

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_KEY = 0x0101;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL WinHelp(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data);

namespace zel::ui {

struct MessageBoxCall {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0;
};

// The hook answers a box (IDOK, IDYES...); nullptr removes it.
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);
std::vector<MessageBoxCall> ShownMessageBoxes();
void ClearMessageBoxes();

// The buttons of a box of this style, in their order on the box.
std::vector<int> MessageBoxButtons(UINT type);
// The button a box of this style answers when Enter is pressed.
int DefaultMessageBoxAnswer(UINT type);

struct WinHelpCall {
  HWND window = nullptr;
  std::string file;
  UINT command = 0;
  std::string key;  // the data of HELP_KEY as text; empty otherwise
  ULONG_PTR data = 0;
};
std::vector<WinHelpCall> WinHelpCalls();
void ClearWinHelpCalls();

}  // namespace zel::ui
