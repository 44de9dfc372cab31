// Processes: CreateProcessA without a shell, and the process's exit.
//
//   CreateProcessA      the program is the command line's first word (or
//                       the application name), found as a Windows or host
//                       path when it has one, else beside the running
//                       program or this platform library; ".EXE" is
//                       optional, and the system's own programs that the
//                       platform stands in for (LODCTR, UNLODCTR) are its
//                       tools zellodctr and zelunlodctr. The other words
//                       are the arguments (double quotes group). With
//                       STARTF_USESHOWWINDOW and SW_HIDE the child's output
//                       is hidden (its standard output and error go
//                       nowhere); CREATE_NEW_PROCESS_GROUP makes it a
//                       process group of its own. No program:
//                       ERROR_FILE_NOT_FOUND.
//   The process handle  is signalled when the child ends; a wait that times
//                       out leaves the child running. hThread is another
//                       handle to it. Close both with CloseHandle.
//   GetExitCodeProcess  the exit code, STILL_ACTIVE while it runs
#pragma once

#include "platform/win32/errors.h"
#include "platform/win32/sync.h"
#include "platform/win32/types.h"

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
