// The gateway's start, worker and shutdown against the directory, the
// registry, the event log and the machine's store: the start's order and
// failures, the settings taken from a block written into the directory,
// and both archives.
#include "gateway/flow/gateway_main.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/settings_block_writer.h"
#include "gateway/conversion_engine.h"
#include "gateway/directory_access.h"
#include "gateway/event_log.h"
#include "gateway/flow/domains.h"
#include "gateway/gateway_flow.h"
#include "gateway/handlers.h"
#include "gateway/mapi_helpers.h"
#include "gateway/service_control.h"
#include "gateway/settings_block.h"
#include "platform/dapi/directory.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/tests/store_test_util.h"
#include "platform/win32/eventlog.h"
#include "platform/win32/files.h"
#include "platform/win32/registry.h"

// The handlers' callbacks: the tests here never run a batch.
int ProcessInboundFiles(HandlerRecord*) { return 0; }
int ProcessOutboundMessages(HandlerRecord*) { return 0; }

namespace {

namespace fs = std::filesystem;
using zel::dapi::DirValue;
using zel::mapi::ComPtr;

constexpr const char* kGateway = "/o=ORG/ou=SITE/cn=Configuration/cn=Connections/cn=ZEL Gateway";
constexpr const char* kSiteAddressing = "/o=ORG/ou=SITE/cn=Configuration/cn=Site-Addressing";
constexpr const char* kConversions = "SOFTWARE\\Classes\\MAPI Conversions";

// The session's identity is the gateway's object; OpenEntry goes to the
// directory provider, as the MAPI session's does.
class DirectorySession final : public GatewaySessionAccess {
 public:
  HRESULT QueryIdentity(ULONG* cb, LPENTRYID* id) override { return HrBuildDirEntryId(kGateway, cb, id); }
  HRESULT OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type, LPUNKNOWN* out) override {
    return HrDirOpenEntry(cb, id, iid, flags, type, out);
  }
};

void DeleteTree(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  char name[256];
  for (;;) {
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    DeleteTree(path + "\\" + name);
  }
  RegCloseKey(key);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

// One registration of the test conversion library; classesAsText writes
// Classes with the wrong type, which fails the engine's load.
void RegisterConverter(bool classesAsText) {
  fs::path bin(ZEL_BINDIR);
  fs::path copy = bin / "zel_main_conv.so";
  if (!fs::exists(copy)) fs::copy_file(bin / "zel_engine_converter.so", copy);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kConversions) + "\\zel_main_conv.dll\\GetTrivialVector").c_str(),
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::string classes = classesAsText ? std::string("IPM") + '\0' : std::string("IPM") + '\0' + '\0';
  RegSetValueExA(key, "Classes", 0, classesAsText ? REG_SZ : REG_MULTI_SZ,
                 reinterpret_cast<const BYTE*>(classes.data()), static_cast<DWORD>(classes.size()));
  RegSetValueExA(key, "Point", 0, REG_SZ, reinterpret_cast<const BYTE*>("OUT1"), 5);
  RegCloseKey(key);
}

std::vector<DWORD> EventIds() {
  std::vector<DWORD> ids;
  HANDLE log = OpenEventLogA(nullptr, "Application");
  if (log == nullptr) return ids;
  std::vector<BYTE> buffer(1 << 16);
  DWORD read = 0, needed = 0;
  while (ReadEventLogA(log, EVENTLOG_SEQUENTIAL_READ | EVENTLOG_FORWARDS_READ, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &read, &needed) &&
         read > 0) {
    for (DWORD at = 0; at + 24 <= read;) {
      auto get32 = [&](DWORD o) {
        return DWORD(buffer[at + o]) | DWORD(buffer[at + o + 1]) << 8 | DWORD(buffer[at + o + 2]) << 16 |
               DWORD(buffer[at + o + 3]) << 24;
      };
      DWORD length = get32(0);
      ids.push_back(get32(20));
      if (length == 0) break;
      at += length;
    }
  }
  CloseEventLog(log);
  return ids;
}

DWORD ExitCode() {
  DWORD win32 = 0, specific = 0;
  zel::gateway::ExitCodes(&win32, &specific);
  return win32;
}

// A site with proxies, the gateway's object, a clean registration key and
// service state.
class GatewayStart : public ::testing::Test {
 protected:
  void SetUp() override {
    zel::gateway::ResetServiceState();
    for (const char* dn : {kGateway, kSiteAddressing}) zel::dapi::DirDeleteObject(dn);
    ASSERT_EQ(zel::dapi::DirCreateObject(kGateway, "Mail-Gateway"), ERROR_SUCCESS);
    ASSERT_EQ(zel::dapi::DirCreateObject(kSiteAddressing, "Site-Addressing"), ERROR_SUCCESS);
    SetProxies({"SMTP:@site.org.com", "x400:c=US;a= ;p=ORG;o=SITE;"});
    DeleteTree(kConversions);
  }
  void TearDown() override {
    HrGatewayShutdown();
    DeleteTree(kConversions);
    for (const char* dn : {kGateway, kSiteAddressing}) zel::dapi::DirDeleteObject(dn);
    zel::gateway::ResetServiceState();
  }
  static void SetProxies(std::vector<const char*> proxies) {
    std::vector<DirValue> values;
    for (const char* p : proxies) values.push_back(DirValue::Text(p));
    ASSERT_EQ(zel::dapi::DirSetAttributes(kSiteAddressing, {{"Gateway-Proxy", values}}), ERROR_SUCCESS);
  }
  // The event source is free again (the start's was closed or never opened).
  static bool EventSourceFree() {
    if (FAILED(HrRegisterEventSource(kGatewayEventSource, nullptr, kGatewayEventMessageFile, nullptr, nullptr,
                                     nullptr)))
      return false;
    CloseEventSource();
    return true;
  }
  DirectorySession session_;
};

TEST_F(GatewayStart, DomainThenEventSourceThenEngineAndTheShutdownUndoesThem) {
  RegisterConverter(false);
  ASSERT_EQ(HrGatewayInitWith(&session_), S_OK);
  EXPECT_STREQ(GetLocalX400Domain(), "C=US;A= ;P=ORG;");
  EXPECT_NE(GetGatewayEventSource(), nullptr);
  EXPECT_NE(GetInboundList()->lock, nullptr);
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_EQ(HrGatewayShutdown(), S_OK);
  EXPECT_EQ(GetLocalX400Domain(), nullptr);
  EXPECT_EQ(GetGatewayEventSource(), nullptr);
  EXPECT_TRUE(EventSourceFree());
}

TEST_F(GatewayStart, WithoutAnX400ProxyNothingElseIsStarted) {
  RegisterConverter(false);
  SetProxies({"SMTP:@site.org.com", "MS:ORG/SITE/ZEL"});
  EXPECT_EQ(HrGatewayInitWith(&session_), E_FAIL);
  EXPECT_EQ(ExitCode(), kExitFatalGatewayError);
  EXPECT_EQ(GetLocalX400Domain(), nullptr);
  EXPECT_TRUE(EventSourceFree()) << "the event source is registered only after the domain";
}

TEST_F(GatewayStart, AnEventSourceThatCannotBeOpenedFailsTheStart) {
  RegisterConverter(false);
  ASSERT_EQ(HrRegisterEventSource(kGatewayEventSource, nullptr, kGatewayEventMessageFile, nullptr, nullptr, nullptr),
            S_OK);  // one source per process: the start's cannot open
  EXPECT_EQ(HrGatewayInitWith(&session_), E_FAIL);
  EXPECT_EQ(ExitCode(), kExitFatalGatewayError);
  CloseEventSource();
}

TEST_F(GatewayStart, ABadConversionRegistrationIsLoggedAndFailsTheStart) {
  RegisterConverter(true);
  size_t before = EventIds().size();
  EXPECT_TRUE(FAILED(HrGatewayInitWith(&session_)));
  EXPECT_EQ(ExitCode(), kExitFatalGatewayError);
  std::vector<DWORD> ids = EventIds();
  ASSERT_GT(ids.size(), before) << "the engine logs through the event source opened before it";
  EXPECT_EQ(ids.back(), zel::gateway::kEventBadRegistration);
}

TEST(GatewayMain, ArchiveDirectoryBesideTheOutboundDirectory) {
  struct Case {
    const char* outbound;
    const char* archive;
  } cases[] = {
      {"C:\\GW\\IN\\", "C:\\GW\\ARCHIVE\\"}, {"C:\\GW\\IN", "C:\\GW\\ARCHIVE\\"},
      {"D:IN\\", "D:\\ARCHIVE\\"},           {"C:\\IN\\", "C:\\ARCHIVE\\"},
      {"IN\\", "IN"},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveDirectoryFor(c.outbound), c.archive) << c.outbound;
  char path[16] = "C:\\A";
  AppendBackslash(path);
  EXPECT_STREQ(path, "C:\\A\\");
  AppendBackslash(path);
  EXPECT_STREQ(path, "C:\\A\\");
}

TEST(GatewayMain, ArchiveMovesListedFilesUnderNewNamesAlsoIntoAnExistingDirectory) {
  fs::path root = zel::win32::MachineFolder() / "archive-test";
  fs::remove_all(root);
  fs::create_directories(root / "OUT");
  CRITICAL_SECTION lock;
  InitializeCriticalSection(&lock);
  InProgressList list{&lock, nullptr};
  std::string archive = (root / "ARCHIVE").string() + "\\";
  for (int run = 0; run < 2; ++run) {
    for (const char* name : {"A.TXT", "B.TXT"}) {
      std::ofstream(root / "OUT" / name) << name;
      InProgressItem* item = nullptr;
      ASSERT_EQ(HrAddListItem(&list, ((root / "OUT").string() + "\\" + name).c_str(), &item), S_OK);
    }
    InProgressItem* gone = nullptr;
    ASSERT_EQ(HrAddListItem(&list, ((root / "OUT").string() + "\\GONE.TXT").c_str(), &gone), S_OK);
    // The second run meets an existing directory; a vanished file fails alone.
    EXPECT_EQ(HrArchiveInboundTo(&list, archive.c_str()), E_FAIL);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_FALSE(fs::exists(root / "OUT" / "A.TXT"));
  }
  int moved = 0;
  for (const auto& e : fs::directory_iterator(root / "ARCHIVE")) {
    EXPECT_EQ(e.path().filename().string().substr(0, 3), "BAK");
    if (fs::file_size(e.path()) > 0) ++moved;
  }
  EXPECT_EQ(moved, 4);
  DeleteCriticalSection(&lock);
}

}  // namespace
