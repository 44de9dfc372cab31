// The gateway's event source: its registration, its events and their
// insertion strings, and the debug lines of every dropped event.
#include "gateway/event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/console.h"
#include "platform/win32/eventlog.h"
#include "platform/win32/registry.h"

namespace {

// The last component has to equal the source name the tests pass to HrRegisterEventSource, or
// RegString would look at another key.
constexpr const char* kKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\ZEL";

struct Event {
  DWORD id = 0;
  WORD type = 0;
  std::vector<std::u16string> strings;
};

// Puts the bytes together lowest first, so D2 04 00 00 gives 1234. The top byte is cast before the
// shift because as an int it could run into the sign bit.
DWORD Get32(const BYTE* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24); }

// Reads the whole log from its oldest record. A new handle is opened on each call, so the
// sequential read starts at the beginning again and a later call also sees the earlier events.
std::vector<Event> Events() {
  std::vector<Event> out;
  HANDLE log = OpenEventLogW(nullptr, u"Application");
  std::vector<BYTE> buffer(0x10000);
  DWORD read = 0, needed = 0;
  // One read returns as many whole records as fit into the buffer. The loop ends at the first
  // failing read, which is the normal end of the log.
  while (ReadEventLogW(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &read, &needed)) {
    for (DWORD at = 0; at < read;) {
      const BYTE* r = buffer.data() + at;
      Event e;
      e.id = Get32(r + 20);
      e.type = static_cast<WORD>(r[24] | (r[25] << 8));
      // The string offset counts from the start of the record, not from the start of the buffer.
      // The strings lie one behind the other, each with its own terminator.
      const auto* s = reinterpret_cast<const char16_t*>(r + Get32(r + 36));
      for (int i = 0; i < (r[26] | (r[27] << 8)); ++i) {
        e.strings.emplace_back(s);
        // The extra 1 steps over the terminator: zel_out has 7 characters, so the next string
        // starts 8 further on.
        s += e.strings.back().size() + 1;
      }
      out.push_back(e);
      // Records vary in size, so the length in the first field leads to the next one.
      at += Get32(r);
    }
  }
  CloseEventLog(log);
  return out;
}

// A missing key and a missing value give different marker texts. Numbers come back in decimal, and
// strings keep the stored terminator, which is why the expected texts are built with explicit
// lengths, such as 11 for the ten characters of ZELMSG.DLL.
std::string RegString(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char data[512] = {};
  DWORD size = sizeof data, type = 0;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return "<none>";
  if (type == REG_DWORD) return std::to_string(Get32(reinterpret_cast<BYTE*>(data)));
  return std::string(data, size);
}

class GatewayEventLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook captures the fixture, so TearDown has to remove it before the fixture is destroyed.
    zel::win32::SetDebugOutputHook([this](std::string_view s) { debug_ += s; });
  }
  void TearDown() override {
    // The source is shared by the whole process. Closing it here lets the next test register again
    // and lets the last test find it closed.
    CloseEventSource();
    zel::win32::SetDebugOutputHook({});
  }
  std::string debug_;
};

TEST_F(GatewayEventLog, RegistrationWritesTheSourceEntryOnce) {
  HANDLE h = nullptr;
  ASSERT_EQ(HrRegisterEventSource("ZEL", "C:\\ZEL\\ZEL3EAPI.EXE", "ZELMSG.DLL", nullptr, nullptr, &h), S_OK);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(RegString("EventMessageFile"), std::string("ZELMSG.DLL\0", 11));
  EXPECT_EQ(RegString("ParameterMessageFile"), std::string("%SystemRoot%\\System32\\kernel32.dll\0", 35));
  EXPECT_EQ(RegString("CategoryMessageFile"), std::string("C:\\ZEL\\ZEL3EAPI.EXE\0", 20));
  EXPECT_EQ(RegString("TypesSupported"), "7");

  // A second registration while the source is open fails and must leave the first one's values in
  // the registry.
  EXPECT_EQ(HrRegisterEventSource("ZEL", nullptr, "OTHER.DLL", nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(RegString("EventMessageFile"), std::string("ZELMSG.DLL\0", 11));
  EXPECT_EQ(CloseEventSource(), S_OK);
  EXPECT_EQ(CloseEventSource(), S_OK);

  // Without a module the running program's path is the default.
  ASSERT_EQ(HrRegisterEventSource("ZEL", nullptr, "ZELMSG.DLL", nullptr, nullptr, nullptr), S_OK);
  EXPECT_NE(RegString("CategoryMessageFile").find("gateway_tests"), std::string::npos);
}

TEST_F(GatewayEventLog, EventsCarryTheirTypeStringsAndNumbers) {
  ASSERT_EQ(HrRegisterEventSource("ZEL", nullptr, "ZELMSG.DLL", nullptr, nullptr, nullptr), S_OK);
  // The log keeps the events of earlier tests, so counts are taken relative to this one.
  size_t before = Events().size();
  // Logging must leave the caller's last error as it was, so a value is planted here and checked
  // after the call.
  SetLastError(1234);
  // The arguments are the identifier, the number of strings, the strings, the number of codes and
  // the codes. The casts matter because a variable argument list does not convert types; code 1359
  // becomes the insertion string %%1359.
  LogEvent(0xE000000C, 2, u"zel_out", u"GetTrivialVector", 1, static_cast<LONG>(1359));
  EXPECT_EQ(GetLastError(), 1234u);
  // The top two bits of the identifier choose the event type: 0xE0000000 has 11 and is an error,
  // 0x80000000 has 10 and is a warning, 0x40000000 has 01 and is information, and 00 is logged as
  // information too.
  LogEvent(0x40000001, 0, 0);
  LogEvent(0x80000001, 1, u"w", 0);
  LogEvent(0x00000002, 0, 2, static_cast<LONG>(-5), static_cast<LONG>(0));
  // FALSE below marks the strings as ANSI, so the single byte E9 has to arrive in the log as the
  // character U+00E9.
  const char* ansi[] = {"caf\xE9"};
  LONG n = 32;
  LogEventCommon(FALSE, 0xC0000003, 1, reinterpret_cast<const void* const*>(ansi), 1, &n);

  auto events = Events();
  ASSERT_EQ(events.size(), before + 5);
  const Event* e = &events[before];
  EXPECT_EQ(e[0].id, 0xE000000Cu);
  EXPECT_EQ(e[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(e[0].strings, (std::vector<std::u16string>{u"zel_out", u"GetTrivialVector", u"%%1359"}));
  EXPECT_EQ(e[1].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_TRUE(e[1].strings.empty());
  EXPECT_EQ(e[2].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(e[3].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(e[3].strings, (std::vector<std::u16string>{u"%%-5", u"%%0"}));
  EXPECT_EQ(e[4].strings, (std::vector<std::u16string>{u"caf\u00E9", u"%%32"}));
  EXPECT_EQ(debug_, "");
}

TEST_F(GatewayEventLog, TwentyInsertionStringsAtMost) {
  ASSERT_EQ(HrRegisterEventSource("ZEL", nullptr, "ZELMSG.DLL", nullptr, nullptr, nullptr), S_OK);
  std::vector<std::u16string> texts;
  // Makes 21 texts, sA to sU, one more than an event may carry.
  for (int i = 0; i < 21; ++i) texts.push_back(u"s" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
  std::vector<const void*> p;
  for (auto& t : texts) p.push_back(t.c_str());
  LONG numbers[3] = {1, 2, 3};
  size_t before = Events().size();

  LogEventCommon(TRUE, 0xC0000010, 20, p.data(), 0, nullptr);
  EXPECT_EQ(Events().size(), before + 1);
  EXPECT_EQ(Events().back().strings.size(), 20u);

  struct Case {
    DWORD strings, numbers;
    bool nullString;
    const char* debug;
  } cases[] = {
      {21, 0, false, "Too many string parameters in LogEventCommon()\nUnable to log event 0xc0000011\n"},
      {18, 3, false, "Too many error code parameters in LogEventCommon()\nUnable to log event 0xc0000011\n"},
      {3, 0, true, "Invalid string parameter in LogEventCommon()\nUnable to log event 0xc0000011\n"},
  };
  for (const auto& c : cases) {
    debug_.clear();
    // Works on a copy, so that the null put in for one row does not reach another.
    std::vector<const void*> q = p;
    if (c.nullString) q[1] = nullptr;
    LogEventCommon(TRUE, 0xC0000011, c.strings, q.data(), c.numbers, numbers);
    EXPECT_EQ(debug_, c.debug);
    EXPECT_EQ(Events().size(), before + 1);
  }
  // Through the variable-argument form: 21 strings are never read.
  debug_.clear();
  // No strings are passed at all, so the count has to be refused before any argument is fetched.
  LogEvent(0xC0000011, 21);
  EXPECT_EQ(debug_, "Too many string parameters in LogEventCommon()\nUnable to log event 0xc0000011\n");
}

TEST_F(GatewayEventLog, EventsWhileClosedAreDropped) {
  size_t before = Events().size();
  LogEvent(0x40000001, 0, 0);
  EXPECT_EQ(debug_, "Event log is not open in LogEventCommon()\nUnable to log event 0x40000001\n");
  EXPECT_EQ(Events().size(), before);
}

}  // namespace
