// The toolkit layer's failure exits and the setup program's helpers.
#include "setupapi/toolkit_layer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gateway/service_state.h"
#include "platform/setupkit/frame.h"
#include "platform/setupkit/symbols.h"
#include "platform/ui/message_box.h"
#include "platform/win32/files.h"
#include "platform/win32/service.h"
#include "setupapi/setup_exits.h"
#include "setupapi/system_helpers.h"

namespace {

using namespace zel::setup;
using zel::win32::HostPath;

// Thrown in place of ending the process, so that a test can see a fatal exit and carry on.
struct FatalExit {};

class ToolkitLayer : public ::testing::Test {
 protected:
  // The throwing hook leaves the wrapper at the point of failure, so none of its later statements
  // run, just as when the process ends. Symbols outlive a test and are cleared to keep one test's
  // values out of the next.
  void SetUp() override {
    SetFatalExitHook([] { throw FatalExit{}; });
    zel::setupkit::ResetSymbols();
  }
  // The hook is process-wide and must not stay behind for tests outside this fixture. The toolkit
  // is ended even after tests that never started it.
  void TearDown() override {
    SetFatalExitHook(nullptr);
    SetupToolkitEnd();
  }
};

TEST_F(ToolkitLayer, AValueOfTheBufferSizeOverflows) {
  zel::ui::ClearMessageBoxes();
  // Answers each box at once with 1, so no box waits for a person.
  zel::ui::SetMessageBoxHook([](const zel::ui::MessageBoxCall&) { return 1; });
  FSetSymbolValue("EditTextOut", "0123456789ABCDE");  // 15 characters
  char buffer[16];
  EXPECT_NO_THROW(SetupGetSymbol("EditTextOut", buffer, 16));
  EXPECT_STREQ(buffer, "0123456789ABCDE");
  FSetSymbolValue("EditTextOut", "0123456789ABCDEF");  // 16: no room for the NUL
  EXPECT_THROW(SetupGetSymbol("EditTextOut", buffer, 16), FatalExit);
  // An empty name ends setup before the value is looked up and shows no box, which is why just one
  // box is counted below.
  EXPECT_THROW(SetupGetSymbol("", buffer, 16), FatalExit);
  zel::ui::SetMessageBoxHook(nullptr);
  auto boxes = zel::ui::ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Buffer Overflow");
  EXPECT_EQ(boxes[0].caption, "MS-Setup Error");
  EXPECT_EQ(boxes[0].type, 16u);
}

// Setup runs once per process: one test starts the toolkit.
TEST_F(ToolkitLayer, StartsOnceAndEndsSetupOnToolkitFailures) {
  // Greater than 0 rules out both failure results, 0 and -1. The second call returns 0 because the
  // start is remembered.
  ASSERT_GT(SetupToolkitStart("/S"), 0);
  EXPECT_EQ(SetupToolkitStart("/S"), 0);
  SetupSetFrameTitle("ZEL Exchange Gateway Setup");
  char title[64];
  GetWindowTextA(zel::setupkit::FrameWindow(), title, sizeof title);
  EXPECT_STREQ(title, "ZEL Exchange Gateway Setup");
  // These failures leave the toolkit started, so the calls can follow one another in one test.
  EXPECT_THROW(SetupOpenInf("C:\\nowhere\\zel3eset.inf"), FatalExit);
  EXPECT_THROW(SetupShowDialog("no_library.dll", 101, "FListDlgProc", nullptr, 0), FatalExit);
  EXPECT_THROW(SetupAddSectionFiles("Gateway", "C:\\src\\", "C:\\dst"), FatalExit);  // no INF open
  // Leaves a WM_QUIT for the pump to find, which it treats as the end of setup.
  PostQuitMessage(0);
  EXPECT_THROW(PumpSetupMessages(), FatalExit);
}

TEST_F(ToolkitLayer, InfFileMustBeAValidPathToAFile) {
  std::filesystem::create_directories(HostPath("C:\\setup"));
  std::ofstream(HostPath("C:\\setup\\zel3eset.inf")) << "[Gateway]\r\n";
  EXPECT_TRUE(FInfFileExists("C:\\setup\\zel3eset.inf", 1));
  EXPECT_FALSE(FInfFileExists("C:\\setup\\missing.inf", 1));
  // A bare name without drive and folder is refused, although a file of that name exists in
  // C:\setup.
  EXPECT_FALSE(FInfFileExists("zel3eset.inf", 1));
}

// The directory part keeps its closing backslash or drive colon, so a file name can be appended
// directly; a plain name gives an empty part.
TEST(SetupHelpers, DirectoryPartEmptinessAndTreeRemoval) {
  struct Case {
    const char* path;
    const char* part;
  } cases[] = {{"c:\\zel3\\gates\\zel3eapi.exe", "c:\\zel3\\gates\\"}, {"c:zel3eapi.exe", "c:"}, {"plain", ""}};
  for (const auto& c : cases) EXPECT_EQ(GetDirectoryPart(c.path), c.part);

  std::filesystem::create_directories(HostPath("C:\\tree\\sub\\deeper"));
  EXPECT_TRUE(FDirectoryEmpty("C:\\tree\\sub\\deeper"));
  // A missing folder counts as empty, but the 300-character path below, longer than MAX_PATH
  // (260), counts as not empty.
  EXPECT_TRUE(FDirectoryEmpty("C:\\no-such-dir"));
  std::ofstream(HostPath("C:\\tree\\.hidden")) << "x";
  std::ofstream(HostPath("C:\\tree\\sub\\file.txt")) << "x";
  EXPECT_FALSE(FDirectoryEmpty("C:\\tree"));
  EXPECT_FALSE(FDirectoryEmpty(std::string(300, 'a').c_str()));
  // The tree still holds a file and a subfolder, so this covers removal of a folder that is not
  // empty.
  DeleteDirectoryTree("C:\\tree\\sub");
  EXPECT_FALSE(std::filesystem::exists(HostPath("C:\\tree\\sub")));
  EXPECT_TRUE(FDirectoryEmpty("C:\\tree"));  // only the dot entry is left
}

TEST(SetupHelpers, ExchangeServicesByIndex) {
  // Replaces the real service query: MSExchangeSA alone is reported as running. The source is
  // process-wide and is taken out again at the end.
  SetServiceStateSource([](LPCSTR, LPCSTR service, DWORD* state) -> DWORD {
    *state = std::string(service) == "MSExchangeSA" ? SERVICE_RUNNING : SERVICE_STOPPED;
    return 0;
  });
  DWORD state = 0;
  EXPECT_EQ(HrCheckExchangeServiceByIndex("SRV", 4, &state), S_OK);
  EXPECT_EQ(state, SERVICE_RUNNING);
  // Index 1 is a valid index whose service is stopped, hence E_FAIL; 0 and 5 lie outside the range
  // and give E_INVALIDARG.
  EXPECT_EQ(HrCheckExchangeServiceByIndex("SRV", 1, &state), E_FAIL);
  EXPECT_EQ(HrCheckExchangeServiceByIndex("SRV", 5, &state), E_INVALIDARG);
  // 1 is SERVICE_STOPPED, as reported for index 1; it reads the same after the refused index 5.
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(HrCheckExchangeServiceByIndex("SRV", 0, &state), E_INVALIDARG);
  SetServiceStateSource(nullptr);
}

TEST(SetupHelpers, StoppingAServiceThatIsNotThereOrStopped) {
  // No waiting between checks, so the test does not slow down.
  SetStopServiceWait(0);
  EXPECT_FALSE(FStopService("No Such Service"));
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = CreateServiceA(manager, "ZEL Stopped", "ZEL Stopped", SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     "C:\\none.exe", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  // A newly created service is stopped, and the result is FALSE just as for one that does not
  // exist.
  EXPECT_FALSE(FStopService("ZEL Stopped"));
  // Deletion only marks the service; the entry goes once its open handles are closed.
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

TEST(SetupHelpers, EventSourceOfTheProxyGenerator) {
  setenv("COMPUTERNAME", "THISPC", 1);
  // The computer name must match COMPUTERNAME; another machine's name is refused.
  EXPECT_FALSE(FRegisterEventSource("OTHERPC", "ZEL3EPRX", "x.dll", 7));
  ASSERT_TRUE(FRegisterEventSource("THISPC", "ZEL3EPRX", "\\\\SRV\\ADDRESS\\ZEL\\i386\\zel3eprx.dll", 7));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\ZEL3EPRX", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD type = 0, types = 0, size = sizeof types;
  EXPECT_EQ(RegQueryValueExA(key, "TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(types, 7u);
  char file[128];
  // The first query left the size of a DWORD here, so it must be set to the size of the new
  // buffer.
  size = sizeof file;
  EXPECT_EQ(RegQueryValueExA(key, "EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(file), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_STREQ(file, "\\\\SRV\\ADDRESS\\ZEL\\i386\\zel3eprx.dll");
  RegCloseKey(key);
}

}  // namespace
