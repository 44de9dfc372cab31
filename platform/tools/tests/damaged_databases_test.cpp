// The tools a person runs, over a machine whose database file is damaged:
// each ends with a failure and a line naming the file, never a crash, a
// success or an answer that takes the damage for missing data.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/tests/damage.h"
#include "platform/mapi/gal.h"
#include "platform/tools/tests/tool_run.h"
#include "platform/win32/eventlog.h"
#include "platform/win32/files.h"

namespace {

using zel::db::testing::Damage;

void RemoveDatabase(const std::string& file) {
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(zel::win32::MachineFolder() / (file + end));
}

// Runs fill in a child process, which opens the databases afresh: this
// process's own connections may still hold a file damaged and removed.
bool InChild(const std::function<bool()>& fill) {
  pid_t pid = fork();
  if (pid == 0) _exit(fill() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ReportOneEvent() {
  HANDLE source = RegisterEventSourceA(nullptr, "ZELDAMAGE");
  const char* strings[] = {"filled"};
  bool ok = source != nullptr && ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
  if (source != nullptr) DeregisterEventSource(source);
  return ok;
}

TEST(DamagedDatabases, EveryToolFailsNamingTheFile) {
  const std::string folder = (zel::win32::MachineFolder() / "out").string();
  struct Case {
    const char* file;
    std::function<bool()> fill;  // leaves the file with some content
    std::vector<std::string> command;
  } cases[] = {
      {"registry.db",
       [] {
         return tooltest::Run("zelreg", {"set", "HKLM\\SOFTWARE\\ZelDamage", "V", "REG_SZ", "1"}).exit == 0;
       },
       {"zelreg", "list", "HKLM\\SOFTWARE"}},
      {"registry.db",
       [] {
         return tooltest::Run("zelreg", {"list", "HKLM\\SOFTWARE"}).exit == 0;
       },
       {"zelconv", folder}},
      {"registry.db",
       [] {
         return tooltest::Run("zelreg", {"list", "HKLM\\SOFTWARE"}).exit == 0;
       },
       {"ZEL3EAPI", "NOTSERV", "ZEL Gateway Service"}},
      {"services.db",
       [] {
         return tooltest::Run("zelsc", {"create", "ZelDamage", "/bin/true"}).exit == 0;
       },
       {"zelsc", "query", "ZelDamage"}},
      {"eventlog.db", [] { return InChild(ReportOneEvent); }, {"zelevents"}},
      {"store.db",
       [] {
         return tooltest::Run("zelmta", {"list", "out"}).exit == 0;
       },
       {"zelmta", "list", "out"}},
      {"directory.db",
       [] {
         return InChild([] {
           return zel::mapi::HrAddGalEntry(
                      {"Ann Smith", "EX", "/o=ORG/ou=SITE/cn=Recipients/cn=ASMITH", {"ZEL:ASMITH"}, true, {}}) == S_OK;
         });
       },
       {"zelmta", "submit", "--to", "ASMITH", "--subject", "x"}},
  };
  for (const auto& c : cases) {
    for (Damage damage : {Damage::Truncated, Damage::Garbage}) {
      std::string shown = c.command[0] + " over a " + zel::db::testing::DamageName(damage) + " " + c.file;
      RemoveDatabase(c.file);
      ASSERT_TRUE(c.fill()) << shown;
      ASSERT_TRUE(zel::db::testing::DamageFile(zel::win32::MachineFolder() / c.file, damage)) << shown;
      tooltest::Result r = tooltest::Run(c.command[0], {c.command.begin() + 1, c.command.end()}, /*stderrToo=*/true);
      EXPECT_GT(r.exit, 0) << shown << ":\n" << r.out;
      std::string named = "cannot use the database " + (zel::win32::MachineFolder() / c.file).string() + ": ";
      EXPECT_NE(r.out.find(named), std::string::npos) << shown << ":\n" << r.out;
      RemoveDatabase(c.file);
    }
  }
}

}  // namespace
