// Conformance: console control handlers run for Ctrl-C and Ctrl-Break,
// the last added first, until one handles the event.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>

#include "platform/win32/console.h"
#include "platform/win32/sync.h"

namespace {

// Sends the process Ctrl-C and Ctrl-Break and checks which handlers ran, then captures debug
// output through a hook. The handlers record the event and count their calls in these atomics, as
// they may run on another thread than the test; First also sets g_seen to wake it.
std::atomic<int> g_first{-1}, g_second{-1};
std::atomic<int> g_calls{0};
HANDLE g_seen = nullptr;

BOOL First(DWORD event) {
  g_first = static_cast<int>(event);
  ++g_calls;
  // Set last, so the results are stored by the time the test wakes.
  SetEvent(g_seen);
  return TRUE;
}
BOOL Second(DWORD event) {
  g_second = static_cast<int>(event);
  ++g_calls;
  return event == CTRL_BREAK_EVENT;  // passes Ctrl-C on to First
}

TEST(Console, CtrlCAndCtrlBreakReachTheHandlersInReverseOrder) {
  g_seen = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(SetConsoleCtrlHandler(First, TRUE));
  ASSERT_TRUE(SetConsoleCtrlHandler(Second, TRUE));

  ASSERT_EQ(kill(getpid(), SIGINT), 0);
  ASSERT_EQ(WaitForSingleObject(g_seen, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(g_second, static_cast<int>(CTRL_C_EVENT));
  EXPECT_EQ(g_first, static_cast<int>(CTRL_C_EVENT));

  g_first = -1;
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
  // Ctrl-C made two calls, so the third is Second's for Ctrl-Break. First stays out and sets no
  // event, hence polling, for about 5 seconds at most.
  for (int i = 0; i < 500 && g_calls < 3; ++i) Sleep(10);
  EXPECT_EQ(g_second, static_cast<int>(CTRL_BREAK_EVENT));
  EXPECT_EQ(g_first, -1);  // Second handled it

  // Ignoring Ctrl-C reaches no handler at all.
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
  int calls = g_calls;
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // A call that must not happen can only be given time to show up.
  Sleep(100);
  EXPECT_EQ(g_calls, calls);
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));

  EXPECT_TRUE(SetConsoleCtrlHandler(Second, FALSE));
  EXPECT_FALSE(SetConsoleCtrlHandler(Second, FALSE));
  EXPECT_FALSE(GenerateConsoleCtrlEvent(CTRL_CLOSE_EVENT, 0));
  CloseHandle(g_seen);
}

TEST(Console, DebugOutputGoesToTheHook) {
  std::string caught;
  zel::win32::SetDebugOutputHook([&caught](std::string_view s) { caught += s; });
  OutputDebugStringA("one\n");
  OutputDebugStringW(u"two\n");
  // Cleared while caught, which the hook refers to, is still alive.
  zel::win32::SetDebugOutputHook({});
  EXPECT_EQ(caught, "one\ntwo\n");
}

}  // namespace
