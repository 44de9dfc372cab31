// The zelevents viewer, run as its own process against the test's machine.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/tools/tests/tool_run.h"
#include "platform/win32/eventlog.h"
#include "platform/win32/files.h"
#include "platform/win32/time.h"

namespace {

// The output without the record numbers, which grow from run to run.
std::string WithoutNumbers(const std::string& out) {
  std::string result;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    // Cuts up to and including the first space. A line without a space stays whole, because npos +
    // 1 is 0.
    result += line.substr(line.find(' ') + 1) + "\n";
    at = end + 1;
  }
  return result;
}

TEST(Zelevents, ShowsTheRecordsOfOneSourceWithTheirStrings) {
  // A fresh log: the machine folder outlives a run.
  for (const char* f : {"eventlog.db", "eventlog.db-wal", "eventlog.db-shm"})
    std::filesystem::remove(zel::win32::MachineFolder() / f);
  // The low half comes first in a FILETIME. The clock is set before the events are reported, so
  // their times in the output are known.
  FILETIME ft = {0x256D4000, 0x01BF53EB};  // 2000-01-01 00:00:00 UTC
  ZelSetSystemTime(&ft);
  HANDLE zel = RegisterEventSourceA(nullptr, "ZELVIEW");
  HANDLE other = RegisterEventSourceA(nullptr, "Other");
  LPCSTR strings[] = {"zel_out", "%%1359"};
  ASSERT_TRUE(ReportEventA(zel, EVENTLOG_ERROR_TYPE, 0, 0xE000000C, nullptr, 2, 0, strings, nullptr));
  // Category 3 appears in the output as "[3]"; the records with category 0 show no brackets.
  ASSERT_TRUE(ReportEventA(other, EVENTLOG_INFORMATION_TYPE, 3, 0x40000001, nullptr, 0, 0, nullptr, nullptr));
  // The count is 1, so just "zel_out" is recorded from the two strings.
  ASSERT_TRUE(ReportEventA(zel, EVENTLOG_WARNING_TYPE, 0, 0x80000002, nullptr, 1, 0, strings, nullptr));
  DeregisterEventSource(zel);
  DeregisterEventSource(other);
  ZelSetSystemTime(nullptr);

  // The source is given in lower case and still selects ZELVIEW. The text "%%1359" has to come out
  // as it was stored.
  auto r = tooltest::Run("zelevents", {"-s", "zelview"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(WithoutNumbers(r.out),
            "2000-01-01 00:00:00 ERROR ZELVIEW 0xE000000C \"zel_out\" \"%%1359\"\n"
            "2000-01-01 00:00:00 WARNING ZELVIEW 0x80000002 \"zel_out\"\n");
  // Of the three records the last two are shown, oldest first and from both sources.
  r = tooltest::Run("zelevents", {"Application", "-n", "2"});
  EXPECT_EQ(WithoutNumbers(r.out),
            "2000-01-01 00:00:00 INFORMATION Other 0x40000001 [3]\n"
            "2000-01-01 00:00:00 WARNING ZELVIEW 0x80000002 \"zel_out\"\n");
  // A count that is no number and an unknown option both end with exit code 2.
  EXPECT_EQ(tooltest::Run("zelevents", {"-n", "x"}).exit, 2);
  EXPECT_EQ(tooltest::Run("zelevents", {"-q"}).exit, 2);
}

}  // namespace
