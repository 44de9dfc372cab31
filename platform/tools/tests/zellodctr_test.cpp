// The counter loader and unloader stand-ins, run as their own processes:
// title indexes and texts in, and out again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tools/tests/tool_run.h"
#include "platform/win32/files.h"
#include "platform/win32/registry.h"

namespace {

using namespace std::string_literals;

// Loads one object with one counter into the registry through zellodctr, checks the numbers and
// texts, and takes them out again with zelunlodctr. The tools run as processes, and the test reads
// the registry itself through Dword and List. The order matters: the second load has to fail
// because of the first, and the unload has to bring the system's last index back to where it
// stood.
constexpr char kPerformance[] = "SYSTEM\\CurrentControlSet\\Services\\ZEL Exchange API\\Performance";
constexpr char kPerflib[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";

// False for a missing key, a missing value or another type, so the test also uses it to show that
// a value is gone.
bool Dword(const char* path, const char* name, DWORD* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = sizeof *value;
  bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok && type == REG_DWORD;
}

// Gives the list as stored, with its NULs, from the subkey "009", the English texts.
std::string List(const char* name) {
  HKEY key = nullptr;
  std::string path = std::string(kPerflib) + "\\009";
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(none)";
  char data[1024] = {};
  DWORD type = 0, size = sizeof data;
  RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return std::string(data, size);
}

}  // namespace

TEST(CounterLoader, LoadsAndUnloadsAnObjectsCounters) {
  namespace fs = std::filesystem;
  fs::path dir = zel::win32::MachineFolder() / "counters";
  fs::create_directories(dir);
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // tool reads it.
  std::ofstream(dir / "counters.ini") << "[info]\r\ndrivername=ZEL Exchange API\r\nsymbolfile=zelsym.h\r\n"
                                         "[languages]\r\n009=English\r\n[text]\r\n"
                                         "OBJ_009_NAME=ZEL Exchange API\r\nOBJ_009_HELP=The gateway.\r\n"
                                         "IN_009_NAME=Inbound\r\nIN_009_HELP=Files in.\r\n";
  // These are offsets from the first index: OBJ gets 1848 + 0 and IN gets 1848 + 2. Each help text
  // takes the odd number after its counter.
  std::ofstream(dir / "zelsym.h") << "#define OBJ 0\n#define IN 2\n";
  HKEY key = nullptr;
  // The service's Performance key is made before the loader runs, which then puts its four values
  // there.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPerformance, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);

  auto loaded = tooltest::Run("zellodctr", {(dir / "counters.ini").string()});
  EXPECT_EQ(loaded.exit, 0) << loaded.out;
  DWORD firstCounter = 0, firstHelp = 0, lastCounter = 0, lastHelp = 0;
  ASSERT_TRUE(Dword(kPerformance, "First Counter", &firstCounter));
  ASSERT_TRUE(Dword(kPerformance, "First Help", &firstHelp));
  ASSERT_TRUE(Dword(kPerformance, "Last Counter", &lastCounter));
  ASSERT_TRUE(Dword(kPerformance, "Last Help", &lastHelp));
  EXPECT_EQ(firstCounter, 1848u);
  EXPECT_EQ(firstHelp, 1849u);
  EXPECT_EQ(lastCounter, 1850u);
  EXPECT_EQ(lastHelp, 1851u);
  // Index and text alternate, and an empty string ends the list. The literal is split because "\0"
  // followed directly by "1850" would be read as one octal escape.
  EXPECT_EQ(List("Counter"),
            "1848\0ZEL Exchange API\0"
            "1850\0Inbound\0\0"s);
  EXPECT_EQ(List("Help"),
            "1849\0The gateway.\0"
            "1851\0Files in.\0\0"s);
  DWORD systemLast = 0;
  ASSERT_TRUE(Dword(kPerflib, "Last Counter", &systemLast));
  EXPECT_EQ(systemLast, 1850u);

  auto again = tooltest::Run("zellodctr", {(dir / "counters.ini").string()});
  EXPECT_EQ(again.exit, 1) << "loaded already: nothing changes";

  // The name arrives as three arguments and has to be joined with blanks to match the driver name.
  auto removed = tooltest::Run("zelunlodctr", {"ZEL", "Exchange", "API"});
  EXPECT_EQ(removed.exit, 0) << removed.out;
  EXPECT_FALSE(Dword(kPerformance, "First Counter", &firstCounter));
  EXPECT_FALSE(Dword(kPerformance, "Last Help", &lastHelp));
  // A single NUL is an empty list: the value remains, its entries are gone.
  EXPECT_EQ(List("Counter"), "\0"s);
  ASSERT_TRUE(Dword(kPerflib, "Last Counter", &systemLast));
  // Two indexes below 1848, the first one the loader handed out.
  EXPECT_EQ(systemLast, 1846u) << "the last object loaded gives its indexes back";
  // The counters are already unloaded, so the same name now fails with 1. Exit code 2 is for a
  // call without arguments.
  EXPECT_EQ(tooltest::Run("zelunlodctr", {"ZEL Exchange API"}).exit, 1);
  EXPECT_EQ(tooltest::Run("zellodctr", {(dir / "missing.ini").string()}).exit, 1);
  EXPECT_EQ(tooltest::Run("zellodctr", {}).exit, 2);
}
