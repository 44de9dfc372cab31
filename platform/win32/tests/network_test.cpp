// Conformance: shares of this computer on drive letters, the letters in
// use, and a network that does not run.
#include "platform/win32/network.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Connects drive letters to shares of this computer and checks the resulting drive mask, path
// translation and error codes. The fixture names the computer EXSRV and registers two shares in
// the registry, one with a real directory and one whose directory does not exist. Connect wraps
// the request that the tests send, while environment variables occupy a letter or switch the
// network off. TearDown drops the letters and clears those variables, so that one test's state
// does not change the answers in the next.
class Network : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("COMPUTERNAME", "EXSRV", 1);
    share_ = zel::win32::MachineFolder() / "share-add-ins";
    fs::create_directories(share_);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The s suffix keeps the NULs inside the literals, which would otherwise end the string at the
    // first one. Each entry ends in a NUL and one more NUL ends the list.
    std::string value = "MaxUses=4294967295\0Path="s + share_.string() + "\0Type=0\0\0"s;
    ASSERT_EQ(RegSetValueExA(key, "ADD-INS", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                             static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
    std::string missing = "Path=C:\\nowhere\0\0"s;
    RegSetValueExA(key, "GONE", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(missing.data()),
                   static_cast<DWORD>(missing.size()));
    RegCloseKey(key);
  }
  void TearDown() override {
    // The results are ignored because most tests leave one or both letters unconnected.
    for (const char* d : {"Q:", "R:"}) WNetCancelConnection2A(d, 0, TRUE);
    unsetenv("COMPUTERNAME");
    unsetenv("ZEL_NETWORK");
    unsetenv("ZEL_DRIVES");
  }
  DWORD Connect(const char* local, const char* remote, DWORD type = RESOURCETYPE_DISK) {
    NETRESOURCEA r{};
    r.dwType = type;
    r.lpLocalName = const_cast<LPSTR>(local);
    r.lpRemoteName = const_cast<LPSTR>(remote);
    return WNetAddConnection2A(&r, nullptr, nullptr, 0);
  }
  fs::path share_;
};

}  // namespace

TEST_F(Network, AShareOnALetterReachesItsDirectory) {
  // Bit 0 stands for A:, so Q: is bit 16 and the mask is 0x10000.
  EXPECT_EQ(GetLogicalDrives() & (1u << ('Q' - 'A')), 0u);
  ASSERT_EQ(Connect("Q:", "\\\\exsrv\\ADD-INS"), NO_ERROR);
  EXPECT_NE(GetLogicalDrives() & (1u << ('Q' - 'A')), 0u);
  // The directories are made through the drive letter and looked up under share_ below, which
  // proves that both paths lead to the same place.
  fs::create_directories(zel::win32::HostPath("Q:\\ZEL\\i386"));
  std::ofstream(zel::win32::HostPath("Q:\\ZEL\\i386\\zel3eadm.dll")) << "x";
  EXPECT_TRUE(fs::exists(share_ / "ZEL" / "i386" / "zel3eadm.dll"));
  // The letter is refused even though it is asked for the very share it already has.
  EXPECT_EQ(Connect("Q:", "\\\\EXSRV\\ADD-INS"), ERROR_ALREADY_ASSIGNED);
  EXPECT_EQ(WNetCancelConnection2A("Q:", 0, TRUE), NO_ERROR);
  EXPECT_EQ(WNetCancelConnection2A("q:", 0, TRUE), ERROR_NOT_CONNECTED);
  EXPECT_EQ(GetLogicalDrives() & (1u << ('Q' - 'A')), 0u);
}

TEST_F(Network, RefusedConnections) {
  // Each row fails for one reason: another computer, an unregistered share, a registered share
  // without its directory, a path below a share, a type other than disk, and a letter without its
  // colon.
  const struct {
    const char* local;
    const char* remote;
    DWORD type;
    DWORD result;
  } cases[] = {
      {"R:", "\\\\OTHER\\ADD-INS", RESOURCETYPE_DISK, ERROR_BAD_NETPATH},
      {"R:", "\\\\EXSRV\\ADDRESS", RESOURCETYPE_DISK, ERROR_BAD_NET_NAME},
      {"R:", "\\\\EXSRV\\GONE", RESOURCETYPE_DISK, ERROR_BAD_NET_NAME},
      {"R:", "\\\\EXSRV\\ADD-INS\\ZEL", RESOURCETYPE_DISK, ERROR_BAD_NET_NAME},
      {"R:", "\\\\EXSRV\\ADD-INS", RESOURCETYPE_ANY, ERROR_BAD_DEVICE},
      {"R", "\\\\EXSRV\\ADD-INS", RESOURCETYPE_DISK, ERROR_BAD_DEVICE},
  };
  for (const auto& c : cases) EXPECT_EQ(Connect(c.local, c.remote, c.type), c.result) << c.remote;
  setenv("ZEL_DRIVES", "R=/tmp", 1);
  // This request is well formed and names a good share, so only the occupied letter can refuse it.
  EXPECT_EQ(Connect("R:", "\\\\EXSRV\\ADD-INS"), ERROR_ALREADY_ASSIGNED) << "a mapped letter is in use";
}

TEST_F(Network, TheNetworkMayNotRun) {
  HANDLE e = nullptr;
  // Opening the enumeration first with the variable unset shows that the later failure comes from
  // the variable alone.
  ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &e), NO_ERROR);
  EXPECT_EQ(WNetCloseEnum(e), NO_ERROR);
  setenv("ZEL_NETWORK", "none", 1);
  EXPECT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &e), ERROR_NO_NETWORK);
  EXPECT_EQ(Connect("R:", "\\\\EXSRV\\ADD-INS"), ERROR_NO_NETWORK);
}
