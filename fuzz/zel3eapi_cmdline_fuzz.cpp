// Fuzzes the gateway service program's argument handling: ZEL3EAPI run with
// an arbitrary argument vector, as a person or the service control manager
// starts it, on a machine without the Exchange services, where a console
// start ends during start-up. The name it keeps must fit its buffer.
// The input: the arguments after the program name, one per line.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gateway/service_control.h"
#include "platform/ui/window.h"
#include "platform/win32/console.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::Machine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"ZEL3EAPI"};
  for (auto& a : fuzz::Arguments(std::string_view(reinterpret_cast<const char*>(data), size))) args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  zel::gateway::ResetServiceState();
  SetProgramArguments(static_cast<int>(args.size()), argv.data());
  static char commandLine[] = "";
  (void)WinMain(nullptr, nullptr, commandLine, SW_SHOWDEFAULT);
  SetConsoleCtrlHandler(ConsoleCtrlHandler, FALSE);

  char name[kServiceNameMax + 2];
  std::memset(name, 'x', sizeof name);
  if (FAILED(HrGetServiceName(name)) || std::strlen(name) > kServiceNameMax) __builtin_trap();
  return 0;
}
