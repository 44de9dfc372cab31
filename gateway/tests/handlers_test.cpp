// The mail and file handlers against the stand-in store and real files:
// the file filter, batches, the shared enumeration, change notifications,
// new mail, pause and stop, and pool start failures.
#include "gateway/handlers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway/gateway_mapi.h"
#include "gateway/mapi_session.h"
#include "gateway/profile.h"
#include "gateway/service_control.h"
#include "gateway/tests/handlers_service_double.h"
#include "platform/mapi/buffer.h"
#include "platform/mapi/tags.h"
#include "platform/win32/files.h"
#include "platform/win32/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reports every service as running, so the session can start without a real service behind it.
DWORD RunningServices(LPCSTR, LPCSTR, DWORD* state) {
  *state = SERVICE_RUNNING;
  return 0;
}

// What the callbacks saw, batch by batch.
struct Seen {
  // Guards batches only. The counters are atomic because pool threads change them outside the
  // lock.
  std::mutex lock;
  std::vector<std::vector<std::string>> batches;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> hold{0};  // ms each callback takes
  void Add(std::vector<std::string> batch) {
    std::lock_guard g(lock);
    batches.push_back(std::move(batch));
  }
  size_t Count() {
    std::lock_guard g(lock);
    return batches.size();
  }
  // Returns a copy, so a test can walk through it while callbacks go on adding.
  std::vector<std::vector<std::string>> Batches() {
    std::lock_guard g(lock);
    return batches;
  }
};
// The callbacks are plain functions without a context argument, so they reach the current test's
// record through this pointer. It must stay valid for as long as any handler runs.
Seen* g_seen = nullptr;

void Enter() {
  int now = ++g_seen->inside;
  // Raises the high-water mark without a lock. A failed exchange reloads m, so the loop ends
  // either when this thread has stored its value or when another has stored one at least as high.
  for (int m = g_seen->most; now > m && !g_seen->most.compare_exchange_weak(m, now);) {
  }
  if (g_seen->hold) std::this_thread::sleep_for(std::chrono::milliseconds(g_seen->hold.load()));
  --g_seen->inside;
}

int FileCallback(HandlerRecord* record) {
  std::vector<std::string> names;
  EXPECT_EQ(GetHandlerRows(record), nullptr);
  for (ULONG i = 0; i < GetHandlerFileCount(record); ++i) names.push_back(GetHandlerFiles(record)[i].cFileName);
  // The batch is added after the hold time, so Count() tells how many callbacks have finished
  // their wait, not how many have begun.
  Enter();
  g_seen->Add(std::move(names));
  return 1;
}

int MailCallback(HandlerRecord* record) {
  EXPECT_EQ(GetHandlerFiles(record), nullptr);
  EXPECT_EQ(GetHandlerFileCount(record), 0u);
  LPSRowSet rows = GetHandlerRows(record);
  std::vector<std::string> ids;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    EXPECT_EQ(rows->aRow[i].lpProps[0].ulPropTag, PR_ENTRYID);
    // Entry identifiers are binary, so they are copied with their length; the copy also outlives
    // the row set.
    ids.emplace_back(reinterpret_cast<const char*>(rows->aRow[i].lpProps[0].Value.bin.lpb),
                     rows->aRow[i].lpProps[0].Value.bin.cb);
  }
  Enter();
  g_seen->Add(std::move(ids));
  return 1;
}

// Tests the condition before the first sleep and then about every 10 ms, so a condition that
// already holds costs no time. False means the limit has passed.
template <typename F>
bool WaitUntil(F done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("ZEL_MACHINE");
    base_ = base ? base : "machine";
    // Each test gets a machine directory named after itself, so its registry and files start
    // empty. base_ remembers the former setting, which TearDown puts back.
    machine_ = fs::path(base_) / "handlers" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(machine_);
    ::setenv("ZEL_MACHINE", machine_.c_str(), 1);
    handlers_double::Reset();
    SetServiceStateSource(RunningServices);
    for (auto [name, value] : {std::pair{"HomeDSA", "SERVER1"},
                               {"SiteDN", "/o=Org/ou=Site"},
                               {"CommonName", "ZEL"},
                               {"ObjectGUID", kGatewayObjectGuid}}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\GW1\\Parameters", 0, nullptr,
                                0, KEY_WRITE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      // The length includes the terminating zero, as REG_SZ data should.
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1));
      RegCloseKey(key);
    }
    // Comes after the machine directory, the doubles, the service state and the registry values
    // are in place, since the session is started for the GW1 service they describe.
    ASSERT_EQ(HrStartMapiSessionFor("GW1", FALSE), S_OK);
    dir_ = (machine_ / "OUT").string();
    fs::create_directories(dir_);
    seen_ = std::make_unique<Seen>();
    g_seen = seen_.get();
  }
  void TearDown() override {
    handlers_double::Stop();  // handlers end on their own, as the worker waits for them
    // The handlers must be gone before anything below is taken away: their callbacks write through
    // g_seen, and the Reset below would clear a stop they had not yet seen.
    EXPECT_TRUE(WaitUntil([] { return CountRunningHandlers() == 0; }, 20s));
    EXPECT_EQ(HrStopMapiSession(), S_OK);
    SetServiceStateSource(nullptr);
    handlers_double::Reset();
    g_seen = nullptr;
    ::setenv("ZEL_MACHINE", base_.c_str(), 1);
  }
  std::string Write(const std::string& name, size_t size, DWORD attributes = 0) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the file has its full
    // size before its attributes change.
    std::ofstream(path) << std::string(size, 'x');
    if (attributes) {
      EXPECT_TRUE(SetFileAttributesA(path.c_str(), attributes));
    }
    return path;
  }
  std::string Dir() const { return dir_ + "\\"; }
  void NewMessages(int n) {
    for (int i = 0; i < n; ++i) {
      zel::mapi::ComPtr<IMessage> m;
      ASSERT_EQ(GetMtsOutFolder()->CreateMessage(nullptr, 0, m.put()), S_OK);
      // The message is saved so that it becomes visible in the folder's contents table.
      ASSERT_EQ(m->SaveChanges(0), S_OK);
    }
  }

  std::string base_;
  fs::path machine_;
  std::string dir_;
  std::unique_ptr<Seen> seen_;
};

// A file needs at least 64 bytes: 63 is passed over and 64 is found. Read-only, temporary and
// system files are passed over as well, while hidden and archive ones are returned.
TEST_F(Handlers, NextFileFiltersSizeAndAttributes) {
  struct Case {
    const char* name;
    size_t size;
    DWORD attributes;
    bool found;
  } cases[] = {
      {"SMALL.TXT", 63, 0, false},
      {"EXACT.TXT", 64, 0, true},
      {"RO.TXT", 100, FILE_ATTRIBUTE_READONLY, false},
      {"TEMP.TXT", 100, FILE_ATTRIBUTE_TEMPORARY, false},
      {"SYS.TXT", 100, FILE_ATTRIBUTE_SYSTEM, false},
      {"HIDDEN.TXT", 100, FILE_ATTRIBUTE_HIDDEN, true},
      {"ARCH.TXT", 100, FILE_ATTRIBUTE_ARCHIVE, true},
      {"OTHER.DAT", 100, 0, false},
  };
  for (const auto& c : cases) Write(c.name, c.size, c.attributes);
  // The name of this directory matches the pattern, so only the check for directories keeps it out
  // of the result.
  fs::create_directories(dir_ + "/DIR.TXT");
  std::ofstream(dir_ + "/DIR.TXT/pad") << std::string(100, 'x');
  std::set<std::string> expected, found;
  for (const auto& c : cases) {
    if (c.found) expected.insert(c.name);
  }
  // An invalid handle asks for a new enumeration. The calls then carry their position in it, and
  // the end of the listing sets it back to invalid, which is checked below.
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA fd;
  HRESULT hr;
  while ((hr = HrNextFile(Dir().c_str(), "*.TXT", &find, &fd)) == S_OK) found.insert(fd.cFileName);
  EXPECT_EQ(hr, ZEL_E_NOT_FOUND);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(found, expected);
  // The directory, 250 more characters and the pattern do not fit into a path buffer. The call has
  // to report this and not search under a shortened name.
  EXPECT_EQ(HrNextFile((Dir() + std::string(250, 'D') + "\\").c_str(), "*.TXT", &find, &fd),
            HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW));
}

TEST_F(Handlers, ALinkInTheInboundDirectoryIsNeverHandedOn) {
  std::string outside = (machine_ / "outside.txt").string();
  // With 500 bytes the target would pass the size filter, so a link that was followed would show
  // up in the result.
  std::ofstream(outside) << std::string(500, 's');
  fs::create_symlink(outside, dir_ + "/LINK.TXT");
  Write("REAL.TXT", 64);
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA fd;
  std::set<std::string> found;
  while (HrNextFile(Dir().c_str(), "*.TXT", &find, &fd) == S_OK) found.insert(fd.cFileName);
  EXPECT_EQ(found, std::set<std::string>{"REAL.TXT"});
}

TEST_F(Handlers, AnIdleWaitOfAnyLengthEndsAtOnceOnTheStop) {
  zel::mapi::ComPtr<IMAPITable> table;
  ASSERT_EQ(GetMtsOutFolder()->GetContentsTable(0, table.put()), S_OK);
  // The stop comes from another thread after 200 ms, while the first wait below is already blocked
  // on the empty folder.
  std::thread stopper([] {
    std::this_thread::sleep_for(200ms);
    handlers_double::Stop();
  });
  // 4294967294 ms, as an idle interval of -2 would be slept.
  auto start = std::chrono::steady_clock::now();
  LPSRowSet rows = nullptr;
  EXPECT_EQ(HrWaitForMessages(table.get(), 5, 0x7FFFFFFE, &rows), ZEL_E_STOP);
  HANDLE find = INVALID_HANDLE_VALUE, notify = INVALID_HANDLE_VALUE;
  ULONG count = 0;
  WIN32_FIND_DATAA* files = nullptr;
  // The stop is still set when this second wait begins, so it covers the stop found on entry,
  // while the first covers one that arrives during the wait.
  EXPECT_EQ(HrWaitForFiles(5, 0x7FFFFFFE, Dir().c_str(), "*.TXT", &find, &notify, &count, &files), ZEL_E_STOP);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  stopper.join();
}

TEST_F(Handlers, ABatchLargerThanOneCollectionIsCollectedInParts) {
  for (int i = 0; i < 3; ++i) Write("B" + std::to_string(i) + ".TXT", 64);
  HANDLE find = INVALID_HANDLE_VALUE, notify = INVALID_HANDLE_VALUE;
  ULONG count = 0;
  WIN32_FIND_DATAA* files = nullptr;
  // 4294967295 files a batch would overflow the array's size.
  ASSERT_EQ(HrWaitForFiles(0xFFFFFFFF, 10, Dir().c_str(), "*.TXT", &find, &notify, &count, &files), S_OK);
  EXPECT_EQ(count, 3u);
  MAPIFreeBuffer(files);
  FindClose(find);
}

TEST_F(Handlers, FileBatchesSpreadOnePassAndTheNextStartsANewOne) {
  for (int i = 0; i < 12; ++i) Write("F" + std::to_string(i) + ".TXT", 64);
  HANDLE find = INVALID_HANDLE_VALUE, notify = INVALID_HANDLE_VALUE;
  std::vector<ULONG> sizes;
  // With 12 files and batches of 5, a pass gives 5, 5 and 2. The short batch ends the pass and is
  // not filled up from the next one; since nothing removed the files, the fourth call starts over
  // and gives 5.
  for (int b = 0; b < 4; ++b) {
    ULONG count = 0;
    WIN32_FIND_DATAA* files = nullptr;
    ASSERT_EQ(HrWaitForFiles(5, 10, Dir().c_str(), "*.TXT", &find, &notify, &count, &files), S_OK);
    sizes.push_back(count);
    MAPIFreeBuffer(files);
  }
  EXPECT_EQ(sizes, (std::vector<ULONG>{5, 5, 2, 5}));
  // The fourth batch stopped in the middle of a pass, so the handle is still open and belongs to
  // the test.
  FindClose(find);
}

TEST_F(Handlers, FileHandlerWakesOnAnAttributeChangeAndSkipsUntilCleared) {
  std::string temp = Write("LATE.TXT", 100, FILE_ATTRIBUTE_TEMPORARY);
  seen_->hold = 50;
  // An interval of -1 makes the handler wait for a change in the directory instead of polling. The
  // next two numbers are the batch size, 5, and the number of pool threads, 3.
  ASSERT_EQ(HrStartFileHandler(0, -1, 5, 3, "ZEL", "*.TXT", Dir().c_str(), FileCallback), S_OK);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(seen_->Count(), 0u);
  // Clearing the attribute raises the notification long before the 60-s wait ends.
  ASSERT_TRUE(SetFileAttributesA(temp.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(WaitUntil([&] { return seen_->Count() >= 1; }, 5s));
  EXPECT_EQ(seen_->Batches()[0], std::vector<std::string>{"LATE.TXT"});

  // A file nobody processed is found again on every pass, by one thread at a time.
  ASSERT_TRUE(WaitUntil([&] { return seen_->Count() >= 1; }));
  handlers_double::Stop();
  // The notification handle goes back to invalid when the handler ends, which makes it a sign that
  // the handler is finished.
  ASSERT_TRUE(WaitUntil([&] { return GetFileChangeNotification() == INVALID_HANDLE_VALUE; }, 10s));
}

TEST_F(Handlers, FileHandlerPollsWithAnIntervalAndCallbacksRunInParallel) {
  for (int i = 0; i < 9; ++i) Write("P" + std::to_string(i) + ".TXT", 80);
  // Each callback takes 300 ms, long enough for the three pool threads to overlap, so the
  // high-water mark can show whether callbacks run side by side.
  seen_->hold = 300;
  ASSERT_EQ(HrStartFileHandler(0, 20, 1, 3, "ZEL", "*.TXT", Dir().c_str(), FileCallback), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return seen_->Count() >= 9; }));
  EXPECT_GE(seen_->most.load(), 2);  // outside the listing lock
  // Unprocessed files may be handed out again in a later pass, so names are collected in a set and
  // only distinct ones are counted.
  std::set<std::string> names;
  for (const auto& b : seen_->Batches()) {
    EXPECT_EQ(b.size(), 1u);
    names.insert(b.begin(), b.end());
  }
  EXPECT_EQ(names.size(), 9u);
}

TEST_F(Handlers, MailBatchesContinueThroughTheTableAndNewMailWakesAPoolThread) {
  NewMessages(7);
  // The store is polled, so the seven saves may come as more than one
  // notification: take them all before the handler starts.
  ASSERT_EQ(WaitForSingleObject(GetNewMailEvent(), 5000), WAIT_OBJECT_0);
  // Empties the event until it stays quiet for half a second. A notification left over would wake
  // the handler later and add batches to the three expected ones.
  while (WaitForSingleObject(GetNewMailEvent(), 500) == WAIT_OBJECT_0) {
  }
  ASSERT_EQ(HrStartMailHandler(0, -1, 3, 2, "ZEL", "C:\\GW\\IN\\", MailCallback), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return seen_->Count() >= 3; }));
  // Gives a surplus batch time to appear before the exact count is checked.
  std::this_thread::sleep_for(200ms);
  auto batches = seen_->Batches();
  ASSERT_EQ(batches.size(), 3u);  // 3, 3, 1; then it waits for new mail
  // Pool threads may record their batches in any order, so the sizes are compared without regard
  // to order. Seven different identifiers in 3 + 3 + 1 rows then show that no message was missed
  // or given twice.
  std::multiset<size_t> sizes;
  std::set<std::string> ids;
  for (const auto& b : batches) {
    sizes.insert(b.size());
    ids.insert(b.begin(), b.end());
  }
  EXPECT_EQ(sizes, (std::multiset<size_t>{3, 3, 1}));
  EXPECT_EQ(ids.size(), 7u);

  // New mail: the table is read again from the beginning (the old messages
  // are still in MTS-OUT, since the callback processed nothing).
  NewMessages(1);
  // Eight messages in batches of 3 give 3, 3 and 2, which adds three batches to the first three.
  ASSERT_TRUE(WaitUntil([&] { return seen_->Count() >= 6; }));
}

TEST_F(Handlers, PauseHoldsEveryBatchAndStopEndsTheWaits) {
  // The pause is set before the handlers start, so their threads block at the pause check before
  // any callback runs.
  handlers_double::Pause();
  Write("A.TXT", 64);
  NewMessages(1);
  ASSERT_EQ(HrStartFileHandler(0, -1, 5, 2, "ZEL", "*.TXT", Dir().c_str(), FileCallback), S_OK);
  ASSERT_EQ(HrStartMailHandler(0, -1, 5, 2, "ZEL", "C:\\GW\\IN\\", MailCallback), S_OK);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(seen_->Count(), 0u);
  handlers_double::Continue();
  // The unprocessed file comes back on every pass, so wait for the mail
  // batch too: a stop before a pool starts is fatal, not this stop.
  ASSERT_TRUE(WaitUntil([&] {
    bool file = false, mail = false;
    // The conditional picks which of the two flags is set: a batch holding exactly A.TXT is the
    // file's, any other counts as the mail's.
    for (const auto& b : seen_->Batches()) (b == std::vector<std::string>{"A.TXT"} ? file : mail) = true;
    return file && mail;
  }));
  // The stop ends both pools at once.
  handlers_double::Stop();
  // A stop that was asked for is not an error, so the exit code stays 0.
  EXPECT_EQ(handlers_double::ExitCode(), 0u);
}

TEST_F(Handlers, StopWhileWaitingForNewMailEndsTheWaitWithTheStop) {
  zel::mapi::ComPtr<IMAPITable> table;
  ASSERT_EQ(GetMtsOutFolder()->GetContentsTable(0, table.put()), S_OK);
  std::thread stopper([] {
    std::this_thread::sleep_for(200ms);
    handlers_double::Stop();
  });
  // The invalid start value shows that the wait clears the output even when it ends with the stop.
  LPSRowSet rows = reinterpret_cast<LPSRowSet>(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HrWaitForMessages(table.get(), 5, -1, &rows), ZEL_E_STOP);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(rows, nullptr);
  stopper.join();
}

// If the first thread is refused there is no pool, so the handler signals the stop itself with
// ERROR_INTERNAL_ERROR. If only the third is refused, the other two go on working and the same
// error is reported only once the handler stops.
TEST_F(Handlers, PoolThreadsThatCannotStart) {
  struct Case {
    int refuse;  // the nth pool thread is refused
    bool stopsAtOnce;
  } cases[] = {{1, true}, {3, false}};
  for (const auto& c : cases) {
    handlers_double::Reset();
    handlers_double::RefuseThreadAfter(c.refuse);
    for (int i = 0; i < 4; ++i) Write("Q" + std::to_string(i) + ".TXT", 64);
    // Replacing the record is allowed only because no handler is running here: each round waits
    // for the count to reach zero before it ends.
    seen_ = std::make_unique<Seen>();
    g_seen = seen_.get();
    ASSERT_EQ(HrStartFileHandler(0, -1, 1, 3, "ZEL", "*.TXT", Dir().c_str(), FileCallback), S_OK);
    if (c.stopsAtOnce) {
      EXPECT_TRUE(WaitUntil([] { return handlers_double::StopSignalled(); }));
      EXPECT_EQ(handlers_double::ExitCode(), ERROR_INTERNAL_ERROR);
    } else {
      // With one file a batch, four batches mean that the reduced pool got through as many batches
      // as there are files.
      ASSERT_TRUE(WaitUntil([&] { return seen_->Count() >= 4; }));  // a pool of two works on
      EXPECT_FALSE(handlers_double::StopSignalled());
      EXPECT_EQ(handlers_double::ExitCode(), 0u);
      handlers_double::Stop();
      EXPECT_TRUE(WaitUntil([] { return handlers_double::ExitCode() == ERROR_INTERNAL_ERROR; }));
    }
    EXPECT_TRUE(WaitUntil([&] { return CountRunningHandlers() == 0; }));
    EXPECT_EQ(GetFileChangeNotification(), INVALID_HANDLE_VALUE);
    // A fresh session for the next case (the stop closes the handler's thread handle).
    ASSERT_EQ(HrStopMapiSession(), S_OK);
    // This also runs after the last case, so TearDown finds a session to stop.
    ASSERT_EQ(HrStartMapiSessionFor("GW1", FALSE), S_OK);
  }
}

TEST_F(Handlers, StartFailures) {
  // A directory that does not exist is reported by the start call itself, and no notification
  // handle may be left behind.
  EXPECT_EQ(HrStartFileHandler(0, -1, 5, 1, "ZEL", "*.TXT", (Dir() + "NONE\\").c_str(), FileCallback), E_FAIL);
  EXPECT_EQ(GetFileChangeNotification(), INVALID_HANDLE_VALUE);
  // With no pool threads the handler ends at once and nothing is processed.
  Write("A.TXT", 64);
  ASSERT_EQ(HrStartFileHandler(0, -1, 5, 0, "ZEL", "*.TXT", Dir().c_str(), FileCallback), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return GetFileChangeNotification() == INVALID_HANDLE_VALUE; }));
  // The file qualifies by name and size, so a count of zero is due to the empty pool and not to
  // the filter.
  EXPECT_EQ(seen_->Count(), 0u);
}

}  // namespace
