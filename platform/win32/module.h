// Libraries loaded by name: LoadLibraryA, GetProcAddress, FreeLibrary.
//
// A library is a shared object; "zel_out", "zel_out.dll" and "ZEL_OUT.DLL"
// all name zel_out.so, looked up beside the running program, then in the
// directory of this platform library, then in the current directory. The
// library's exported DllEntryPoint, when it has one, is called with process
// attach on the first load (a FALSE answer fails the load with
// ERROR_DLL_INIT_FAILED) and process detach on the last free; threads made
// by CreateThread call it with thread attach and detach.
#pragma once

#include "platform/win32/types.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

using FARPROC = void (*)();
using DLLENTRYPOINT = BOOL (*)(HINSTANCE, DWORD, LPVOID);

HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);  // the name in the ANSI code page, then as LoadLibraryA
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// Marks a function exported from a library built with hidden visibility.
#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace zel::win32 {
// Called by the thread machinery: attach or detach the current thread in
// every loaded library, in load order (detach in reverse order).
void NotifyLoadedModules(DWORD reason);
}  // namespace zel::win32
