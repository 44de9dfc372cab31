// The setup program's helpers over the platform: share connections on
// free letters, the network, the counter loader runs, the current account,
// ADVAPI32's entry points, version resources and the RPC allocators.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sarpc/rpc.h"
#include "platform/win32/files.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/network.h"
#include "platform/win32/registry.h"
#include "platform/win32/version_info.h"
#include "setupapi/exchinst/sa_client.h"
#include "setupapi/system_helpers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace zel::setup;

// Exercises the setup helpers one by one against the platform layer, on a machine whose registry
// names one share, ADD-INS, backed by a real folder. The tests steer the platform through
// environment variables for drives in use, the network and the account, and read the results back
// through the Win32 calls. Because drives and variables outlive a test within the process,
// TearDown cancels and unsets those that the next one could trip over.
class Helpers : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COMPUTERNAME", "EXSRV", 1);
    share_ = zel::win32::MachineFolder() / "exchsrvr" / "add-ins";
    fs::create_directories(share_);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The value has to end in two NULs as REG_MULTI_SZ asks; the s literal carries them into the
    // size passed below.
    std::string value = "Path="s + share_.string() + "\0\0"s;
    RegSetValueExA(key, "ADD-INS", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                   static_cast<DWORD>(value.size()));
    RegCloseKey(key);
  }
  void TearDown() override {
    CancelShareConnections();
    // CancelShareConnections covers the remembered connections. A test may also connect a letter
    // without remembering it, so D to Z are all cancelled and the results ignored.
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
      char drive[3] = {letter, ':', '\0'};
      WNetCancelConnection2A(drive, 0, TRUE);
    }
    unsetenv("ZEL_DRIVES");
    unsetenv("ZEL_NETWORK");
    unsetenv("COMPUTERNAME");
  }
  fs::path share_;
};

// Builds a ZEL_DRIVES value that marks a range of letters as in use: 'D' to 'E' gives
// "D=/tmp;E=/tmp;".
std::string Lettered(char from, char to) {
  std::string drives;
  for (char c = from; c <= to; ++c) drives += std::string(1, c) + "=/tmp;";
  return drives;
}

}  // namespace

TEST_F(Helpers, AShareGoesOnTheFirstFreeLetterFromD) {
  setenv("ZEL_DRIVES", Lettered('D', 'E').c_str(), 1);
  char local[3] = {};
  ASSERT_EQ(ConnectFreeDrive("\\\\EXSRV\\ADD-INS", local), 0u);
  EXPECT_STREQ(local, "F:") << "D: and E: are in use";
  // Creating folders through F: and finding them under share_ proves that the letter leads to the
  // share's own folder.
  fs::create_directories(zel::win32::HostPath("F:\\ZEL\\i386"));
  EXPECT_TRUE(fs::is_directory(share_ / "ZEL" / "i386"));
  SetShareConnection(0, local);
  EXPECT_EQ(ShareConnection(0), "F:");
  char second[3] = {};
  EXPECT_EQ(ConnectFreeDrive("\\\\EXSRV\\NOSUCH", second), ERROR_BAD_NET_NAME) << "no such share";
  // The letter is written even though the connection failed. It is G: because F: is still
  // connected from above.
  EXPECT_STREQ(second, "G:");
  CancelShareConnections();
  EXPECT_EQ(ShareConnection(0), "");
  EXPECT_EQ(WNetCancelConnection2A("F:", 0, TRUE), static_cast<DWORD>(ERROR_NOT_CONNECTED)) << "cancelled already";
}

TEST_F(Helpers, NoFreeLetterIsFifteenWithoutAConnection) {
  setenv("ZEL_DRIVES", Lettered('D', 'Z').c_str(), 1);
  // The question mark is a marker: finding it unchanged shows that the buffer is not written when
  // no letter is free.
  char local[3] = "?";
  EXPECT_EQ(ConnectFreeDrive("\\\\NOWHERE\\NOTHING", local), 15u) << "not ERROR_BAD_NETPATH: nothing was tried";
  EXPECT_STREQ(local, "?");
}

TEST_F(Helpers, TheNetworkRunsUnlessItSaysItDoesNot) {
  EXPECT_TRUE(FNetworkRunning());
  setenv("ZEL_NETWORK", "none", 1);
  EXPECT_FALSE(FNetworkRunning());
}

TEST_F(Helpers, TheCounterLoaderRunsHiddenAndIsWaitedForABoundedTime) {
  fs::path dir = zel::win32::MachineFolder() / "setup-source";
  fs::create_directories(dir);
  // The loader joins a symbol from the header with a language id, so OBJ and 009 give the entries
  // OBJ_009_NAME and OBJ_009_HELP.
  std::ofstream(dir / "counters.ini") << "[info]\r\ndrivername=ZEL Exchange API\r\nsymbolfile=zelsym.h\r\n"
                                         "[text]\r\nOBJ_009_NAME=ZEL Exchange API\r\nOBJ_009_HELP=Gateway.\r\n";
  std::ofstream(dir / "zelsym.h") << "#define OBJ 0\n";
  // The service's Performance key is made first, since the loader records its counter numbers
  // there. The handle stays open to watch First Counter appear and go.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\ZEL Exchange API\\Performance", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(FRunLodctr((dir / "counters.ini").string().c_str()));
  DWORD first = 0, type = 0, size = sizeof first;
  EXPECT_EQ(RegQueryValueExA(key, "First Counter", nullptr, &type, reinterpret_cast<BYTE*>(&first), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(first, 1848u);
  EXPECT_TRUE(FRunUnlodctr("ZEL Exchange API"));
  EXPECT_EQ(RegQueryValueExA(key, "First Counter", nullptr, &type, reinterpret_cast<BYTE*>(&first), &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_TRUE(FRunUnlodctr("ZEL Exchange API")) << "the exit code is not looked at";
  EXPECT_FALSE(FRunLodctr(std::string(300, 'x').c_str())) << "a command line past 260 characters";

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FRunHiddenAndWait("/bin/sleep 3", 100)) << "a run longer than the wait fails";
  // The bound of two seconds is below the three of the sleep, so the call must have returned
  // without waiting for the child to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(Helpers, TheCurrentAccount) {
  setenv("USERNAME", "setup", 1);
  setenv("USERDOMAIN", "ZELDOM", 1);
  char domain[261], name[261];
  DWORD domainSize = sizeof domain, nameSize = sizeof name;
  ASSERT_TRUE(FGetCurrentAccount(&domainSize, &nameSize, domain, name));
  EXPECT_EQ(std::string(domain) + "\\" + name, "ZELDOM\\setup");
  // ZELDOM needs seven bytes with its NUL, so a size of three makes the lookup fail.
  domainSize = 3;
  EXPECT_FALSE(FGetCurrentAccount(&domainSize, &nameSize, domain, name));
  unsetenv("USERNAME");
  unsetenv("USERDOMAIN");
}

TEST_F(Helpers, RegistryEntryPointsOfAdvapi32) {
  ASSERT_TRUE(FLoadRegistryEntryPoints());
  const RegistryEntryPoints& e = RegistryEntries();
  for (FARPROC p :
       {e.regCloseKey, e.regCreateKey, e.regDeleteKey, e.regOpenKey, e.regQueryValue, e.regSetValue, e.regCreateKeyEx,
        e.regOpenKeyEx, e.regQueryValueEx, e.regSetValueEx, e.regEnumKey, e.regQueryInfoKey})
    EXPECT_NE(p, nullptr);
  // A FARPROC carries no signature, so the cast must match RegSetValueA's parameters exactly.
  // Calling through it shows that the pointer is usable, not merely non-null.
  auto setValue = reinterpret_cast<LONG (*)(HKEY, LPCSTR, DWORD, LPCSTR, DWORD)>(e.regSetValue);
  EXPECT_EQ(setValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZEL\\Bound", REG_SZ, "yes", 3), ERROR_SUCCESS);
  FreeRegistryEntryPoints();
  EXPECT_EQ(RegistryEntries().regSetValue, nullptr);
  EXPECT_FALSE(FLoadEntryPointsFrom("zel3euis.dll")) << "a library without the six required entry points";
  EXPECT_EQ(RegistryEntries().regCloseKey, nullptr);
}

TEST_F(Helpers, VersionResourcesOfTheFilesSetupInstalls) {
  LPVOID block = nullptr;
  std::string library = std::string(ZEL_BINDIR) + "/ZEL3EUIS.so";
  ASSERT_EQ(HrReadVersionInfo(library.c_str(), &block), S_OK);
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block, "\\", &value, &length));
  // Each DWORD holds two 16-bit parts, high word first: 0x00040000 is 4.0 and 0x00010000 is 1.0,
  // so the version is 4.0.1.0.
  EXPECT_EQ(static_cast<VS_FIXEDFILEINFO*>(value)->dwFileVersionMS, 0x00040000u);
  EXPECT_EQ(static_cast<VS_FIXEDFILEINFO*>(value)->dwFileVersionLS, 0x00010000u);
  // The caller owns the block. VerQueryValueA's result points into it, so value must not be read
  // after this.
  GlobalFree(block);

  std::string plain = std::string(ZEL_BINDIR) + "/advapi32.so";
  ASSERT_EQ(HrReadVersionInfo(plain.c_str(), &block), S_OK);
  EXPECT_FALSE(VerQueryValueA(block, "\\", &value, &length)) << "a library without a version: no root block";
  GlobalFree(block);

  // These codes are Win32 errors wrapped as HRESULTs: 0x80070002 is error 2, file not found, and
  // 0x80070715 further down is error 1813, resource type not found.
  EXPECT_EQ(HrReadVersionInfo("C:\\missing\\zel3eadm.dll", &block), static_cast<HRESULT>(0x80070002));
  EXPECT_EQ(block, nullptr);
  fs::path text = zel::win32::MachineFolder() / "notes.txt";
  std::ofstream(text) << std::string(80, 'n');
  EXPECT_EQ(HrReadVersionInfo(text.string().c_str(), &block), static_cast<HRESULT>(0x80070715));
}

TEST_F(Helpers, TheRpcAllocatorsRaiseOutOfMemory) {
  void* block = RpcUserAllocate(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 16u);
  RpcUserFree(block);
  // Makes the next global allocation fail. The setting is global, so it is put back to 0 at the
  // end.
  ZelFailGlobalAlloc(1);
  try {
    RpcUserAllocate(16);
    ADD_FAILURE() << "no exception";
  } catch (const zel::sarpc::RpcException& e) {
    // 14 is ERROR_OUTOFMEMORY, raised as an exception where a plain allocator would return null.
    EXPECT_EQ(e.code, 14);
  }
  ZelFailGlobalAlloc(0);
}
