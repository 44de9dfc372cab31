// The gateway's start, worker and shutdown against the directory, the
// registry, the event log and the machine's store: the start's order and
// failures, the settings taken from a block written into the directory,
// and both archives.
#include "gateway/flow/gateway_main.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/settings_block_writer.h"
#include "gateway/conversion_engine.h"
#include "gateway/directory_access.h"
#include "gateway/e2e/e2e_support.h"
#include "gateway/event_log.h"
#include "gateway/flow/domains.h"
#include "gateway/flow/in_progress.h"
#include "gateway/gateway_flow.h"
#include "gateway/gateway_mapi.h"
#include "gateway/handlers.h"
#include "gateway/mapi_helpers.h"
#include "gateway/service_control.h"
#include "gateway/service_events.h"
#include "gateway/settings_block.h"
#include "gateway/string_conversion.h"
#include "gateway/tests/gateway_test_support.h"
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

// The fixture deletes and recreates both objects around its tests. DirectorySession also reports
// kGateway as its identity, so a settings block has to be written to this same object for the
// start to find it.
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

// One registration of the test conversion library; classesAsText writes
// Classes with the wrong type, which fails the engine's load.
void RegisterConverter(bool classesAsText) {
  // The copy gives this test a library name of its own in the registry. It stays in the binary
  // directory afterwards, so a later call finds it and skips the copying.
  fs::path bin(ZEL_BINDIR);
  fs::path copy = bin / "zel_main_conv.so";
  if (!fs::exists(copy)) fs::copy_file(bin / "zel_engine_converter.so", copy);
  HKEY key = nullptr;
  // The key path ends in the library's name and then the function's name. A failed ASSERT_EQ
  // leaves this helper but not the test that called it, which would go on without a registration.
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kConversions) + "\\zel_main_conv.dll\\GetTrivialVector").c_str(),
                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // A REG_MULTI_SZ value ends each string with a zero and the whole list with one more, so "IPM"
  // takes 5 bytes here. The REG_SZ form needs the single terminator and takes 4.
  std::string classes = classesAsText ? std::string("IPM") + '\0' : std::string("IPM") + '\0' + '\0';
  RegSetValueExA(key, "Classes", 0, classesAsText ? REG_SZ : REG_MULTI_SZ,
                 reinterpret_cast<const BYTE*>(classes.data()), static_cast<DWORD>(classes.size()));
  // The size counts the terminating zero: four characters of OUT1 plus one.
  RegSetValueExA(key, "Point", 0, REG_SZ, reinterpret_cast<const BYTE*>("OUT1"), 5);
  RegCloseKey(key);
}

// Returns the Win32 half of the service's exit codes and drops the service-specific half. Zero
// means that no failure has been recorded since the last reset.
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
    // An aborted run may have left these objects behind, so they are deleted before being created.
    // The result is ignored because normally there is nothing to delete.
    for (const char* dn : {kGateway, kSiteAddressing}) zel::dapi::DirDeleteObject(dn);
    ASSERT_EQ(zel::dapi::DirCreateObject(kGateway, "Mail-Gateway"), ERROR_SUCCESS);
    ASSERT_EQ(zel::dapi::DirCreateObject(kSiteAddressing, "Site-Addressing"), ERROR_SUCCESS);
    SetProxies({"SMTP:@site.org.com", "x400:c=US;a= ;p=ORG;o=SITE;"});
    gwtest::DeleteRegistryTree(kConversions);
  }
  void TearDown() override {
    // This runs after tests that already shut the gateway down and after those whose start failed,
    // so the result is not checked. It comes before the directory and the registry are cleared and
    // the service state is reset.
    HrGatewayShutdown();
    gwtest::DeleteRegistryTree(kConversions);
    for (const char* dn : {kGateway, kSiteAddressing}) zel::dapi::DirDeleteObject(dn);
    zel::gateway::ResetServiceState();
  }
  // Replaces the whole proxy list instead of adding to it. The test without an X.400 proxy depends
  // on this, since SetUp has already written a list that contains one.
  static void SetProxies(std::vector<const char*> proxies) {
    std::vector<DirValue> values;
    for (const char* p : proxies) values.push_back(DirValue::Text(p));
    ASSERT_EQ(zel::dapi::DirSetAttributes(kSiteAddressing, {{"Gateway-Proxy", values}}), ERROR_SUCCESS);
  }
  // The event source is free again (the start's was closed or never opened).
  static bool EventSourceFree() {
    // Probes by registering the same source. A process can hold one source at a time, so success
    // proves that nobody held it. The probe then closes its own registration, or it would itself
    // block the next start.
    if (FAILED(
            HrRegisterEventSource(kGatewayEventSource, nullptr, kGatewayEventMessageFile, nullptr, nullptr, nullptr)))
      return false;
    CloseEventSource();
    return true;
  }
  // The start receives a pointer to this session. As a member of the fixture it still exists when
  // TearDown calls the shutdown.
  DirectorySession session_;
};

TEST_F(GatewayStart, DomainThenEventSourceThenEngineAndTheShutdownUndoesThem) {
  // The conversion library has to be registered before the start, because the engine loads its
  // registrations during HrGatewayInitWith.
  RegisterConverter(false);
  ASSERT_EQ(HrGatewayInitWith(&session_), S_OK);
  // The domain is taken from the proxy "x400:c=US;a= ;p=ORG;o=SITE;". The prefix and the
  // organisation are dropped and the keys are in upper case, while the blank in A= is kept.
  EXPECT_STREQ(GetLocalX400Domain(), "C=US;A= ;P=ORG;");
  EXPECT_NE(GetGatewayEventSource(), nullptr);
  EXPECT_NE(GetInboundList()->lock, nullptr);
  EXPECT_EQ(ExitCode(), 0u);
  // After the shutdown the getters return null again, and the event source can be registered anew,
  // which shows that it was really closed and not just forgotten.
  EXPECT_EQ(HrGatewayShutdown(), S_OK);
  EXPECT_EQ(GetLocalX400Domain(), nullptr);
  EXPECT_EQ(GetGatewayEventSource(), nullptr);
  EXPECT_TRUE(EventSourceFree());
}

TEST_F(GatewayStart, WithoutAnX400ProxyNothingElseIsStarted) {
  RegisterConverter(false);
  // The registered converter is valid, so the missing X.400 address is the one thing that can fail
  // this start.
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
  // The source belongs to the test, not to the failed start, so the test closes it. If it stayed
  // open, the next start in this process would fail in the same way.
  CloseEventSource();
}

TEST_F(GatewayStart, ABadConversionRegistrationIsLoggedAndFailsTheStart) {
  RegisterConverter(true);
  // The log can already hold events from earlier tests, so the new ones are judged by their
  // position after this count.
  size_t before = gwtest::ApplicationEventIds().size();
  EXPECT_TRUE(FAILED(HrGatewayInitWith(&session_)));
  EXPECT_EQ(ExitCode(), kExitFatalGatewayError);
  std::vector<DWORD> ids = gwtest::ApplicationEventIds();
  // At least two new events are required before the last two are read: the engine's own event,
  // then the one from the start. With fewer, the index below could reach an event from an earlier
  // test or run out of range.
  ASSERT_GT(ids.size(), before + 1) << "the engine logs through the event source opened before it";
  EXPECT_EQ(ids[ids.size() - 2], zel::gateway::kEventBadRegistration);
  EXPECT_EQ(ids.back(), kEventStartFailed) << "then the start names its failing step";
}

// The last component of the outbound path is replaced by ARCHIVE, with or without a trailing
// backslash, so "C:\GW\IN" gives "C:\GW\ARCHIVE\". A drive-relative "D:IN\" gives a path from the
// drive's root. A bare "IN\" has no parent to put ARCHIVE in and comes back as "IN", without the
// backslash.
TEST(GatewayMain, ArchiveDirectoryBesideTheOutboundDirectory) {
  struct Case {
    const char* outbound;
    const char* archive;
  } cases[] = {
      {"C:\\GW\\IN\\", "C:\\GW\\ARCHIVE\\"},
      {"C:\\GW\\IN", "C:\\GW\\ARCHIVE\\"},
      {"D:IN\\", "D:\\ARCHIVE\\"},
      {"C:\\IN\\", "C:\\ARCHIVE\\"},
      {"IN\\", "IN"},
  };
  for (const auto& c : cases) EXPECT_EQ(ArchiveDirectoryFor(c.outbound), c.archive) << c.outbound;
  // AppendBackslash works in place and is told no size, so the caller must leave room for one more
  // character and the terminator. The second call finds the backslash already there and adds none.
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
  // A list of the test's own, with its own lock, keeps the gateway's global inbound list out of
  // this test.
  InProgressList list{&lock, nullptr};
  std::string archive = (root / "ARCHIVE").string() + "\\";
  // Both runs use the same file names, so an archive that kept them would have the second run
  // collide with the first.
  for (int run = 0; run < 2; ++run) {
    for (const char* name : {"A.TXT", "B.TXT"}) {
      std::ofstream(root / "OUT" / name) << name;
      InProgressItem* item = nullptr;
      ASSERT_EQ(HrAddListItem(&list, ((root / "OUT").string() + "\\" + name).c_str(), &item), S_OK);
    }
    // GONE.TXT is put on the list but never written to disk. Adding an item does not check that
    // the file exists, so the failure comes later, from the archiving.
    InProgressItem* gone = nullptr;
    ASSERT_EQ(HrAddListItem(&list, ((root / "OUT").string() + "\\GONE.TXT").c_str(), &gone), S_OK);
    // The second run meets an existing directory, which is no failure; a
    // vanished file fails alone.
    EXPECT_EQ(HrArchiveInboundTo(&list, archive.c_str()), E_FAIL);
    // The list is emptied even though one item failed. The caller therefore learns of the failure
    // from the result and cannot retry from the list.
    EXPECT_EQ(list.head, nullptr);
    EXPECT_FALSE(fs::exists(root / "OUT" / "A.TXT"));
  }
  int moved = 0;
  for (const auto& e : fs::directory_iterator(root / "ARCHIVE")) {
    EXPECT_EQ(e.path().filename().string().substr(0, 3), "BAK");
    // Each source file contains its own name and so is not empty, which lets the size tell a moved
    // file from an empty one. Two runs of two files give the 4 expected below.
    if (fs::file_size(e.path()) > 0) ++moved;
  }
  EXPECT_EQ(moved, 4);
  // With no missing file on the list, the existing ARCHIVE directory is the one unusual condition
  // left, and it must not turn the result into a failure.
  std::ofstream(root / "OUT" / "C.TXT") << "C";
  InProgressItem* item = nullptr;
  ASSERT_EQ(HrAddListItem(&list, ((root / "OUT").string() + "\\C.TXT").c_str(), &item), S_OK);
  EXPECT_EQ(HrArchiveInboundTo(&list, archive.c_str()), S_OK) << "the directory exists: no failure";
  DeleteCriticalSection(&lock);
}

}  // namespace

namespace {

// Settings with both handlers off unless changed; count values of them.
struct SettingsValues {
  std::vector<SPropValue> values;
  SettingsValues() {
    // The position in the vector matches the property number: entry i has the ID 0x6600 + i. The
    // first two are the booleans that switch the handlers, the other eight are longs. Tests change
    // a setting by this position, so inserting a value would shift them.
    const LONG numbers[10] = {0, 0, 2, 2, 10, 10, 0, 0, 1000, 1000};
    for (ULONG i = 0; i < 10; ++i) {
      SPropValue v{};
      v.ulPropTag = PROP_TAG(i < 2 ? PT_BOOLEAN : PT_LONG, 0x6600 + i);
      v.Value.l = numbers[i];
      values.push_back(v);
    }
    const char* texts[7] = {"ZEL", "Postmaster", "postmaster@gw", "C:\\GW\\OUT", "C:\\GW\\IN\\", "ZEL-IN", "ZEL-OUT"};
    for (ULONG i = 0; i < 7; ++i) {
      SPropValue v{};
      // 0x660A is 0x6600 + 10, so the seven texts follow the ten numbers without a gap and a full
      // block has 17 values. The property values point at string literals, which stay valid for as
      // long as the program runs.
      v.ulPropTag = PROP_TAG(PT_STRING8, 0x660A + i);
      v.Value.lpszA = const_cast<LPSTR>(texts[i]);
      values.push_back(v);
    }
  }
  // Writes the first count values as a block and returns its bytes. A count of 16 leaves out the
  // last text, "ZEL-OUT". The block may contain zero bytes, so it is copied by length before the
  // MAPI buffer is freed.
  std::string Block(ULONG count) const {
    ULONG cb = 0;
    LPBYTE block = nullptr;
    EXPECT_EQ(HrWriteExtensionData(u"ZEL3Data", count, values.data(), &cb, &block), S_OK);
    std::string bytes(reinterpret_cast<char*>(block), cb);
    MAPIFreeBuffer(block);
    return bytes;
  }
};

class GatewayWork : public GatewayStart {
 protected:
  // Sets the attribute to one value per block, in the given order, which matters because the
  // gateway takes the last. An empty vector leaves the gateway's object without a block.
  void WriteBlocks(const std::vector<std::string>& blocks) {
    std::vector<DirValue> values;
    for (const auto& b : blocks) values.push_back(DirValue::Bytes(b));
    ASSERT_EQ(zel::dapi::DirSetAttributes(kGateway, {{"Extension-Data", values}}), ERROR_SUCCESS);
  }
};

TEST_F(GatewayWork, TheLastBlockIsTakenAndNoHandlerRunsWhenBothAreOff) {
  SettingsValues older, newer;
  older.values[1].Value.b = 1;  // the older block would start the mail handler
  // Entry 6 is the inbound pacing, 0 by default. Reading back 250 proves that the numbers came
  // from the newer block and that the older one was not merged in.
  newer.values[6].Value.l = 250;
  WriteBlocks({older.Block(17), newer.Block(17)});
  ASSERT_EQ(HrStartGatewayWork(&session_, ProcessInboundFiles, ProcessOutboundMessages), S_OK);
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_EQ(CountRunningHandlers(), 0);
  EXPECT_EQ(GetMailHandlerThread(), nullptr);
  EXPECT_EQ(GetFileHandlerThread(), nullptr);
  EXPECT_EQ(GetInboundPacing(), 250u);
  // The inbound directory is the one named OUT and the outbound directory the one named IN. The
  // block gives "C:\GW\OUT" without a trailing backslash and the getter returns it with one, so
  // file names can be appended directly.
  EXPECT_STREQ(GetInboundDirectory(), "C:\\GW\\OUT\\");
  EXPECT_STREQ(GetOutboundDirectory(), "C:\\GW\\IN\\");
  EXPECT_STREQ(GetArchiveDirectory(), "C:\\GW\\ARCHIVE\\");
  EXPECT_STREQ(GetGatewayAddressType(), "ZEL");
  EXPECT_STREQ(GetPostmasterAddress(), "postmaster@gw");
  EXPECT_EQ(std::u16string(GetOutboundConversionPoint()), u"ZEL-OUT");
  // Ending the work releases the settings, so pointers obtained from the getters must not be used
  // after this call.
  EndGatewayWork();
  EXPECT_EQ(GetInboundDirectory(), nullptr);
  EXPECT_EQ(GetOutboundConversionPoint(), nullptr);
}

TEST_F(GatewayWork, AShortOrMissingBlockStopsTheGateway) {
  SettingsValues settings;
  for (bool missing : {false, true}) {
    // The first pass leaves a fatal exit code behind. Without this reset, the second pass would
    // find that code even if its own start had recorded nothing.
    zel::gateway::ResetServiceState();
    if (missing)
      WriteBlocks({});
    else
      WriteBlocks({settings.Block(16)});
    EXPECT_TRUE(FAILED(HrStartGatewayWork(&session_, ProcessInboundFiles, ProcessOutboundMessages))) << missing;
    EXPECT_EQ(ExitCode(), kExitFatalGatewayError);
    EXPECT_EQ(CountRunningHandlers(), 0);
    EndGatewayWork();
  }
}

TEST_F(GatewayWork, AShutdownThatCannotArchiveEverythingSaysSo) {
  RegisterConverter(false);
  ASSERT_EQ(HrGatewayInitWith(&session_), S_OK);
  SettingsValues settings;
  WriteBlocks({settings.Block(17)});
  ASSERT_EQ(HrStartGatewayWork(&session_, ProcessInboundFiles, ProcessOutboundMessages), S_OK);
  // The handlers' work ends first, yet the inbound list can still take an item. It lasts from
  // HrGatewayInitWith until HrGatewayShutdown, independently of the settings.
  EndGatewayWork();
  // A listed file that is gone cannot be archived.
  InProgressItem* item = nullptr;
  ASSERT_EQ(HrAddListItem(GetInboundList(), "C:\\GW\\OUT\\GONE.TXT", &item), S_OK);
  // The failed archive still removes its item from the list, which is why a second shutdown has
  // nothing to do and succeeds.
  EXPECT_EQ(HrGatewayShutdown(), E_FAIL);
  EXPECT_EQ(HrGatewayShutdown(), S_OK) << "nothing left to archive";
}

// The shutdown's archive of MTS-OUT: listed messages move into ARCHIVE,
// which the first use creates; the others stay.
class OutboundArchive : public zel::mapi::testing::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_EQ(zel::mapi::OpenMachineStore(store_.put()), S_OK);
    ComPtr<IUnknown> unknown;
    ULONG type = 0;
    // An entry ID of length zero opens the store's root folder, with write access because the
    // archive folder is created there.
    ASSERT_EQ(store_->OpenEntry(0, nullptr, nullptr, MAPI_MODIFY, &type, unknown.put()), S_OK);
    // The interface pointer is cast down through IMAPIProp to the folder. release() hands over the
    // reference that OpenEntry gave, so root_ owns it and no extra AddRef is needed.
    root_.reset(static_cast<IMAPIFolder*>(static_cast<IMAPIProp*>(unknown.release())));
    out_ = zel::mapi::testing::OpenFolderByProp(store_.get(), PR_GW_MTSOUT_ENTRYID);
    ASSERT_TRUE(out_);
    InitializeCriticalSection(&lock_);
    list_ = InProgressList{&lock_, nullptr};
  }
  void TearDown() override {
    // The items are freed before the lock is deleted because the list still points at that lock. A
    // test that ended early may have left items behind.
    FreeListItems(&list_);
    DeleteCriticalSection(&lock_);
    FreshMachine::TearDown();
  }
  // Lists the message by its record key in hex.
  void List(const std::string& entryId) {
    ComPtr<IUnknown> unknown;
    ULONG type = 0;
    // The list identifies messages by record key, not by entry ID, so the message has to be opened
    // once to read the key. It must therefore be listed while it is still readable.
    ASSERT_EQ(out_->OpenEntry(static_cast<ULONG>(entryId.size()),
                              reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data())), nullptr, 0, &type,
                              unknown.put()),
              S_OK);
    std::string key = zel::mapi::testing::BinaryProp(static_cast<IMAPIProp*>(unknown.get()), PR_RECORD_KEY);
    ASSERT_FALSE(key.empty());
    std::string hex;
    for (unsigned char c : key) {
      // Two digits and the terminator. The width in the format keeps a leading zero, so the byte
      // 10 becomes "0a" and each byte of the key takes two characters.
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);  // lower case: keys compare without regard to case
      hex += two;
    }
    InProgressItem* item = nullptr;
    ASSERT_EQ(HrAddListItem(&list_, hex.c_str(), &item), S_OK);
  }
  // Searches under the root afresh on each call and returns an empty pointer if the folder is
  // missing or cannot be opened, so a test can check for its absence. The name is given in lower
  // case on purpose: the lookup ignores case.
  ComPtr<IMAPIFolder> Archive() {
    ULONG cb = 0;
    LPENTRYID id = nullptr;
    if (FAILED(HrFindSubfolder(root_.get(), "archive", &cb, &id))) return {};
    // The entry ID belongs to the caller of HrFindSubfolder. The owner frees it on each way out of
    // the rest of this function.
    zel::mapi::MapiBuffer<ENTRYID> owner(id);
    ComPtr<IUnknown> unknown;
    ULONG type = 0;
    if (FAILED(root_->OpenEntry(cb, id, nullptr, MAPI_MODIFY, &type, unknown.put())) || type != MAPI_FOLDER) return {};
    return ComPtr<IMAPIFolder>(static_cast<IMAPIFolder*>(static_cast<IMAPIProp*>(unknown.release())));
  }
  ComPtr<IMsgStore> store_;
  ComPtr<IMAPIFolder> root_, out_;
  CRITICAL_SECTION lock_;
  InProgressList list_{};
};

TEST_F(OutboundArchive, ListedMessagesMoveIntoArchiveMadeOnFirstUse) {
  using zel::mapi::testing::PutMessage;
  using zel::mapi::testing::Subjects;
  List(PutMessage(out_.get(), "listed one"));
  PutMessage(out_.get(), "not listed");
  EXPECT_FALSE(Archive()) << "no ARCHIVE before the first use";
  // Success here covers both creating the folder and moving the message. The message left unlisted
  // shows that the list, not the folder's contents, decides what is moved.
  EXPECT_EQ(HrArchiveOutboundFrom(root_.get(), out_.get(), &list_), S_OK);
  ComPtr<IMAPIFolder> archive = Archive();
  ASSERT_TRUE(archive);
  EXPECT_EQ(Subjects(archive.get()), std::vector<std::string>{"listed one"});
  EXPECT_EQ(Subjects(out_.get()), std::vector<std::string>{"not listed"});

  // A second shutdown finds the folder and adds to it.
  List(PutMessage(out_.get(), "listed two"));
  EXPECT_EQ(HrArchiveOutboundFrom(root_.get(), out_.get(), &list_), S_OK);
  EXPECT_EQ(Subjects(Archive().get()), (std::vector<std::string>{"listed one", "listed two"}));
  EXPECT_EQ(Subjects(out_.get()), std::vector<std::string>{"not listed"});
}

TEST_F(OutboundArchive, ARowThatCannotBeReadIsPassedOverAndReported) {
  using zel::mapi::testing::PutMessage;
  using zel::mapi::testing::Subjects;
  // The damaged message is stored first, so it has the lowest id, which the SQL statement below
  // relies on. It also has to be listed before the damage, since List opens the message to read
  // its key.
  std::string damaged = PutMessage(out_.get(), "damaged");
  List(damaged);
  List(PutMessage(out_.get(), "listed"));
  {
    // The first message's contents are damaged in the store itself.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((zel::win32::MachineFolder() / "store.db").c_str(), &db), SQLITE_OK);
    // Two meaningless bytes replace the content while the row itself remains. The message still
    // appears in the folder but can no longer be opened.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE messages SET content = x'FFFF' WHERE id = (SELECT MIN(id) FROM messages)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // Events from earlier runs may exist, so one more than this count is expected: one event for the
  // one unreadable row, and none for the message that was archived.
  size_t before = gateway_e2e::EventsWithId(kEventArchiveIncomplete).size();
  EXPECT_EQ(HrArchiveOutboundFrom(root_.get(), out_.get(), &list_), E_FAIL);
  EXPECT_EQ(Subjects(Archive().get()), std::vector<std::string>{"listed"}) << "the rest is archived";
  auto events = gateway_e2e::EventsWithId(kEventArchiveIncomplete);
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back().strings, (std::vector<std::string>{"MTS-OUT row 1", "the message cannot be opened"}));
}

TEST(MapiHelpers, SubfolderNotFoundAndWideText) {
  // A null folder is refused as a bad argument, which is a different result from a search that
  // finds nothing.
  ULONG cb = 1;
  LPENTRYID id = nullptr;
  EXPECT_EQ(HrFindSubfolder(nullptr, "ARCHIVE", &cb, &id), E_INVALIDARG);
  LPWSTR wide = nullptr;
  // Empty text still yields an allocated buffer that holds just the terminator, so the caller can
  // read the result without a null check and has to free it like any other.
  ASSERT_EQ(HrAnsiToWide("", &wide), S_OK);
  EXPECT_EQ(wide[0], u'\0');
  MAPIFreeBuffer(wide);
  // The bytes FC and DF each become one UTF-16 unit, U+00FC and U+00DF. Decoded as UTF-8 they
  // would be invalid.
  ASSERT_EQ(HrAnsiToWide("Gr\xFC\xDF", &wide), S_OK);  // code page 1252
  EXPECT_EQ(std::u16string(wide), u"Gr\u00FC\u00DF");
  MAPIFreeBuffer(wide);
}

}  // namespace
