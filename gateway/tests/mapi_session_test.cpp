// The gateway service's MAPI start and stop against the stand-in store:
// the start-up sequence, its failures, and the default store search.
#include "gateway/mapi_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "gateway/profile.h"
#include "platform/dapi/directory.h"
#include "platform/dapi/provider.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/mapi_init.h"
#include "platform/mapi/profile.h"
#include "platform/mapi/tags.h"
#include "platform/mapi/util.h"
#include "platform/win32/files.h"
#include "platform/win32/profile.h"
#include "platform/win32/registry.h"

namespace {

using zel::mapi::ComPtr;

// FakeServices is installed as a plain function with no context argument, so the tests tell it
// which services are stopped through this global. Fresh() empties it, so one case's stopped
// service does not carry over to the next.
std::set<std::string> gStopped;

// Returns 0 for running and stopped services alike. A stopped service is thus reported through the
// state and is not mistaken for a query that failed.
DWORD FakeServices(LPCSTR, LPCSTR service, DWORD* state) {
  *state = gStopped.count(service) ? SERVICE_STOPPED : SERVICE_RUNNING;
  return 0;
}

class MapiSessionTest : public ::testing::Test {
 protected:
  // The base folder has to be read before Fresh() points ZEL_MACHINE at a test folder, because
  // TearDown() puts this value back.
  void SetUp() override {
    const char* base = std::getenv("ZEL_MACHINE");
    base_ = base ? base : "machine";
    Fresh();
  }
  // A machine of its own for each test and for each case of a table.
  void Fresh() {
    // The counter separates the cases within one test: SetUp() takes 1, so the third row of a
    // table runs in a folder ending in 4. The count restarts with each test object, so an earlier
    // run may have left the same folder, which is why it is removed first.
    folder_ = std::filesystem::path(base_) / "per-test" /
              (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + std::to_string(++n_));
    std::filesystem::remove_all(folder_);
    ::setenv("ZEL_MACHINE", folder_.c_str(), 1);
    gStopped.clear();
    SetServiceStateSource(FakeServices);
    SetParameter("HomeDSA", "SERVER1");
    SetParameter("SiteDN", "/o=Org/ou=Site");
    SetParameter("CommonName", "ZEL");
    SetParameter("ObjectGUID", kGatewayObjectGuid);
  }
  void TearDown() override {
    SetServiceStateSource(nullptr);
    ::setenv("ZEL_MACHINE", base_.c_str(), 1);
  }

  // A null value deletes the parameter, and the result is ignored, so a parameter that was already
  // absent is no failure. A failed ASSERT leaves only this helper; the calling test goes on.
  static void SetParameter(const char* name, const char* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\GW1\\Parameters", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value)
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
    else
      RegDeleteValueA(key, name);
    RegCloseKey(key);
  }

  static std::string MapiSvcInf() {
    char dir[260];
    // The returned length excludes the NUL, so it can be used directly as the string's length.
    UINT n = GetSystemDirectoryA(dir, sizeof dir);
    return std::string(dir, n) + "\\MAPISVC.INF";
  }

  // Brings MAPI up and down for itself, so it works both while a session is open and after a
  // failed start. The count begins at 99 so that a failed call cannot pass for "no profiles".
  static ULONG ProfileCount() {
    MAPIInitialize(nullptr);
    ComPtr<IProfAdmin> admin;
    ULONG count = 99;
    ComPtr<IMAPITable> table;
    if (SUCCEEDED(MAPIAdminProfiles(0, admin.put())) && SUCCEEDED(admin->GetProfileTable(0, table.put())))
      table->GetRowCount(0, &count);
    MAPIUninitialize();
    return count;
  }

  std::string base_;
  std::filesystem::path folder_;
  int n_ = 0;
};

TEST_F(MapiSessionTest, StartOpensEverythingLeavesNoProfileAndStopClosesIt) {
  // This is the SiteDN from Fresh(), then the Configuration and Connections containers, then the
  // CommonName "ZEL". The directory object is created before the start so that the session's
  // identity can be opened later in the test.
  constexpr const char* kOwnDn = "/o=Org/ou=Site/cn=Configuration/cn=Connections/cn=ZEL";
  ASSERT_EQ(zel::dapi::DirCreateObject(kOwnDn, "Mail-Gateway"), ERROR_SUCCESS);
  ASSERT_EQ(HrStartMapiSessionFor("GW1", FALSE), S_OK);
  EXPECT_NE(GetSession(), nullptr);
  EXPECT_NE(GetStore(), nullptr);
  EXPECT_NE(GetRootFolder(), nullptr);
  // ASSERT guards the values that are used further down, where a null would crash the test. The
  // others are only checked.
  ASSERT_NE(GetMtsInFolder(), nullptr);
  ASSERT_NE(GetMtsOutFolder(), nullptr);
  EXPECT_NE(GetAddressBook(), nullptr);
  EXPECT_NE(GetGalContainer(), nullptr);
  EXPECT_GT(GetGalEntryIdSize(), 0u);
  ASSERT_NE(GetNewMailEvent(), nullptr);

  // The sections stay, the service is no longer listed, the profile is gone.
  std::string inf = MapiSvcInf();
  char value[512];
  for (const char* section : {"MSEMS_ZelGateway", "MSEMS_ZelGateway_Public", "MSEMS_DSA_ZelGateway",
                              "MSEMS_MDB_ZelGateway", "MSEMS_ZelGateway_Section"})
    EXPECT_GT(GetPrivateProfileStringA(section, nullptr, "", value, sizeof value, inf.c_str()), 0u) << section;
  EXPECT_EQ(GetPrivateProfileStringA("Services", "MSEMS_ZelGateway", "", value, sizeof value, inf.c_str()), 0u);
  GetPrivateProfileStringA("MSEMS_MDB_ZelGateway", "660b001e", "", value, sizeof value, inf.c_str());
  EXPECT_STREQ(value, "/o=Org/ou=Site/cn=Configuration/cn=Connections/cn=ZEL");
  GetPrivateProfileStringA("MSEMS_ZelGateway_Section", "66000003", "", value, sizeof value, inf.c_str());
  EXPECT_STREQ(value, "01050000");
  // The session is still open at this point, so the temporary profile is removed during the start
  // and not at the stop.
  EXPECT_EQ(ProfileCount(), 0u);

  // The session logs on as the gateway's object, which opens through the
  // directory provider.
  ULONG identitySize = 0;
  LPENTRYID identity = nullptr;
  ASSERT_EQ(GetSession()->QueryIdentity(&identitySize, &identity), S_OK);
  // Takes over the buffer and frees it at the end of the test; the raw pointer stays usable until
  // then.
  zel::mapi::MapiBuffer<ENTRYID> ownIdentity(identity);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(identity), identitySize), zel::dapi::DirBuildEntryId(kOwnDn));
  ULONG type = 0;
  ComPtr<IUnknown> own;
  ASSERT_EQ(GetSession()->OpenEntry(identitySize, identity, &IID_IMAPIProp, MAPI_BEST_ACCESS, &type, own.put()), S_OK);
  LPSPropValue dn = nullptr;
  ASSERT_EQ(HrGetOneProp(static_cast<IMAPIProp*>(own.get()), PR_EMAIL_ADDRESS_A, &dn), S_OK);
  EXPECT_STREQ(dn->Value.lpszA, kOwnDn);
  MAPIFreeBuffer(dn);
  // The opened object is released before the session that produced it is stopped, as is the
  // message below.
  own.reset();

  // A message coming into MTS-OUT sets the new-mail event.
  ComPtr<IMessage> message;
  ASSERT_EQ(GetMtsOutFolder()->CreateMessage(nullptr, 0, message.put()), S_OK);
  ASSERT_EQ(message->SaveChanges(0), S_OK);
  // The five seconds are only an upper limit for a notification that may arrive late; the wait
  // ends as soon as the event is set.
  EXPECT_EQ(WaitForSingleObject(GetNewMailEvent(), 5000), WAIT_OBJECT_0);

  message.reset();
  EXPECT_EQ(HrStopMapiSession(), S_OK);
  EXPECT_EQ(GetSession(), nullptr);
  EXPECT_EQ(GetMtsOutFolder(), nullptr);
  EXPECT_EQ(GetNewMailEvent(), nullptr);
  // Shows that the stop gave back the start's MAPI initialisation as well as its interfaces.
  EXPECT_FALSE(zel::mapi::MapiInitialized());
}

TEST_F(MapiSessionTest, StartFailuresUndoEverything) {
  // Each row breaks one precondition of an otherwise valid machine. The row with the other
  // ObjectGUID differs from the accepted one only in its last digit, 6 in place of 5, so a
  // comparison of just the beginning would wrongly let it through.
  struct Case {
    const char* name;
    const char* parameter;  // set to value (null: removed)
    const char* value;
    const char* stopped;  // a service that is not running
    HRESULT expected;
  } cases[] = {
      {"no HomeDSA", "HomeDSA", nullptr, nullptr, E_FAIL},
      {"no ObjectGUID", "ObjectGUID", nullptr, nullptr, E_FAIL},
      {"other ObjectGUID", "ObjectGUID", "61DF5950-E40A-11ce-A2C9-00AA0040E866", nullptr, E_FAIL},
      {"no SiteDN", "SiteDN", nullptr, nullptr, E_FAIL},
      {"MTA stopped", nullptr, nullptr, "MSExchangeMTA", E_FAIL},
      {"IS stopped", nullptr, nullptr, "MSExchangeIS", E_FAIL},
  };
  for (const Case& c : cases) {
    // Without a new machine, the HomeDSA removed by the first row would make the later rows fail
    // for the wrong reason.
    Fresh();
    // The two service rows have no parameter to change and act through gStopped alone.
    if (c.parameter) SetParameter(c.parameter, c.value);
    if (c.stopped) gStopped.insert(c.stopped);
    EXPECT_EQ(HrStartMapiSessionFor("GW1", FALSE), c.expected) << c.name;
    EXPECT_EQ(GetSession(), nullptr) << c.name;
    EXPECT_EQ(GetStore(), nullptr) << c.name;
    EXPECT_EQ(GetNewMailEvent(), nullptr) << c.name;
    EXPECT_FALSE(zel::mapi::MapiInitialized()) << c.name;
    EXPECT_EQ(ProfileCount(), 0u) << c.name;
    HrStopMapiSession();
  }
  // Without a source of service states the check fails rather than passes.
  Fresh();
  // This has to follow Fresh(), which installs FakeServices again.
  SetServiceStateSource(nullptr);
  EXPECT_EQ(HrStartMapiSessionFor("GW1", FALSE), E_FAIL);
  HrStopMapiSession();
}

TEST_F(MapiSessionTest, AProfileFileThatCannotBeWrittenFailsTheStart) {
  // MAPISVC.INF is a directory: no row can be written into it.
  std::filesystem::create_directories(zel::win32::HostPath(MapiSvcInf()));
  EXPECT_TRUE(FAILED(HrStartMapiSessionFor("GW1", FALSE)));
  EXPECT_EQ(GetSession(), nullptr);
  EXPECT_EQ(ProfileCount(), 0u);
  HrStopMapiSession();
}

TEST_F(MapiSessionTest, ObjectGuidIsComparedWithoutRegardToCase) {
  // The same digits as the accepted GUID, with the case of the letters mixed in both directions.
  SetParameter("ObjectGUID", "61df5950-e40a-11CE-a2c9-00aa0040e865");
  ASSERT_EQ(HrStartMapiSessionFor("GW1", TRUE), S_OK);
  EXPECT_EQ(HrStopMapiSession(), S_OK);
}

TEST_F(MapiSessionTest, DefaultStoreSearch) {
  // A profile of its own, with one store provider whose flags the case gives.
  struct Case {
    const char* flags;
    bool withStore;
    HRESULT expected;
  } cases[] = {
      {"STATUS_DEFAULT_STORE", true, S_OK},
      {"STATUS_NO_DEFAULT_STORE", true, E_FAIL},
      {"", false, ZEL_E_NOT_FOUND},
  };
  for (const Case& c : cases) {
    Fresh();
    std::string inf = MapiSvcInf();
    WritePrivateProfileStringA("Services", "TEST", "Test", inf.c_str());
    // The third row lists only the address book provider. The TEST_MDB section is still written
    // below, but no provider list refers to it, so the search has no store to find.
    WritePrivateProfileStringA("TEST", "Providers", c.withStore ? "TEST_MDB" : "TEST_AB", inf.c_str());
    WritePrivateProfileStringA(c.withStore ? "TEST_MDB" : "TEST_AB", "3e030003", c.withStore ? "21000000" : "23000000",
                               inf.c_str());
    WritePrivateProfileStringA("TEST_MDB", "30090003", c.flags, inf.c_str());
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    ComPtr<IProfAdmin> admin;
    ComPtr<IMsgServiceAdmin> services;
    ASSERT_EQ(MAPIAdminProfiles(0, admin.put()), S_OK);
    ASSERT_EQ(admin->CreateProfile(const_cast<LPSTR>("p"), nullptr, 0, 0), S_OK);
    // "P" counts as a duplicate of "p": profile names are compared without regard to case.
    EXPECT_EQ(admin->CreateProfile(const_cast<LPSTR>("P"), nullptr, 0, 0), MAPI_E_NO_ACCESS);
    ASSERT_EQ(admin->AdminServices(const_cast<LPSTR>("p"), nullptr, 0, 0, services.put()), S_OK);
    ASSERT_EQ(services->CreateMsgService(const_cast<LPSTR>("TEST"), nullptr, 0, 0), S_OK);
    // A service can be added only if the Services section lists it, and this name was never
    // written there.
    EXPECT_EQ(services->CreateMsgService(const_cast<LPSTR>("UNLISTED"), nullptr, 0, 0), MAPI_E_NOT_FOUND);
    ComPtr<IMAPISession> session;
    // Asking for a new session keeps the logon from joining one that already exists, so each row
    // is tested against its own profile.
    ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("p"), nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION, session.put()), S_OK);
    ULONG size = 0;
    // Starts null, so a search that returns no id skips the open below and leaves nothing to free.
    LPENTRYID id = nullptr;
    // No section of the service names a user.
    EXPECT_EQ(session->QueryIdentity(&size, &id), MAPI_E_NOT_FOUND);
    EXPECT_EQ(HrFindDefaultStore(session.get(), &size, &id), c.expected) << c.flags;
    if (id) {
      ComPtr<IMsgStore> store;
      EXPECT_EQ(session->OpenMsgStore(0, size, id, nullptr, MDB_WRITE, store.put()), S_OK);
    }
    MAPIFreeBuffer(id);
    EXPECT_EQ(session->Logoff(0, 0, 0), S_OK);
    EXPECT_EQ(admin->DeleteProfile(const_cast<LPSTR>("p"), 0), S_OK);
    // The second delete proves that the first one really removed the profile.
    EXPECT_EQ(admin->DeleteProfile(const_cast<LPSTR>("p"), 0), MAPI_E_NOT_FOUND);
    services.reset();
    admin.reset();
    MAPIUninitialize();
  }
}

TEST_F(MapiSessionTest, ProfileNameHoldsServiceProcessAndTime) {
  char name[261];
  ASSERT_EQ(HrMakeProfileName("GW1", sizeof name, name), S_OK);
  EXPECT_EQ(std::string(name).substr(0, 4), "GW1 ");
  // "GW1 " takes 4 characters and the process and time part takes 24, which makes 28 without the
  // NUL.
  EXPECT_EQ(std::strlen(name), 4u + 24u);
  // 258 characters, a space and the 24 of the process and time part come to 283, more than the 260
  // that fit beside the NUL. The name must be refused, not cut short.
  std::string longName(258, 'x');
  EXPECT_EQ(HrMakeProfileName(longName.c_str(), sizeof name, name), E_FAIL);
  // The buffer still held the 28-character name from the first call, so the failure itself must
  // have emptied it.
  EXPECT_EQ(name[0], '\0');
}

}  // namespace
