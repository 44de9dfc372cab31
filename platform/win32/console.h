// Console control handlers and the debug output.
//
//   SetConsoleCtrlHandler    adds or removes a handler; a null handler with
//                            TRUE makes the process ignore Ctrl-C
//   GenerateConsoleCtrlEvent sends CTRL_C_EVENT or CTRL_BREAK_EVENT to this
//                            process (process group 0 only)
//   OutputDebugStringA/W     the debug output: standard error, or a hook
//
// SIGINT (Ctrl-C at a terminal) arrives as CTRL_C_EVENT and SIGQUIT
// (Ctrl-\) as CTRL_BREAK_EVENT. As on the platform the handlers run on a
// thread of their own, the last added first, until one returns TRUE; when
// none does, the process ends the way the signal ends it. The other console
// events (close, log-off, shutdown) keep the system's default handling:
// SIGHUP and SIGTERM are left alone.
#pragma once

#include <functional>
#include <string_view>

#include "platform/win32/errors.h"
#include "platform/win32/types.h"

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
BOOL GenerateConsoleCtrlEvent(DWORD ctrlEvent, DWORD processGroupId);

void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

namespace zel::win32 {
// Tests catch the debug output here; an empty function restores standard error.
void SetDebugOutputHook(std::function<void(std::string_view)> hook);
}  // namespace zel::win32
