// The runs of the system's counter loader and unloader: started without a
// shell, hidden, in a process group of their own, waited for a bounded
// time; a run that takes longer counts as failed and is left to finish.
#include <cstdio>

#include "platform/ui/window.h"
#include "platform/win32/process.h"
#include "setupapi/system_helpers.h"

namespace zel::setup {
namespace {

constexpr DWORD kCounterLoaderWait = 300000;
constexpr size_t kCommandLine = 261;

BOOL FRunCounterProgram(const char* format, const char* argument) {
  char command[kCommandLine];
  int n = std::snprintf(command, sizeof command, format, argument ? argument : "");
  if (n < 0 || static_cast<size_t>(n) >= sizeof command) return FALSE;
  return FRunHiddenAndWait(command, kCounterLoaderWait);
}

}  // namespace

BOOL FRunHiddenAndWait(const char* commandLine, DWORD milliseconds) {
  char command[kCommandLine];
  int n = std::snprintf(command, sizeof command, "%s", commandLine ? commandLine : "");
  if (n < 0 || static_cast<size_t>(n) >= sizeof command) return FALSE;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &startup, &process))
    return FALSE;
  // The exit code is not looked at; a run that outlasts the wait goes on.
  BOOL ended = WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0 ? TRUE : FALSE;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ended;
}

BOOL FRunLodctr(const char* file) { return FRunCounterProgram("LODCTR %s", file); }

BOOL FRunUnlodctr(const char* name) { return FRunCounterProgram("UNLODCTR %s", name); }

}  // namespace zel::setup
