// Conformance: LoadLibraryA runs the entry point, threads attach and detach.
#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/errors.h"
#include "platform/win32/module.h"
#include "platform/win32/sync.h"

namespace {
using Calls = int (*)(DWORD);
using HasContext = BOOL (*)();

// Filled from the module's export before a thread uses it. It is global because AskContext has the
// fixed signature of a thread function and captures nothing.
HasContext g_hasContext;

// The answer leaves the thread as its exit code, 1 for a context and 0 for none.
DWORD AskContext(LPVOID) { return g_hasContext() ? 1 : 0; }
}  // namespace

TEST(Modules, LoadCallsEntryPointsAndThreadsGetContexts) {
  HMODULE m = LoadLibraryA(ZEL_BINDIR "/zel_test_module.dll");
  ASSERT_NE(m, nullptr) << GetLastError();
  auto calls = reinterpret_cast<Calls>(GetProcAddress(m, "TestEntryCalls"));
  g_hasContext = reinterpret_cast<HasContext>(GetProcAddress(m, "TestThreadHasContext"));
  ASSERT_NE(calls, nullptr);
  ASSERT_NE(g_hasContext, nullptr);
  EXPECT_EQ(calls(DLL_PROCESS_ATTACH), 1);
  EXPECT_TRUE(g_hasContext()) << "the loading thread gets a context at process attach";

  HANDLE t = CreateThread(nullptr, 0, AskContext, nullptr, 0, nullptr);
  // The wait comes before the counts are read, so the detach call must have run by the time the
  // thread is signalled.
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  CloseHandle(t);
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(calls(DLL_THREAD_ATTACH), 1);
  EXPECT_EQ(calls(DLL_THREAD_DETACH), 1);

  // A thread the platform did not make is not attached.
  BOOL foreign = TRUE;
  // std::thread bypasses CreateThread, so no attach call is expected; join makes the result ready
  // to read.
  std::thread([&] { foreign = g_hasContext(); }).join();
  EXPECT_FALSE(foreign);

  // A second load shares the first; only the last free detaches.
  HMODULE again = LoadLibraryA("ZEL_TEST_MODULE");
  EXPECT_EQ(again, m);
  EXPECT_EQ(calls(DLL_PROCESS_ATTACH), 1);
  // Two loads need two frees, and the third is refused. The exported pointers must not be called
  // after the last one.
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_FALSE(FreeLibrary(m));
}

TEST(Modules, MissingLibraryAndExportFailAsThePlatformDoes) {
  EXPECT_EQ(LoadLibraryA("no_such_library"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE m = LoadLibraryA("zel_test_module");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // A small integer in place of a name asks for an export by ordinal; this lookup must yield null.
  EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(32)), nullptr);
  FreeLibrary(m);
}

TEST(Modules, WideNamesLoadTheSameLibrary) {
  HMODULE narrow = LoadLibraryA("zel_test_module");
  // Case and the .DLL ending differ from the narrow name, yet the same handle must come back.
  HMODULE wide = LoadLibraryW(u"ZEL_TEST_MODULE.DLL");
  EXPECT_NE(wide, nullptr);
  EXPECT_EQ(wide, narrow);
  FreeLibrary(wide);
  FreeLibrary(narrow);
}
