// Conformance: headless windows and the message loop behave as the
// platform's for a program with a hidden window.
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/sync.h"

namespace {

// Checks window classes, the minimised state, the message loop and posting between threads, with
// one window procedure for all windows. Proc logs each message it is given, so the tests can
// compare exactly what arrived and in which order. The log has no lock: Proc runs in the thread
// that owns the window, and the tests read the log in that same thread.
std::vector<UINT> g_seen;
bool g_refuseOpen = true;

// The answers are made to be recognised: WM_USER returns its wParam plus one, and WM_DESTROY ends
// the loop with code 7.
LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  g_seen.push_back(msg);
  switch (msg) {
    case WM_QUERYOPEN:
      return g_refuseOpen ? 0 : 1;
    case WM_DESTROY:
      PostQuitMessage(7);
      return 0;
    case WM_USER:
      return static_cast<LRESULT>(w + 1);
    default:
      return DefWindowProcA(hwnd, msg, w, l);
  }
}

ATOM Register(const char* name) {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Proc;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  return RegisterClassA(&wc);
}

TEST(Windows, ClassesWindowsAndTheMinimisedState) {
  ASSERT_NE(Register("ZelUiTest"), 0);
  // Class names ignore case, so this is the same class again.
  EXPECT_EQ(Register("ZELUITEST"), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowA("NoClass", "x", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  EXPECT_EQ(LoadIconA(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCEA(32512)), nullptr);

  g_seen.clear();
  HWND w =
      CreateWindowExA(0, "ZelUiTest", "Gateway Window", WS_POPUP | WS_MINIMIZE | WS_VISIBLE | WS_SYSMENU, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // WM_CREATE alone reaches the procedure during creation, even for a visible, minimised window.
  EXPECT_EQ(g_seen, std::vector<UINT>{WM_CREATE});
  EXPECT_TRUE(IsIconic(w));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(FindWindowA("zeluitest", "GATEWAY WINDOW"), w);

  g_refuseOpen = true;
  // Restoring first asks the window through WM_QUERYOPEN, and the 0 from Proc keeps it minimised.
  ShowWindow(w, SW_SHOWNORMAL);
  EXPECT_TRUE(IsIconic(w));  // the window refused to open
  EXPECT_FALSE(OpenIcon(w));
  g_refuseOpen = false;
  EXPECT_TRUE(OpenIcon(w));
  EXPECT_FALSE(IsIconic(w));

  // WM_CLOSE through DefWindowProc destroys; WM_DESTROY ends the loop.
  ASSERT_TRUE(PostMessageA(w, WM_CLOSE, 0, 0));
  MSG msg;
  int loops = 0;
  // GetMessageA returns 0 for WM_QUIT and -1 on error; testing for more than 0 ends the loop on
  // both.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    ++loops;
  }
  // Just WM_CLOSE passes through the loop. WM_DESTROY goes straight to Proc, and WM_QUIT ends the
  // loop before it is counted.
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Windows, OtherThreadsPostAndSendIntoTheOwnersLoop) {
  Register("ZelUiLoop");
  HWND w = CreateWindowA("ZelUiLoop", "Loop", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  std::atomic<LRESULT> answer{0};
  std::thread other([&] {
    // Blocks until the owner has answered, so both posts come after it and the order below is
    // certain.
    answer = SendMessageA(w, WM_USER, 41, 0);  // runs in the owner's GetMessage
    PostMessageA(w, WM_USER + 1, 0, 0);
    PostMessageA(w, WM_DESTROY, 0, 0);
  });
  // Loses nothing although the other thread may have started: its messages wait until this thread
  // calls GetMessageA.
  g_seen.clear();
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  other.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_DESTROY}));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // The posted WM_DESTROY made Proc end the loop but did not destroy the window.
  DestroyWindow(w);
}

TEST(Windows, AThreadsQueueEndsWithTheThread) {
  DWORD id = 0;
  std::thread other([&] {
    MSG msg;
    // A thread gets its queue with its first message call; without one the post below would fail.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread now has a queue
    id = GetCurrentThreadId();
    EXPECT_TRUE(PostThreadMessageA(id, WM_USER, 0, 0));
  });
  other.join();
  // The join guarantees both that id is written and that the thread is over.
  EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

}  // namespace
